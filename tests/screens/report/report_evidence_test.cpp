/*
 * Checks the conversations that the report offers as evidence sources and which of them are chosen
 * beforehand. Each test asks evidenceSources for the fixture's index, then reads the messages of a
 * source or passes the sources to evidencePreselection. A source is identified by its category and
 * key joined with a bar, as in "sms|chat1". The sources share ownership of the index, so they stay
 * readable after the fixture lets go of it.
 */
#include "report_rows.h"
#include "screens/report/report_evidence.h"
#include "widgets/ui/ui_test_support.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

namespace lumaret {
namespace {

using namespace test;

class ReportEvidence : public ::testing::Test {
protected:
    const ScopedLanguage english{QStringLiteral("en")};
    // Thread chat1 has one handle in rows 0 and 3, while chat2 has two handles and so is a group.
    // The two WhatsApp titles differ from the SMS ones at least in letter case.
    std::shared_ptr<const ReportIndex> index = [] {
        ReportData data;
        data.sms = {
            sms("2024-03-01 10:00:00", "chat1", "+33611111111", "Bonjour", "Paul"),
            sms("2024-03-02 10:00:00", "chat2", "+33622222222", "Réunion", "Anne"),
            sms("2024-03-02 11:00:00", "chat2", "+33633333333", "Groupe", "Marc"),
            sms("2024-03-03 09:00:00", "chat1", "+33611111111", "Encore", "Paul"),
        };
        data.whatsapp = {
            whatsapp("2024-03-04 08:00:00", "33611111111@s.whatsapp.net", "Salut", "paul"),
            whatsapp("2024-03-05 08:00:00", "120363@g.us", "Tous", "Famille"),
        };
        return indexOf(std::move(data));
    }();
};

// The SMS group chat2 is left out, but the WhatsApp conversation under a g.us key stays.
TEST_F(ReportEvidence, SmsGroupsAreLeftOutAndMessagesKeepTheirRows)
{
    const QList<EvidenceSource> sources = evidenceSources(index);
    QStringList identities;
    for (const EvidenceSource &s : sources)
        identities.append(s.identity());
    EXPECT_EQ(identities, (QStringList{QStringLiteral("sms|chat1"),
                                       QStringLiteral("whatsapp|120363@g.us"),
                                       QStringLiteral("whatsapp|33611111111@s.whatsapp.net")}));
    const EvidenceSource &paul = sources[0];
    EXPECT_EQ(paul.title, QStringLiteral("Paul"));
    ASSERT_EQ(paul.messages.size(), 2);
    // Paul's second message is row 3 of the report, since the two rows between belong to chat2.
    // The ref keeps that number and not the place within the source.
    EXPECT_EQ(paul.messages[1].ref, 3);
    EXPECT_EQ(paul.messages[1].text, QStringLiteral("Encore"));
    EXPECT_EQ(paul.messages[1].datetime, QStringLiteral("2024-03-03 09:00:00"));
    EXPECT_EQ(paul.messages[1].handle, QStringLiteral("+33611111111"));
    EXPECT_TRUE(sources[2].messages[0].handle.isEmpty());
}

// The sources read the report's rows when asked: they keep those rows alive after the report has
// let them go (another backup opened while the builder is open), and read them from any thread.
TEST_F(ReportEvidence, SourcesOutliveTheReportsRowsAndReadThemOnAWorker)
{
    const QList<EvidenceSource> sources = evidenceSources(index);
    // A weak pointer does not keep the index alive, so once the fixture's pointer is reset it can
    // only be valid because the sources hold the index.
    const std::weak_ptr<const ReportIndex> rows = index;
    index.reset();
    ASSERT_FALSE(rows.expired());
    // result() waits for the worker, so the captured reference to sources stays valid.
    const AiMessage read = QtConcurrent::run([&sources] { return sources[0].messages[0]; }).result();
    EXPECT_EQ(read.text, QStringLiteral("Bonjour"));
    EXPECT_EQ(read.datetime, QStringLiteral("2024-03-01 10:00:00"));
    EXPECT_EQ(read.ref, 0);
}

// An open title selects the same title in both categories, so "Paul" also takes the WhatsApp
// "paul". A needle needs only a part of the title: "FAM" finds "Famille".
TEST_F(ReportEvidence, PreselectionByTitleInEitherCategory)
{
    const QList<EvidenceSource> sources = evidenceSources(index);
    const struct {
        const char *name;
        std::optional<QString> open;
        std::optional<QString> needle;
        QSet<QString> chosen;
    } cases[] = {
        {"the open title in any letter case",
         QStringLiteral("Paul"),
         std::nullopt,
         {QStringLiteral("sms|chat1"), QStringLiteral("whatsapp|33611111111@s.whatsapp.net")}},
        {"no open conversation", std::nullopt, std::nullopt, {}},
        {"the screenshot mode's needle", std::nullopt, QStringLiteral("FAM"),
         {QStringLiteral("whatsapp|120363@g.us")}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(evidencePreselection(sources, c.open, c.needle), c.chosen) << c.name;
}

}  // namespace
}  // namespace lumaret
