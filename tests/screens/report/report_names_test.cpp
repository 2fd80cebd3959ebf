/*
 * Builds one report whose names, numbers and titles contain invisible direction controls, then
 * reads the same data back through the conversation lists, a group thread, the evidence sources
 * and the category cards. Whatever the route, names have to come out with the controls removed and
 * the other characters in their stored order, while the text of a note keeps them. The expected
 * texts sit in one table, so a new place that shows a name needs one more row there. The language
 * is set before the index is built, because the index takes its texts at that moment.
 */
#include "screens/report/card_list.h"
#include "screens/report/report_evidence.h"
#include "screens/report/report_thread.h"
#include "screens/thread/convo_list.h"
#include "screens/thread/thread_model.h"
#include "services/base/clock.h"
#include "report_rows.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// Every bidirectional control a name can hide behind: embeddings, overrides and isolates.
const QString kLre = QStringLiteral("\u202A");
const QString kRle = QStringLiteral("\u202B");
const QString kPdf = QStringLiteral("\u202C");
const QString kLro = QStringLiteral("\u202D");
const QString kRlo = QStringLiteral("\u202E");
const QString kLri = QStringLiteral("\u2066");
const QString kRli = QStringLiteral("\u2067");
const QString kFsi = QStringLiteral("\u2068");
const QString kPdi = QStringLiteral("\u2069");

// A backup whose names and titles all carry bidirectional controls.
ReportData spoofedNames()
{
    ReportData d;
    // An override makes the text after it run right to left: "Doc", the control, then "gpj.exe" is
    // drawn as "Docexe.jpg". Removing the control gives "Docgpj.exe", the characters as stored.
    // Some controls here are closed by their counterpart and some are left open, so both forms are
    // covered.
    d.sms = {sms("2024-03-01 10:00:00", "+3361" + kRlo + "1", "+33611", "hello",
                 "Doc" + kRlo + "gpj.exe"),
             sms("2024-03-01 10:01:00", "chat77", "+33622", "hi", kRli + "Ana" + kPdi),
             sms("2024-03-01 10:02:00", "chat77", "+33633", "yo", "Bo" + kLro + "b" + kPdf)};
    d.whatsapp = {whatsapp("2024-03-02 09:00:00", "336@s.whatsapp.net", "salut",
                           kRle + "Famille" + kPdf + " Holdout", "+336")};
    d.calls = {call("2024-03-03 08:00:00", stored::missed, "+33 6" + kLre + "44" + kPdf,
                    "Eve" + kRlo + "fdp.exe")};
    d.contacts = {ContactRow{"Zoe" + kRlo + "gnp.scr", "+33 7" + kFsi + "55" + kPdi, "z@x"}};
    // The same control appears in the title and in the body: the first has to be cleaned, the
    // second kept.
    d.notes = {NoteRow{stamp("2024-03-04 12:00:00"), "List" + kRlo + "txt.exe",
                       "a body " + kRlo + "stays as written"}};
    d.calendar = {CalendarRow{stamp("2024-03-05 12:00:00"), "Meet" + kRli + "ing" + kPdi,
                              "Room " + kRlo + "1", "Work"}};
    d.safari = {SafariRow{stamp("2024-03-06 12:00:00"), "Page" + kRlo + "lmth.exe",
                          "https://example.org/a"}};
    return d;
}

// Reads one role from each card of a category, with no filter: rows 0 to count - 1 are passed in
// order, so position 0 is the first stored row. Despite the name, the role decides whether titles,
// details or bodies come back.
QStringList cardTitles(const std::shared_ptr<const ReportIndex> &index, const QString &cat,
                       int role)
{
    CardListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QList<qint32> rows;
    for (qint32 r = 0; r < index->count(cat); ++r)
        rows.append(r);
    model.setRows(index, cat, rows);
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r)
        out << model.index(r).data(role).toString();
    return out;
}

TEST(ShownNames, EveryNameAndTitleFromTheBackupShowsWithoutBidirectionalControls)
{
    ScopedLanguage en{"en"};
    const auto index = indexOf(spoofedNames());
    const FixedClock clock(QDateTime(QDate(2024, 6, 1), QTime(12, 0)));

    ConvoListModel sms(clock);
    QAbstractItemModelTester smsTester(&sms, QAbstractItemModelTester::FailureReportingMode::Warning);
    const QList<Convo> smsConvos = makeConvos(*index, "sms", filtersFor("sms"), false);
    sms.setConvos(reportConvoEntries(*index, u"sms", smsConvos));
    ConvoListModel whatsappList(clock);
    whatsappList.setConvos(
        reportConvoEntries(*index, u"whatsapp", makeConvos(*index, "whatsapp", filtersFor("whatsapp"), false)));

    const Convo *group = nullptr;
    const Convo *single = nullptr;
    // Sorts the two SMS conversations into their pointers. These point into smsConvos, which
    // therefore has to stay alive and unchanged until the table has been built.
    for (const Convo &c : smsConvos)
        (c.isGroup ? group : single) = &c;
    ASSERT_TRUE(group && single);
    ThreadModel thread;
    thread.setInput({"sms", {}, reportThreadConvo(*index, u"sms", *group), std::nullopt});
    QList<EvidenceSource> sources = evidenceSources(index);
    // Three conversations exist, but the group is left out, which leaves the single SMS
    // conversation at 0 and the WhatsApp chat at 1. Asserted because the table indexes both.
    ASSERT_EQ(sources.size(), 2) << "the group is not offered";

    // Details are made of parts joined by " · ", and section picks one by position: 0 for a call's
    // number, 2 for a calendar entry's place. That keeps dates and labels, which aren't the
    // subject, out of the comparison.
    const struct {
        const char *where;
        QString shown;
        QString expected;
    } cases[] = {
        {"conversation list, a contact's name", sms.index(sms.rowOfKey(single->key)).data().toString(),
         "Docgpj.exe"},
        {"conversation list, a group named by its people",
         sms.index(sms.rowOfKey("chat77")).data().toString(), "Ana, Bob"},
        {"conversation list, a WhatsApp chat", whatsappList.index(0).data().toString(),
         "Famille Holdout"},
        {"thread header subtitle, the conversation's key", single->subtitle, "+33611"},
        {"thread, a sender's line",
         thread.index(0).data(ThreadModel::SenderRole).toString(), "Ana"},
        {"thread, another sender's line",
         thread.index(1).data(ThreadModel::SenderRole).toString(), "Bob"},
        {"evidence list, a conversation's title", sources[0].title, "Docgpj.exe"},
        {"evidence review and document, an author", sources[0].messages[0].name, "Docgpj.exe"},
        {"evidence list, a WhatsApp chat", sources[1].title, "Famille Holdout"},
        {"call card", cardTitles(index, "calls", Qt::DisplayRole).value(0), "Evefdp.exe"},
        {"call card detail, the number",
         cardTitles(index, "calls", CardListModel::DetailRole).value(0).section(" · ", 0, 0),
         "+33 644"},
        {"contact card", cardTitles(index, "contacts", Qt::DisplayRole).value(0), "Zoegnp.scr"},
        {"contact card detail", cardTitles(index, "contacts", CardListModel::DetailRole).value(0),
         "+33 755 · z@x"},
        {"note card", cardTitles(index, "notes", Qt::DisplayRole).value(0), "Listtxt.exe"},
        {"calendar card", cardTitles(index, "calendar", Qt::DisplayRole).value(0), "Meeting"},
        {"calendar card detail, the place",
         cardTitles(index, "calendar", CardListModel::DetailRole).value(0).section(" · ", 2, 2),
         "Room 1"},
        {"Safari card", cardTitles(index, "safari", Qt::DisplayRole).value(0), "Pagelmth.exe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_EQ(c.shown, c.expected);
    }
    // The counterpart of the table: the body must still hold its control, so cleaning each text
    // alike would fail here.
    EXPECT_EQ(cardTitles(index, "notes", CardListModel::BodyRole).value(0),
              "a body " + kRlo + "stays as written")
        << "a note's text is shown as written";
}

}  // namespace
