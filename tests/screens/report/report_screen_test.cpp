/*
 * Drives the whole report screen as a person would: rail clicks, typing, chips, window widths,
 * Back. Most tests feed it in-memory rows through applyLoaded and then compare its state with what
 * the toolbar, header and cards show; the load tests read a sample backup on a worker instead. A
 * few tests at the end check the painted calendar leaf and the date picker without a report.
 * Widgets must be shown and laid out before sizes and pixels are read, which explains the order of
 * the steps.
 */
#include "screens/report/card_list.h"
#include "screens/report/category_failure.h"
#include "screens/report/category_rail.h"
#include "screens/report/report_filters.h"
#include "widgets/ui/date_picker.h"
#include "screens/report/report_fixture.h"
#include "screens/report/report_header.h"
#include "screens/report/report_rows.h"
#include "screens/report/report_screen.h"
#include "screens/report/report_visuals.h"
#include "services/reading/backup_reader.h"
#include "support/fixture_backup.h"
#include "support/sample_backup.h"
#include "support/phone_databases.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <QCalendarWidget>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A setup that reads nothing: the path leads nowhere and load is off, so the screen waits until a
// test hands it data or a failure. Tests change single fields of it, such as onBack or stopAudio.
ReportScreen::Setup standalone()
{
    return ReportScreen::Setup{.path = "/nowhere", .deviceName = "Test Phone", .onBack = [] {},
                               .load = false};
}

// Holds the host window and the current screen. _screen comes after _host so that it is destroyed
// first; the host would otherwise delete its child and the pointer would do so a second time.
class ReportScreenTest : public ::testing::Test {
protected:
    ReportScreenTest() { installColors(&_host, AppColors::light()); }

    // The width is a parameter because the header and the rail change their layout with it. Each
    // call replaces the previous screen, so pointers into that one must not be used afterwards.
    ReportScreen *open(ReportData data, int width = 1100, ReportScreen::Setup setup = standalone())
    {
        _screen = std::make_unique<ReportScreen>(std::move(setup), &_host);
        _host.resize(width, 720);
        _screen->resize(width, 720);
        _host.show();
        _screen->show();
        _screen->applyLoaded(indexOf(std::move(data)));
        return _screen.get();
    }

    ScopedLanguage _en{"en"};
    QWidget _host;
    std::unique_ptr<ReportScreen> _screen;
};

// A bit of several categories, with notes, photos and Safari left empty on purpose: tests rely on
// those being unavailable. The order matters too, since card tests address rows by position: the
// missed call is 0, the nameless contact is 0 and the undated event is 0.
ReportData mixed()
{
    ReportData d;
    d.sms = {sms("2024-03-01 10:00:00", "+331", "+331", "hello", "Ana"),
             sms("2024-03-02 10:00:00", "+332", "+332", stored::voiceMessage, "", {medium("audio")})};
    d.calls = {call("2024-03-05 08:30:00", stored::missed, "+33 6 12", "Ana Lima"),
               call("2024-03-04 18:00:00", stored::outgoing, "+44 7 00")};
    d.contacts = {ContactRow{stored::noName, "+33 1", ""}, ContactRow{"Ana Lima", "+33 6 12", "ana@example.org"}};
    d.calendar = {CalendarRow{{}, "Undated", "", "Home"},
                  CalendarRow{stamp("2024-03-08 09:00:00"), "Dentist", "Rue X", "Work"}};
    d.device = {{"Product Version", "17.4"}, {"Last Backup Date", "2024-05-01T10:00:00Z"}};
    return d;
}

TEST_F(ReportScreenTest, SwitchingCategoryResetsSearchAndKindButKeepsDates)
{
    ReportScreen *s = open(mixed());
    EXPECT_EQ(s->state().cat, "sms");
    // Sets everything a category switch could reset: kind, open conversation, search and both
    // dates. The audio kind already narrows the list to "+332", and the search keeps it.
    s->setKind("audio");
    s->openKey("+332");
    s->toolbar()->searchField()->setFocus();
    QTest::keyClicks(s->toolbar()->searchField(), "voc");
    s->setDate(true, localDay(2024, 1, 1));
    s->setDate(false, localDay(2024, 12, 31));
    EXPECT_EQ(s->state().search, "voc");
    EXPECT_EQ(s->views().convos.size(), 1);

    QTest::mouseClick(s->rail()->item("calls"), Qt::LeftButton);
    EXPECT_EQ(s->state().cat, "calls");
    EXPECT_EQ(s->state().kind, "all");
    EXPECT_EQ(s->state().search, "");
    EXPECT_FALSE(s->state().openKey);
    EXPECT_EQ(s->toolbar()->searchField()->text(), "");
    // The dates survive because they make sense in any category, whereas a kind, a search or an
    // open key belongs to the one being left. Both calls of March 2024 lie inside the range, hence
    // "2 items".
    EXPECT_EQ(s->state().from, localDay(2024, 1, 1));
    EXPECT_EQ(s->state().to, localDay(2024, 12, 31));
    EXPECT_EQ(s->toolbar()->countText(), "2 items");
    // isVisibleTo asks whether the widget would show if its screen did, so the answer doesn't
    // depend on the window itself being visible.
    EXPECT_FALSE(s->kindBar()->isVisibleTo(s));
    maybeSave(s, "report_calls");
}

TEST_F(ReportScreenTest, TypingKeepsTheFieldAndFiltersAtOnce)
{
    ReportScreen *s = open(mixed());
    s->setCat("calls");
    QLineEdit *field = s->toolbar()->searchField();
    field->setFocus();
    QTest::keyClicks(field, "lima");
    // The same object as before the typing: if filtering rebuilt the toolbar, the field would lose
    // focus and the cursor in the middle of a word.
    EXPECT_EQ(s->toolbar()->searchField(), field);
    EXPECT_EQ(field->text(), "lima");
    EXPECT_EQ(s->views().rows.size(), 1) << "found through the contact name";
    EXPECT_EQ(s->toolbar()->countText(), "1 item");
    // The keys are added to what is there, so the search becomes "limazz" and matches nothing.
    QTest::keyClicks(field, "zz");
    EXPECT_EQ(s->views().rows.size(), 0);
    EXPECT_NE(s->content(), s->cardList()) << "the no-result state";
}

TEST_F(ReportScreenTest, EmptyCategoriesAreDimmedAndInert)
{
    ReportScreen *s = open(mixed());
    RailItem *notes = s->rail()->item("notes");
    EXPECT_FALSE(notes->selectable());
    // The dimming is a graphics effect on the item, so a null pointer means full strength, as for
    // the calls below.
    EXPECT_NE(notes->graphicsEffect(), nullptr);
    QTest::mouseClick(notes, Qt::LeftButton);
    EXPECT_EQ(s->state().cat, "sms");
    EXPECT_EQ(s->rail()->item("calls")->graphicsEffect(), nullptr);
}

TEST_F(ReportScreenTest, ACategoryWhoseReaderFailedShowsItsFailureNotItsEmptiness)
{
    struct Case {
        const char *cat;
        const char *error;
        const char *shown;  // the reason in the window's language
    };
    // Each case pairs the short code stored by the reader with the reason a person gets to see.
    // SQLite codes 11 and 26 share one wording but keep their number; 14 has another.
    for (const Case &c :
         {Case{"notes", "sqlite 11", "the database is damaged or cut short (SQLite error 11)"},
          Case{"sms", "CryptoError", "one of its files couldn't be decrypted"},
          Case{"contacts", "FileSystemError", "one of its files couldn't be read from the backup"},
          Case{"photos", "sqlite 26", "the database is damaged or cut short (SQLite error 26)"},
          Case{"calls", "sqlite 14", "the database couldn't be read (SQLite error 14)"}}) {
        SCOPED_TRACE(c.cat);
        // The categories under test are emptied, because the failure must show where there are no
        // rows. The recorded error is then the one thing that sets this category apart from an
        // empty one.
        ReportData d = mixed();
        d.sms.clear();
        d.notes.clear();
        d.photos.clear();
        d.calls.clear();
        d.contacts.clear();
        d.errors.insert(c.cat, c.error);
        ReportScreen *s = open(std::move(d));
        RailItem *item = s->rail()->item(c.cat);
        // An empty category can't be chosen, but a failed one has to be, otherwise its reason
        // could not be reached.
        EXPECT_TRUE(item->selectable());
        EXPECT_EQ(item->graphicsEffect(), nullptr);
        QTest::mouseClick(item, Qt::LeftButton);
        ASSERT_EQ(s->state().cat, c.cat);
        auto *failure = qobject_cast<QWidget *>(s->content());
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->objectName(), "categoryFailure");
        EXPECT_EQ(static_cast<CategoryFailure *>(failure)->text(),
                  QStringLiteral("This category couldn't be read from the backup (%1).")
                      .arg(QString::fromUtf8(c.shown)));
        // A category that is merely empty keeps its empty state.
        EXPECT_FALSE(s->rail()->item(c.cat == QLatin1String("notes") ? "sms" : "notes")
                         ->selectable());
    }
}

TEST_F(ReportScreenTest, ADatabaseListedButMissingIsNamedInTheNotice)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("P"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, tinySampleSize());
    // The file goes after the backup has been written, so the manifest still lists it. The stored
    // name is derived from the domain and the path, which is how the test finds it on disk.
    ASSERT_TRUE(QFile::remove(b.storedPath(FixtureBackup::fileIdFor("HomeDomain", "Library/SMS/sms.db"))));
    // Goes through the real reader instead of setting an error by hand, so the notice is checked
    // from the missing file to the text on screen.
    ReportData d = readBackupData(b.dir(), std::nullopt);
    ASSERT_EQ(d.errors.value("sms"), "FileSystemError") << "the short code stays as it is";
    ReportScreen *s = open(std::move(d));
    QTest::mouseClick(s->rail()->item("sms"), Qt::LeftButton);
    ASSERT_EQ(s->state().cat, "sms");
    auto *failure = qobject_cast<QWidget *>(s->content());
    ASSERT_NE(failure, nullptr);
    // Has to hold before the static_cast below, which checks nothing itself.
    ASSERT_EQ(failure->objectName(), "categoryFailure");
    EXPECT_EQ(static_cast<CategoryFailure *>(failure)->text(), "This category couldn't be read from the backup "
                               "(HomeDomain/Library/SMS/sms.db is missing from the backup).");
}

TEST_F(ReportScreenTest, NoRowsAtAllStaysOnSmsWithTheEmptyState)
{
    ReportScreen *s = open(ReportData{});
    // With no category to prefer, the screen falls back on SMS although its rail item has no rows.
    EXPECT_EQ(s->state().cat, "sms");
    EXPECT_EQ(s->toolbar()->countText(), "0 conversations");
    ASSERT_EQ(s->kindBar()->kinds(), QStringList({"all"})) << "the all chip stays";
}

TEST_F(ReportScreenTest, KindChipsShowOnlyKindsWithMessages)
{
    ReportScreen *s = open(mixed());
    // "hello" gives the text chip and the voice message the audio chip; kinds without a message
    // get none. The chip's text carries its count, here one.
    EXPECT_EQ(s->kindBar()->kinds(), QStringList({"all", "text", "audio"}));
    EXPECT_EQ(s->kindBar()->chip("audio")->text(), "Voice  1");
    QTest::mouseClick(s->kindBar()->chip("audio"), Qt::LeftButton);
    EXPECT_EQ(s->state().kind, "audio");
    ASSERT_EQ(s->views().convos.size(), 1);
    EXPECT_EQ(s->views().convos[0].key, "+332");
    maybeSave(s, "report_sms");
}

TEST_F(ReportScreenTest, HeaderActionsFollowTheirRules)
{
    // One pixel under the header's limit of 720, so the compact form has to apply. Its buttons
    // lose their text, and the tooltip takes over the name.
    ReportScreen *s = open(mixed(), 719);
    ReportHeader *h = s->header();
    EXPECT_TRUE(h->compact());
    EXPECT_EQ(h->csvButton()->text(), "");
    EXPECT_EQ(h->csvButton()->toolTip(), "CSV");
    EXPECT_TRUE(h->assistantButton()->isEnabled());
    EXPECT_TRUE(h->mediaButton()->isEnabled());
    // A search without results leaves nothing to hand to the assistant or to export, so those
    // buttons go off. Evidence stays available, as it doesn't depend on the current search.
    s->setSearch("nothing matches");
    EXPECT_FALSE(h->assistantButton()->isEnabled());
    EXPECT_TRUE(h->evidenceButton()->isEnabled());
    EXPECT_FALSE(h->csvButton()->isEnabled());
    EXPECT_FALSE(h->mediaButton()->isEnabled());
    // Switching the category also clears the search, which is why CSV is enabled again. Contacts
    // hold no conversations, so the assistant button is hidden and not merely disabled.
    s->setCat("contacts");
    EXPECT_FALSE(h->assistantButton()->isVisibleTo(h));
    EXPECT_TRUE(h->csvButton()->isEnabled());
    // Header and body have separate limits. At 720 the header is wide again while the rail is
    // still compact; the rail follows at 760.
    _screen->resize(720, 720);
    EXPECT_FALSE(h->compact());
    EXPECT_EQ(h->csvButton()->text(), "CSV");
    EXPECT_EQ(s->rail()->width(), CategoryRail::kCompactWidth) << "the body is compact below 760";
    _screen->resize(760, 720);
    EXPECT_EQ(s->rail()->width(), CategoryRail::kWideWidth);
}

// A long backup line stays on one line, cut with an ellipsis, its whole text in the tooltip: the
// header keeps its height and the content below stays in place.
TEST_F(ReportScreenTest, TheBackupLineIsElidedOnOneLine)
{
    // Takes precedence over the fixture's English until the end of this test. The Spanish labels
    // and the long subtitle have to share 1006 pixels.
    const ScopedLanguage spanish{"es"};
    QWidget host;
    installColors(&host, AppColors::light());
    auto *header = new ReportHeader(QStringLiteral("Demo iPhone"), &host);
    const QString line = QStringLiteral("iOS 17.4 · Copia de seguridad del 15 dic 2026 a las 18:34");
    header->setState(HeaderState{.loaded = true, .messaging = true, .subtitle = line,
                                 .assistantEnabled = true, .exportEnabled = true,
                                 .mediaEnabled = true});
    host.resize(1006, 80);
    header->resize(1006, header->sizeHint().height());
    host.show();
    QApplication::processEvents();
    QLabel *subtitle = nullptr;
    for (QLabel *label : header->findChildren<QLabel *>()) {
        // The label is found by its full text, so shortening must happen when it is painted and
        // not by changing the text it holds.
        if (label->text() == line)
            subtitle = label;
    }
    ASSERT_NE(subtitle, nullptr);
    // Less than two line heights means the text didn't wrap.
    EXPECT_LT(subtitle->height(), QFontMetrics(subtitle->font()).lineSpacing() * 2);
    EXPECT_EQ(subtitle->toolTip(), line);
}

TEST_F(ReportScreenTest, WhileLoadingAndAfterAFailureOnlyBackAndName)
{
    int backs = 0;
    ReportScreen::Setup setup = standalone();
    setup.onBack = [&backs] { ++backs; };
    // Neither data nor a failure has arrived yet, so this is the loading state. The export button
    // has to stay hidden here and also after the failure.
    ReportScreen s(setup, &_host);
    s.resize(900, 600);
    EXPECT_FALSE(s.header()->csvButton()->isVisibleTo(&s));
    // A text of 301 characters, far longer than a usual reason, must not push Back out of reach;
    // the click below still has to count once.
    s.applyFailure(QString(301, u'x'));
    EXPECT_FALSE(s.header()->csvButton()->isVisibleTo(&s));
    QTest::mouseClick(s.header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
}

TEST_F(ReportScreenTest, LeavingStopsAudio)
{
    int stops = 0;
    ReportScreen::Setup setup = standalone();
    // The inner block ends the screen's life, and its destruction is what must stop the audio,
    // exactly once.
    setup.stopAudio = [&stops] { ++stops; };
    { ReportScreen s(setup, &_host); }
    EXPECT_EQ(stops, 1);
}

// expectedRows counts the rows of the model, including the notice, and not the cards.
struct CapCase {
    const char *name;
    int rows;
    int expectedRows;
    bool footer;
};

TEST_F(ReportScreenTest, CardListStopsAt5000WithANotice)
{
    // Two numbers agree here by coincidence. With 5001 items the model has 5001 rows, but they are
    // 5000 cards plus the notice, which is why cardCount is checked separately. With exactly 5000
    // nothing is left out and no notice appears.
    for (const CapCase &c : {CapCase{"exactly 5000", 5000, 5000, false},
                             CapCase{"5001", 5001, 5001, true}}) {
        ReportData d;
        for (int i = 0; i < c.rows; ++i)
            d.safari.append(SafariRow{stamp("2024-01-01 10:00:00"), QString("Page %1").arg(i), "https://x"});
        ReportScreen *s = open(std::move(d));
        EXPECT_EQ(s->state().cat, "safari");
        CardListModel *m = s->cardList()->cards();
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::Warning);
        EXPECT_EQ(m->rowCount(), c.expectedRows) << c.name;
        EXPECT_EQ(m->cardCount(), 5000) << c.name;
        // The notice is the model's last row and is told apart by its role, so code that walks the
        // rows has to ask for it.
        const QModelIndex last = m->index(m->rowCount() - 1);
        EXPECT_EQ(last.data(CardListModel::FooterRole).toBool(), c.footer) << c.name;
        if (c.footer) {
            EXPECT_EQ(last.data().toString(),
                      "Showing the first 5,000 of 5,001 items. Narrow it down with search or dates.");
        }
    }
}

TEST_F(ReportScreenTest, CardTextsFollowEachCategory)
{
    const auto index = indexOf(mixed());
    // A known caller gives the title, and the number moves into the detail. Without a name, as in
    // the next call, the number is the title and isn't repeated below.
    const CardTexts missed = cardTexts(*index, "calls", 0);
    EXPECT_EQ(missed.title, "Ana Lima");
    EXPECT_EQ(missed.detail, "+33 6 12 · Missed · " + cardDateText(stamp("2024-03-05 08:30:00")));
    EXPECT_EQ(missed.visual, CardTexts::Visual::CallMissed);
    const CardTexts out = cardTexts(*index, "calls", 1);
    EXPECT_EQ(out.title, "+44 7 00");
    EXPECT_EQ(out.detail, "Outgoing · " + cardDateText(stamp("2024-03-04 18:00:00")));
    const CardTexts noName = cardTexts(*index, "contacts", 0);
    EXPECT_EQ(noName.title, "(no name)");
    // Initials come from words that start with a letter: in "(no name)" the first word starts with
    // a bracket, so "N" is from "name". Below, the double space adds no empty word and the count
    // stops at two, giving "AL"; "+33" is passed over and "É" is kept whole.
    EXPECT_EQ(avatarInitials(noName.avatarName), "N") << "\"(sans\" starts with no letter";
    EXPECT_EQ(avatarInitials("ana  lima de souza"), "AL");
    EXPECT_EQ(avatarInitials("+33 Élodie"), "É");
    // No date and no place: the empty parts are dropped together with their separators, and the
    // calendar's name is all that remains. The month text is empty too, not that of some default
    // date.
    const CardTexts undated = cardTexts(*index, "calendar", 0);
    EXPECT_EQ(undated.detail, "Home");
    EXPECT_EQ(calendarMonthText(undated.date), "");
    EXPECT_EQ(calendarMonthText(cardTexts(*index, "calendar", 1).date), "MAR");
}

TEST_F(ReportScreenTest, ANoteCardHoldsItsWholeBody)
{
    installColors(&_host, AppColors::dark());
    // Sixty words on one line, "word0" to "word59", too long for a card in a 900 pixel window, so
    // the note has to wrap.
    QString body;
    for (int i = 0; i < 60; ++i)
        body += QStringLiteral("word%1 ").arg(i);
    ReportData d;
    d.notes = {NoteRow{stamp("2024-03-01 10:00:00"), "Long", body.trimmed()}};
    ReportScreen *s = open(std::move(d), 900);
    ASSERT_EQ(s->state().cat, "notes");
    CardList *list = s->cardList();
    const QRect item = list->visualRect(list->cards()->index(0));
    // A low card would make the sample below meaningless: the point has to lie in the part that
    // exists because of the wrapped lines.
    ASSERT_GT(item.height(), 120) << "the body wraps over several lines";
    // Just above the card's bottom edge, beside its text: the card's own colour, not the page's.
    const QImage shot = _host.grab().toImage();
    // The item's rectangle is in viewport coordinates and the picture shows the host, so the point
    // is mapped across. Six pixels in and fourteen up avoids the rounded corner and the text.
    const QPoint inside = list->viewport()->mapTo(&_host, QPoint(item.left() + 6, item.bottom() - 14));
    EXPECT_EQ(QColor(shot.pixel(inside)), AppColors::dark().card);
}

TEST_F(ReportScreenTest, ChipsAreTallEnoughForTheirRoundedCorners)
{
    ReportScreen *s = open(mixed());
    // Lets the layout settle, since the test reads real heights.
    QCoreApplication::processEvents();
    QList<QPushButton *> chips = s->kindBar()->findChildren<QPushButton *>();
    chips << s->toolbar()->fromChip();
    ASSERT_GE(chips.size(), 2);
    // Takes the radius from the style sheet in force instead of repeating a number here. A radius
    // of 10, for example, asks for a height of at least 20.
    static const QRegularExpression radius(QStringLiteral("border-radius: *([0-9]+)px"));
    for (QPushButton *chip : chips) {
        const QRegularExpressionMatch m = radius.match(chip->styleSheet());
        ASSERT_TRUE(m.hasMatch()) << chip->text().toStdString();
        // Qt draws square corners when the radius is more than half the height.
        EXPECT_GE(chip->height(), 2 * m.captured(1).toInt()) << chip->text().toStdString();
        EXPECT_EQ(chip->font().weight() >= QFont::Bold, false) << chip->text().toStdString();
    }
}

// The complete path with nothing replaced: the screen starts reading in its constructor and a
// worker delivers the data. One successful read has to report exactly one event.
TEST(ReportScreenLoad, OpensAFixtureBackupInProcess)
{
    ScopedLanguage en("en");
    TempDir tmp;
    const QString backup = writeSmallSampleBackup(tmp.path("P"));
    QWidget host;
    installColors(&host, AppColors::light());
    QList<QString> events;
    ReportScreen::Setup setup{.path = backup, .deviceName = "Fixture Phone", .onBack = [] {}};
    setup.events = [&events](const QString &name, const EventProperties &) { events << name; };
    ReportScreen s(setup, &host);
    s.resize(1200, 760);
    s.show();
    ASSERT_TRUE(QTest::qWaitFor([&s] { return s.state().data != nullptr; }, 20000));
    EXPECT_EQ(events, QList<QString>({"lecture_sauvegarde"}));
    EXPECT_EQ(s.state().cat, "sms");
    EXPECT_GT(s.views().convos.size(), 0);
    EXPECT_TRUE(s.header()->csvButton()->isVisibleTo(&s));
    maybeSave(&s, "report_fixture");
    s.setCat("calendar");
    maybeSave(&s, "report_fixture_calendar");
    s.setCat("contacts");
    maybeSave(&s, "report_fixture_contacts");
}

// Back while the read is held by an address book whose reading takes over ten seconds: the read
// is cancelled, and a moment later no worker is busy with it any more.
TEST(ReportScreenLoad, BackDuringAReadWithoutEndLeavesNoWorkerBusy)
{
    ScopedLanguage en("en");
    TempDir tmp;
    const QString backup = writeSmallSampleBackup(tmp.path("P"));
    // The contacts database is stored under its id, in a folder named after the first two
    // characters. The script is run on that file, so the sample backup stays valid except for how
    // slowly its contacts are read.
    const QString id = FixtureBackup::fileIdFor(phone::smsDomain, phone::contactsPath);
    runSqlScript(backup + "/" + id.left(2) + "/" + id, contactsScannedPerRow);
    QThreadPool *pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process. Waiting for earlier work to end means the counts
    // below belong to this read.
    pool->waitForDone();
    QWidget host;
    installColors(&host, AppColors::light());
    std::unique_ptr<ReportScreen> screen;
    // As the home screen does: the report goes once Back has been handled.
    ReportScreen::Setup setup{
        .path = backup, .deviceName = "Fixture Phone", .onBack = [&screen] {
            // The deletion waits for the event loop, because Back is still inside a click on one
            // of the screen's own buttons; destroying the screen there would pull the button away
            // under its handler.
            QTimer::singleShot(0, [&screen] { screen.reset(); });
        }};
    screen = std::make_unique<ReportScreen>(setup, &host);
    screen->resize(900, 600);
    screen->show();
    ASSERT_TRUE(QTest::qWaitFor([pool] { return pool->activeThreadCount() > 0; }, 5000));
    // Time for the read to get into the slow address book. The two assertions then make sure it is
    // still going on, otherwise Back would have nothing to cancel.
    QTest::qWait(500);
    ASSERT_EQ(screen->state().data, nullptr) << "the read ended on its own";
    ASSERT_GT(pool->activeThreadCount(), 0);

    QTest::mouseClick(screen->header()->backButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&screen] { return !screen; }, 1000));
    // The read alone would go on for many more seconds, so an idle pool after this wait can only
    // come from the cancellation.
    QTest::qWait(1000);
    EXPECT_EQ(pool->activeThreadCount(), 0);
}

}  // namespace

namespace {

TEST(ReportVisuals, CalendarLeafHasARedBandAndTheDay)
{
    // Two pixels per unit: the 200 by 160 image is a surface of 100 by 80 for the painter, and the
    // leaf covers x 50.5 to 84.5 and y 30 to 70.
    QImage image(200, 160, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setBrush(Qt::white);  // a delegate's painter arrives with a brush set
    paintCalendarDay(p, QRectF(50.5, 30, 34, 40), QDateTime(QDate(2024, 3, 8), QTime(9, 0)),
                     Qt::white, Qt::gray, Qt::black);
    // Ended before the image is read, so that the drawing is complete.
    p.end();
    // The point is centred two units below the leaf's top edge, inside the band; the tolerance
    // allows for blended edges. The second point, near the lower left corner, is beside the day's
    // digits and has to be plain white.
    EXPECT_TRUE(near(pixelAt(image, 67, 32), QColor(0xFFFF3B30), 30))
        << pixelAt(image, 67, 32).name().toStdString();
    EXPECT_TRUE(near(pixelAt(image, 54, 64), Qt::white));
}

}  // namespace

TEST(DatePicker, OpensOnTheBoundWhateverTheWindowsLocale)
{
    // The window keeps the locale it started with; the language shown sets the default one.
    struct Case {
        const char *window;
        const char *shown;
    };
    // Pairs in which the window's locale and the shown language agree or differ. The week starts
    // on Sunday in en_US and on Monday in en_GB, so a picker that followed the window would lay
    // out its grid differently in the mixed cases.
    const Case cases[] = {{"en_GB", "en_US"}, {"C", "en_US"}, {"en_US", "en_US"},
                          {"de_DE", "de_DE"}, {"fr_FR", "fr_FR"}, {"en_US", "en_GB"}};
    // A default-built QLocale is a copy of the current default, which the loop changes for the
    // whole process; it is put back at the end for the tests that follow.
    const QLocale before;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.window) + " / " + c.shown);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.shown)));
        QWidget host;
        host.setLocale(QLocale(QString::fromLatin1(c.window)));
        installColors(&host, AppColors::light());
        host.resize(900, 600);
        host.show();
        // Stays empty until the callback runs, so the last check also fails if OK was not found or
        // did nothing.
        std::optional<QDate> picked;
        openDatePicker(&host, QDate(2024, 3, 14), [&](QDate d) { picked = d; });
        const auto calendars = host.findChildren<QCalendarWidget *>();
        ASSERT_EQ(calendars.size(), 1);
        auto *grid = calendars.first()->findChild<QTableView *>();
        ASSERT_NE(grid, nullptr);
        // Read from the table's current cell, the day a person sees marked, and not from the
        // calendar's own date.
        EXPECT_EQ(grid->currentIndex().data().toString(), "14");
        EXPECT_EQ(calendars.first()->firstDayOfWeek(), QLocale().firstDayOfWeek());
        for (QPushButton *b : host.findChildren<QPushButton *>()) {
            // The button is recognised by Qt's own translation of "OK", since its text may change
            // with the language.
            if (b->text() == QCoreApplication::translate("QPlatformTheme", "OK"))
                b->click();
        }
        EXPECT_EQ(picked, QDate(2024, 3, 14));
    }
    QLocale::setDefault(before);
}
