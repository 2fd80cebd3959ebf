/*
 * Drives the home screen with fake collaborators and checks what its pages show and which actions
 * they allow. A typical test fills the fake library, makes the screen, answers the device scan,
 * then takes the job state through begin, progress and finish while it reads the widgets back.
 * Backup tiles and the last-backup line are also checked on their own, built straight from a
 * summary or a state. Two tests run the device engine against fake command-line tools, so that the
 * pages receive what the engine itself records or reports. The language is shared between tests,
 * so those that change it put English back at the end.
 */
#include "home_fixture.h"

#include "screens/home/backup_cards.h"
#include "screens/home/backup_page.h"
#include "screens/home/home_sidebar.h"
#include "screens/home/library_page.h"
#include "screens/home/page_scaffold.h"
#include "services/backup/backup_service.h"
#include "services/device/device_backup.h"
#include "services/device/imobiledevice.h"
#include "services/device/process_runner.h"
#include "support/fake_tools.h"
#include "support/fixture_backup.h"
#include "support/temp_home.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/ui/button_glyph.h"
#include "widgets/ui/formatters.h"
#include "widgets/ui/ui_controls.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_phone.h"
#include "widgets/ui/ui_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLayout>

namespace lumaret::test {
namespace {

using HomePagesTest = HomeFixture;

// The library page is not made with the screen, which shows the backup page; made when first
// shown, it shows what happened before: the library read, the phone found, the job started.
TEST_F(HomePagesTest, APageMadeWhenFirstShownShowsWhatHappenedBefore)
{
    library->backups = {backupOf("A")};
    HomeScreen &home = make();
    // Looked up with findChild and not through libraryPage(): other tests here get a page from
    // that accessor without navigating first, so calling it could make the very page that must not
    // exist yet.
    EXPECT_EQ(home.findChild<LibraryPage *>(), nullptr);
    home.refreshDevices();
    answerScan(scanOf(QList<DeviceSummary>{phone("A")}));
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Copying")));
    home.sidebar()->navItem(HomePage::Library)->clicked();
    auto *page = qobject_cast<LibraryPage *>(home.currentContent());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->tiles().size(), 1);
    // The job began before this page existed, so a page that only listened for later changes would
    // leave the button enabled. It has to read the current job state when it is made.
    EXPECT_FALSE(page->tiles()[0]->restoreButton()->isEnabled());
    EXPECT_EQ(page, home.libraryPage());
}

// Runs one screen through a table of situations, so each case also checks that the controls
// recover from the state the case before it left behind.
TEST_F(HomePagesTest, EnabledRulesOfThePages)
{
    struct Case {
        const char *name;
        bool device;
        bool busy;
        bool encrypt;
        QString password;
        bool start;    // start or update backup
        bool restore;  // each tile's restore
        bool options;  // folder, encryption switch, password
    };
    // Starting needs a phone, no running job and, with encryption on, a password that is more than
    // white space: " \t " counts as none. Restoring needs the phone and no job but ignores the
    // encryption settings. The options depend on the job alone, so they stay open with no phone.
    const QList<Case> cases = {
        {"idle with a phone", true, false, false, "", true, true, true},
        {"no phone", false, false, false, "", false, false, true},
        {"job running", true, true, false, "", false, false, false},
        {"encryption without password", true, false, true, "", false, true, true},
        {"encryption with a blank password", true, false, true, " \t ", false, true, true},
        {"encryption with a password", true, false, true, "s3cret", true, true, true},
    };
    // The second backup is an encrypted one, so the restore rule is checked on both kinds of tile.
    library->backups = {backupOf("A"), backupOf("Z", true)};
    HomeScreen &home = make();
    BackupPage *page = home.backupPage();
    OptionsCard *options = page->optionsCard();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case asks for a new scan before answering it, since the phone may appear or vanish
        // from one case to the next.
        home.refreshDevices();
        answerScan(scanOf(c.device ? QList<DeviceSummary>{phone("A")} : QList<DeviceSummary>{}));
        if (c.busy) {
            ASSERT_TRUE(jobs.begin(false, QStringLiteral("Copying")));
        }
        // Encryption stays requested from one case to the next unless switched off.
        if (options->encryptSwitch()->isChecked() != c.encrypt)
            options->encryptSwitch()->click();
        // The field is filled only where encryption is on. The blank case comes before the one
        // with a password, so its white space replaces an empty field and not a valid password.
        if (c.encrypt)
            options->passwordField()->setText(c.password);
        EXPECT_EQ(home.state().encryptRequested, c.encrypt);
        EXPECT_EQ(page->heroCard()->startButton()->isEnabled(), c.start);
        EXPECT_EQ(options->changeFolderButton()->isEnabled(), c.options);
        EXPECT_EQ(options->encryptSwitch()->isEnabled(), c.options);
        EXPECT_EQ(options->passwordField()->isEnabled(), c.options);
        // The password block follows the switch and not the job: it is shown or hidden by the
        // request for encryption, while the job only disables its field.
        EXPECT_EQ(options->passwordBlock()->isVisibleTo(options), c.encrypt);
        for (BackupTile *tile : home.libraryPage()->tiles()) {
            EXPECT_EQ(tile->restoreButton()->isEnabled(), c.restore);
            // A restore button that is disabled must carry a tooltip, and an enabled one must have
            // none: both facts are compared with the same column.
            EXPECT_EQ(tile->restoreButton()->toolTip().isEmpty(), c.restore);
            // Exploring a backup needs neither a phone nor an idle job, so this button stays
            // enabled in every case.
            EXPECT_TRUE(tile->exploreButton()->isEnabled());
        }
        // Ends the job so that the next case starts idle; otherwise its controls would still be
        // disabled by this one.
        if (c.busy)
            jobs.finish(true, QStringLiteral("Done"));
    }
}

// The texts that the cards colour themselves keep their colours from the first paint on.
TEST_F(HomePagesTest, SecondaryTextsAreGreyFromTheFirstPaint)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        SCOPED_TRACE(brightness == Brightness::Dark ? "dark" : "light");
        // The theme goes in before the screen is made, because the test is about the colours the
        // labels have from the start and not about a later change of theme.
        installTheme(*qApp, buildTheme(brightness));
        const AppColors &c = brightness == Brightness::Dark ? AppColors::dark() : AppColors::light();
        HomeScreen &home = make();
        answerScan(scanOf({phone("A")}));
        QCoreApplication::processEvents();
        BackupPage *page = home.backupPage();
        // Finds the visible label with exactly this text and returns its text colour. Hidden
        // labels are passed over, since the page may hold the same text in a block that is not
        // shown. When nothing matches, the failure names the text and an invalid colour is
        // returned, so the remaining texts are still checked.
        const auto colourOf = [page](const QString &text) {
            for (QLabel *label : page->findChildren<QLabel *>()) {
                if (label->text() == text && label->isVisibleTo(page))
                    return label->palette().color(QPalette::WindowText);
            }
            ADD_FAILURE() << "no label shows " << text.toStdString();
            return QColor();
        };
        const AppLocalizations &t = l10n::tr();
        // The "never backed up" line is among the texts because the fake library was given no
        // backup for phone A.
        for (const QString &text : {t.homeNeverBackedUp(), home.state().outputDir,
                                    t.homeEncryptSubtitle(), t.homeCatMessagesDesc()}) {
            SCOPED_TRACE(text.toStdString());
            // Comparing the names compares the colours as #rrggbb, so a difference in how the two
            // QColor values are stored does not matter.
            EXPECT_EQ(colourOf(text).name(), c.textSecondary.name());
        }
        EXPECT_EQ(colourOf(t.homeEncryptTitle()).name(), c.text.name());
        // The screen is destroyed before the next theme is installed, so the second pass checks
        // one built under the dark theme and not a light one that was recoloured.
        screen.reset();
    }
}

// The third argument makes a phone that already encrypts its backups. The row that requests
// encryption and the password block then give way to a row that offers to turn encryption off, and
// that button only emits a request.
TEST_F(HomePagesTest, APhoneThatEncryptsShowsTheTurnOffRowInstead)
{
    HomeScreen &home = make();
    answerScan(scanOf({phone("A", "Anna", true)}));
    OptionsCard *options = home.backupPage()->optionsCard();
    EXPECT_TRUE(options->encryptsRow()->isVisibleTo(options));
    EXPECT_FALSE(options->encryptRow()->isVisibleTo(options));
    EXPECT_FALSE(options->passwordBlock()->isVisibleTo(options));
    int asked = 0;
    QObject::connect(&home, &HomeScreen::encryptionOffRequested, [&] { ++asked; });
    options->encryptionOffButton()->click();
    EXPECT_EQ(asked, 1);
    // Turning encryption off is one more action that a running job must block, so the button is
    // disabled even though the phone has not changed.
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Copying")));
    EXPECT_FALSE(options->encryptionOffButton()->isEnabled());
}

TEST_F(HomePagesTest, TheHeroButtonsShowTheirWholeLabelsAtTheMinimumSizeInEveryLanguage)
{
    library->backups = {backupOf("A")};
    for (const char *language : {"de", "en", "es", "fr", "it", "pt"}) {
        SCOPED_TRACE(language);
        // Set before the screen is made, so that its widgets take their texts in this language
        // from the start.
        l10n::setTr(*lookupAppLocalizations(QString::fromLatin1(language)));
        HomeScreen &home = make();
        home.resize(900, 600);
        answerScan(scanOf({phone("A")}));
        // Lets the pending resize and layout events run; the geometry read below would otherwise
        // be that of an earlier layout.
        QCoreApplication::processEvents();
        HeroCard *hero = home.backupPage()->heroCard();
        for (QPushButton *b : {hero->startButton(), hero->readButton()}) {
            // A layout may squeeze a button below its size hint, which would cut the label, so the
            // real width is compared with the hint.
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
            // The button's corner is mapped into the card's coordinates, since its own position is
            // relative to its direct parent. A button can have its full width and still stick out
            // of the card, which the check below catches.
            const QRect inCard(b->mapTo(hero, QPoint()), b->size());
            EXPECT_TRUE(hero->rect().contains(inCard)) << b->text().toStdString();
        }
        screen.reset();
    }
    // Other tests compare with English literals such as "Update backup", so the shared language
    // must not stay at the last one of the loop.
    l10n::setTr(*lookupAppLocalizations(u"en"));
}

// Whether a label shows all of its text: a wrapping one is tall enough for its lines at its width,
// another one wide enough for its line.
bool showsWhole(const QLabel *label)
{
    // The contents rectangle leaves out the label's margins and frame, where no text is drawn.
    const QRect area = label->contentsRect();
    const QFontMetrics metrics(label->font());
    if (!label->wordWrap())
        return metrics.horizontalAdvance(label->text()) <= area.width();
    // The height of 100'000 stands for no limit, so the result is the height the wrapped text
    // really needs. The width is checked as well because a single word longer than the line cannot
    // be broken and makes the rectangle wider than the label.
    const QRect needed =
        metrics.boundingRect(QRect(0, 0, area.width(), 100'000), Qt::TextWordWrap, label->text());
    return needed.width() <= area.width() && needed.height() <= area.height();
}

// The line, in the label's own wrapping at its width, on which the character at `position` falls.
int lineOf(const QLabel *label, int position)
{
    // Lays the text out again with the label's font and width, since QLabel does not tell where it
    // breaks its lines.
    QTextLayout layout(label->text(), label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    // Stays -1 when the position lies outside the text.
    int found = -1;
    // createLine() returns an invalid line once the whole text is placed, which ends the loop. The
    // loop does not stop at a match, so the layout is complete before it is closed.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's start and length are read, because setting it
        // is what decides how much text the line takes.
        line.setLineWidth(label->contentsRect().width());
        // The end is exclusive: a line that starts at 0 and holds 20 characters covers positions 0
        // to 19, and position 20 belongs to the next one.
        if (position >= line.textStart() && position < line.textStart() + line.textLength())
            found = line.lineNumber();
    }
    layout.endLayout();
    return found;
}

// At the smallest window, in every language: the backup page's subtitle wraps instead of being
// cut, and a library tile shows its backup's date and time whole, on one line.
TEST_F(HomePagesTest, TheBackupSubtitleAndATileDateShowWholeAtTheMinimumSizeInEveryLanguage)
{
    // A long name, a three-part iOS version, a size in the hundreds of gigabytes and a late date
    // with two-digit day and month make the tile's texts long, so the check is made under strain.
    BackupSummary backup = backupOf("A", true, QStringLiteral("iPhone 15 Pro Max von Anna"));
    backup.ios = QStringLiteral("26.5.1");
    backup.date = QStringLiteral("2026-12-17T21:30:00Z");
    backup.size = 187'400'000'000;
    library->backups = {backup};
    for (const char *language : {"de", "en", "es", "fr", "it", "pt"}) {
        SCOPED_TRACE(language);
        l10n::setTr(*lookupAppLocalizations(QString::fromLatin1(language)));
        HomeScreen &home = make();
        home.resize(900, 600);
        QCoreApplication::processEvents();
        // The subtitle is found by its text in the current language, as the page gives no accessor
        // for it here; the assertion after the loop stops the test if no label shows it.
        QLabel *subtitle = nullptr;
        for (QLabel *label : home.backupPage()->findChildren<QLabel *>()) {
            if (label->text() == l10n::tr().homeBackupPageSubtitle())
                subtitle = label;
        }
        ASSERT_NE(subtitle, nullptr);
        EXPECT_TRUE(showsWhole(subtitle)) << subtitle->text().toStdString();

        // The tiles are measured only after the library page is on show and its events have run,
        // so that they have their final width.
        home.go(HomePage::Library);
        QCoreApplication::processEvents();
        ASSERT_EQ(home.libraryPage()->tiles().size(), 1);
        BackupTile *tile = home.libraryPage()->tiles().first();
        const QLabel *detail = tile->detailLabel();
        EXPECT_TRUE(showsWhole(detail)) << detail->text().toStdString();
        const QPushButton *explore = tile->exploreButton();
        // The explore button must not be pushed out of the tile by the long texts beside it.
        EXPECT_TRUE(tile->rect().contains(QRect(explore->mapTo(tile, QPoint()), explore->size())));
        const QString text = detail->text();
        // The date follows the last middle dot and a space, hence the 2. In "iOS 17.4 · 3.4 GB ·
        // Mar 5, 2024 at 14:07" the last dot is at 18, so the date starts at 20.
        const int dateStart = int(text.lastIndexOf(u'\u00B7')) + 2;
        // Line numbers grow along the text, so when the first and the last character of the date
        // share a line, everything between them does too.
        EXPECT_EQ(lineOf(detail, dateStart), lineOf(detail, int(text.size()) - 1))
            << text.toStdString();
        screen.reset();
    }
    l10n::setTr(*lookupAppLocalizations(u"en"));
}

// Follows one card through a phone with a backup, a running job, a failure and a success, and
// checks that each stage replaces what the stage before it showed.
TEST_F(HomePagesTest, HeroCardFollowsTheJob)
{
    // The other phone's backup is listed first, so a card that simply took the first entry would
    // explore B; the check on the udid below expects A.
    library->backups = {backupOf("B"), backupOf("A")};
    HomeScreen &home = make();
    answerScan(scanOf({phone("A")}));
    HeroCard *hero = home.backupPage()->heroCard();
    EXPECT_EQ(hero->startButton()->text(), "Update backup");
    EXPECT_TRUE(hero->readButton()->isVisibleTo(hero));
    EXPECT_TRUE(hero->lastBackupText().startsWith("Last backup ")) << hero->lastBackupText().toStdString();
    // An optional tells "no signal came" apart from a signal that carries an empty summary.
    std::optional<BackupSummary> explored;
    QObject::connect(&home, &HomeScreen::exploreRequested,
                     [&](const BackupSummary &b) { explored = b; });
    hero->readButton()->click();
    ASSERT_TRUE(explored);
    EXPECT_EQ(explored->udid, "A");

    // The job is begun with the phone and the folder the card shows, since the card shows the
    // outcome of a backup only when both match its own.
    const QString folder = home.state().outputDir;
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Preparing the backup…"), QStringLiteral("A"), folder));
    EXPECT_TRUE(hero->busyBlock()->isVisibleTo(hero));
    EXPECT_FALSE(hero->startButton()->isVisibleTo(hero));
    EXPECT_TRUE(hero->phoneProgress()->isVisibleTo(hero));
    // Until the first percentage arrives there is nothing to measure, so the progress display is
    // indeterminate; the 45 below makes it determinate.
    EXPECT_TRUE(hero->phoneProgress()->indeterminate());
    jobs.progress(45, QStringLiteral("Copying data from the iPhone…"));
    EXPECT_FALSE(hero->phoneProgress()->indeterminate());
    EXPECT_EQ(hero->percentLabel()->text(), "45%");
    EXPECT_EQ(hero->statusLabel()->text(), "Copying data from the iPhone…");
    // The sidebar repeats the job's progress, so it stays in sight when another page is open. It
    // goes away as soon as the job finishes.
    EXPECT_TRUE(home.sidebar()->progressPanel()->isVisibleTo(&home));

    jobs.finish(false, QStringLiteral("Backup failed"));
    EXPECT_FALSE(home.sidebar()->progressPanel()->isVisibleTo(&home));
    EXPECT_TRUE(hero->phoneGlyph()->isVisibleTo(hero));
    EXPECT_TRUE(hero->resultRow()->isVisibleTo(hero));
    // A failure differs from a success in both the text colour and the glyph. The check after the
    // second job makes sure that neither is left over from the failed one.
    EXPECT_EQ(hero->resultLabel()->palette().color(QPalette::WindowText), AppColors::light().danger);
    EXPECT_EQ(hero->resultGlyph()->glyph(), Glyph::Error);
    ASSERT_TRUE(jobs.begin(false, QString(), QStringLiteral("A"), folder));
    jobs.finish(true, QStringLiteral("Backup done"));
    EXPECT_EQ(hero->resultLabel()->palette().color(QPalette::WindowText),
              AppColors::light().textSecondary);
    EXPECT_EQ(hero->resultGlyph()->glyph(), Glyph::CheckCircle);
}

// A result belongs on the card when the job was a backup and not a restore, of the selected phone,
// into the folder now chosen. If one of these does not hold, the row is hidden and its text
// cleared.
TEST_F(HomePagesTest, TheCardShowsOnlyTheResultOfABackupOfItsPhoneIntoItsFolder)
{
    HomeScreen &home = make();
    answerScan(scanOf({phone("A")}));
    HeroCard *hero = home.backupPage()->heroCard();
    const QString shown = home.state().outputDir;
    struct Case {
        const char *name;
        bool restoring;
        QString udid;
        QString folder;
        bool ok;
        bool result;
    };
    // The first two rows meet all three conditions and differ only in success, so the outcome
    // itself does not decide. "another phone's backup" fails on the udid alone. Results left by
    // earlier cases must go too: the first restore follows a backup whose result was shown.
    const Case cases[] = {
        {"a backup of the phone into the folder", false, "A", shown, true, true},
        {"a failed backup of the phone into the folder", false, "A", shown, false, true},
        {"a restore cancelled", true, "A", shown, false, false},
        {"a restore refused", true, "A", shown, false, false},
        {"a restore done", true, "A", shown, true, false},
        {"another phone's backup", false, "B", shown, true, false},
        {"a backup into another folder", false, "A", "/elsewhere", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(jobs.begin(c.restoring, QStringLiteral("Working"), c.udid, c.folder));
        jobs.finish(c.ok, QStringLiteral("Outcome"));
        EXPECT_EQ(hero->resultRow()->isVisibleTo(hero), c.result);
        EXPECT_EQ(hero->resultLabel()->text(), c.result ? QStringLiteral("Outcome") : QString());
    }

    // "Change…": the folder's result goes with it, and comes back with it.
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Working"), QStringLiteral("A"), shown));
    // This result has to be on show first; otherwise its disappearance after the change of folder
    // would prove nothing.
    jobs.finish(false, QStringLiteral("Cancelled"));
    ASSERT_TRUE(hero->resultRow()->isVisibleTo(hero));
    home.setOutputDir(QStringLiteral("/media/disk/Quorvin"));
    EXPECT_FALSE(hero->resultRow()->isVisibleTo(hero));
    // Going back to the first folder brings back the same failed result without a new job, so the
    // card must decide anew from the job's record and not discard it when the folder changes.
    home.setOutputDir(shown);
    EXPECT_TRUE(hero->resultRow()->isVisibleTo(hero));
    EXPECT_EQ(hero->resultLabel()->palette().color(QPalette::WindowText), AppColors::light().danger);
}

TEST_F(HomePagesTest, ACancelledUpdateIsCalledUnfinishedWithItsDate)
{
    // A complete backup of the phone, then an update of it cancelled while the tool works.
    TempDir temp;
    const QString out = temp.path(QStringLiteral("out"));
    const QString udid = QStringLiteral("UDID-A");
    // The fixture lies at out/backup/UDID-A. The engine is later given out/backup and the same
    // udid, so its run updates this very folder.
    FixtureBackup before(out + QStringLiteral("/backup/") + udid);
    before.writeInfo(QStringLiteral("Anna's iPhone"), QStringLiteral("17.4"),
                     QStringLiteral("2024-03-05T14:07:09Z"));
    before.writeManifestPlist(false);
    before.addFile(QStringLiteral("HomeDomain"), QStringLiteral("Library/a"), "a");
    before.writeManifestDb();
    before.writeStatusPlist(QStringLiteral("finished"));
    // value(0) yields a default summary if the list is empty, so a missing entry does not read
    // past the end.
    ASSERT_TRUE(listBackups(out).value(0).complete());
    FakeTools tools(temp.path(QStringLiteral("bin")));
    FakeTool backupTool;
    // The tool answers the backup command with a progress line of 8%. That figure reaches the
    // callback given to createBackup, which cancels there, so the run ends while the tool still
    // has output to come.
    backupTool.responses = {FakeResponse::when(QStringLiteral("backup")).onTerminal()
                                .outParts({"[=         ]   8%\r\n", "never\r\n"})
                                .pause(30)};
    tools.install(QStringLiteral("idevicebackup2"), backupTool);
    DeviceToolOptions options;
    options.helpersDir = QString();
    // Tools are searched for in the directory of the fakes, so that the test's own idevicebackup2
    // is the one to run.
    options.searchDirs = {tools.dir()};
    const DeviceBackup engine(
        DeviceQueries(ToolLocator(options, std::make_shared<SystemProcessRunner>(), l10n::tr())));
    const CancelFlag cancel;
    // The window for the recorded start is widened by one millisecond at each end, so a run
    // stamped in the same millisecond as its bounds still falls inside.
    const QDateTime runFrom = QDateTime::currentDateTimeUtc().addMSecs(-1);
    EXPECT_THROW(engine.createBackup(out + QStringLiteral("/backup"), QString(),
                                     [&](int) { cancel.cancel(); }, udid, cancel),
                 DeviceJobCancelled);
    const QDateTime runTo = QDateTime::currentDateTimeUtc().addMSecs(1);

    library->backups = listBackups(out);
    // The cancelled update leaves one entry, now incomplete, and not a second one beside the old
    // backup. The assertion also guards the index 0 used below.
    ASSERT_EQ(library->backups.size(), 1);
    ASSERT_FALSE(library->backups[0].complete());
    // The run that did not finish is dated by our record of it, not by the folder's last good
    // backup.
    const QString runStarted = library->backups[0].runStarted;
    // Parsed with milliseconds, because the window it is compared with is hardly wider than the
    // run itself.
    const QDateTime started = QDateTime::fromString(runStarted, Qt::ISODateWithMs);
    EXPECT_TRUE(started >= runFrom && started <= runTo) << qPrintable(runStarted);
    HomeScreen &home = make();
    answerScan(scanOf({phone(udid)}));
    HeroCard *hero = home.backupPage()->heroCard();
    EXPECT_EQ(hero->lastBackupText(), l10n::tr().homeLastBackupUnfinished(fmtDate(runStarted)));
    // The fixture's Info.plist still carries the 2024 date of the earlier backup. Showing it would
    // make the cut run look like that one, so neither the date nor its year may appear.
    EXPECT_FALSE(hero->lastBackupText().contains(fmtDate(QStringLiteral("2024-03-05T14:07:09Z"))));
    EXPECT_FALSE(hero->lastBackupText().contains(QStringLiteral("2024")));
    // With no complete backup left there is nothing to update or to read: the button offers a
    // first backup again and the read button is hidden.
    EXPECT_EQ(hero->startButton()->text(), l10n::tr().homeStartBackup());
    EXPECT_FALSE(hero->readButton()->isVisibleTo(hero));
    EXPECT_EQ(home.sidebar()->navItem(HomePage::Library)->badge(), 1) << "My backups lists it";
}

// Phone A's folder as the pages date it: a complete backup, an unfinished run with our record
// of its start, and one left unfinished by no run of ours (or by a record that is not a plain
// file), whose dates are those of its last good backup, so that none is given.
struct DatedFolders {
    BackupSummary whole, cut, cutUndated;
};

DatedFolders datedFolders()
{
    // All three start with the date backupOf gives them, March 5, 2024. The two unfinished ones
    // keep it on purpose: a page that fell back on this date would show it and fail.
    DatedFolders f{backupOf("A"), backupOf("A"), {}};
    f.cut.gap = BackupGap::RunUnfinished;
    f.cut.runStarted = QStringLiteral("2026-11-30T22:15:04.250Z");
    // Copied after the gap and the start were set, so it differs from cut in the missing record
    // alone.
    f.cutUndated = f.cut;
    f.cutUndated.runStarted.clear();
    return f;
}

TEST_F(HomePagesTest, TheLastBackupLineSaysWhatTheFolderHoldsForTheSelectedPhone)
{
    const auto [whole, cut, cutUndated] = datedFolders();
    BackupSummary otherCut = backupOf("B");
    // An unfinished backup of another phone, with another kind of gap. It must not affect the line
    // for phone A.
    otherCut.gap = BackupGap::SnapshotUnfinished;
    const AppLocalizations &t = l10n::tr();
    // A run in progress leaves the same record as one cut short: only the job tells them apart.
    BackupSummary writtenElsewhere = cut;
    // The job field of a summary tells what another window is doing to the folder, while JobState
    // tells what this window does. The two reach the line by separate ways.
    writtenElsewhere.job = PhoneJobKind::Backup;
    BackupSummary restoredElsewhere = cut;
    restoredElsewhere.job = PhoneJobKind::Restore;
    const QString folder = QStringLiteral("/home/u/Quorvin");
    // Builds the state of a running job by hand, so each case can vary the kind of job, the phone
    // and the folder one at a time.
    const auto running = [&](bool restoring, const QString &udid, const QString &into) {
        JobState job;
        job.busy = true;
        job.restoring = restoring;
        job.udid = udid;
        job.folder = into;
        return job;
    };
    const JobState idle;
    struct Case {
        const char *name;
        QList<BackupSummary> backups;
        JobState job;
        QString expected;
    };
    const QString didNotFinish = t.homeLastBackupUnfinished(fmtDate(cut.runStarted));
    // A complete backup of the selected phone outranks an unfinished one, even when listed after
    // it. An unfinished one reads as running if this window backs up this phone into this folder,
    // or if its own entry names a backup elsewhere. A restore, another phone or another folder
    // leaves it at "did not finish", with the date only where a start was recorded.
    const QList<Case> cases = {
        {"nothing here", {}, idle, t.homeNeverBackedUp()},
        {"only another phone's unfinished run", {otherCut}, idle, t.homeNeverBackedUp()},
        {"a complete backup", {whole}, idle, t.homeLastBackup(fmtAgo(whole.date), fmtGb(whole.size))},
        {"a complete one wins over an unfinished one", {cut, whole}, idle,
         t.homeLastBackup(fmtAgo(whole.date), fmtGb(whole.size))},
        {"an unfinished run, dated by its record", {otherCut, cut}, idle, didNotFinish},
        {"an unfinished run of unknown date", {cutUndated}, idle, t.homeLastBackupUnfinishedUndated()},
        {"this window backs the phone up into this folder", {cut}, running(false, "A", folder),
         t.homeLastBackupRunning()},
        {"this window backs the phone up into another folder", {cut},
         running(false, "A", "/home/u/Other"), didNotFinish},
        {"this window backs another phone up here", {cut}, running(false, "B", folder),
         didNotFinish},
        {"this window restores the phone", {cut}, running(true, "A", folder), didNotFinish},
        {"another window backs the phone up", {writtenElsewhere}, idle, t.homeLastBackupRunning()},
        {"another window restores the phone", {restoredElsewhere}, idle, didNotFinish},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HomeState state;
        state.selectedUdid = QStringLiteral("A");
        state.outputDir = folder;
        state.backups = c.backups;
        // The line depends on nothing but the two arguments, so it is tested without making a
        // screen.
        EXPECT_EQ(HeroCard::lastBackupLine(state, c.job), c.expected);
    }
}

// While this window backs the phone up into a folder that held a backup, the listing finds our
// record of the run: the card says it runs, and says it did not finish only once it has ended.
TEST_F(HomePagesTest, TheBackUpCardSaysARunningBackupRuns)
{
    BackupSummary cut = backupOf("A");
    cut.gap = BackupGap::RunUnfinished;
    cut.runStarted = QStringLiteral("2026-11-30T22:15:04.250Z");
    library->backups = {cut};
    HomeScreen &home = make();
    answerScan(scanOf({phone("A")}));
    HeroCard *hero = home.backupPage()->heroCard();
    const AppLocalizations &t = l10n::tr();
    const QString didNotFinish = t.homeLastBackupUnfinished(fmtDate(cut.runStarted));
    EXPECT_EQ(hero->lastBackupText(), didNotFinish);
    // The library's listing stays as it is here; the job state alone turns the line into
    // "running", and its end turns it back.
    ASSERT_TRUE(jobs.begin(false, t.homeStatusCopying(), QStringLiteral("A"), home.state().outputDir));
    EXPECT_EQ(hero->lastBackupText(), t.homeLastBackupRunning());
    jobs.finish(false, QStringLiteral("failed"));
    EXPECT_EQ(hero->lastBackupText(), didNotFinish);
}

// The category grid's outer edges are the option card's, whatever the window's width, and its
// tiles sit in even columns 8 apart.
TEST_F(HomePagesTest, TheCategoryGridLinesUpWithTheCardAbove)
{
    HomeScreen &home = make();
    answerScan(scanOf({phone("A")}));
    BackupPage *page = home.backupPage();
    // The card's edges are those of the panel around the options, not of the options widget inside
    // it.
    QWidget *panel = page->optionsCard()->parentWidget();
    CategoryStrip *strip = page->categories();
    for (const int width : {900, 1100, 1280, 1600, 1920}) {
        SCOPED_TRACE(width);
        home.resize(width, 760);
        QCoreApplication::processEvents();
        // The panel's widget is larger than the card one sees, because it leaves room for the
        // shadow. Taking that margin off gives the visible edges the grid has to meet.
        const QRect card = QRect(panel->mapTo(&home, QPoint(0, 0)), panel->size()) -
                           Panel::kShadowReach;
        // Starts as a null rectangle, which takes the value of the first tile united with it and
        // then grows to the outline of all tiles.
        QRect grid;
        QSet<int> widths;
        int right = -1;
        for (QWidget *tile : strip->tiles()) {
            const QRect r(tile->mapTo(&home, QPoint(0, 0)), tile->size());
            grid |= r;
            widths.insert(r.width());
            // A tile further right than the end of the one before it shares its row, and the gap
            // is measured. One that starts a new row jumps back to the left and is skipped, and -1
            // marks that no tile came before.
            if (r.left() > right && right >= 0) {
                // QRect::right() is the last pixel inside, so one more is taken off: a tile ending
                // at 99 and the next starting at 108 leave 108 - 99 - 1 = 8 pixels.
                EXPECT_EQ(r.left() - right - 1, CategoryStrip::kGap);
            }
            right = r.right();
        }
        EXPECT_EQ(grid.left(), card.left());
        EXPECT_EQ(grid.right(), card.right());
        // A width that does not divide evenly leaves spare pixels: 826 shared by four columns
        // gives tiles of 206 and 207. Hence one pixel of difference is allowed, and no more.
        EXPECT_LE(*std::max_element(widths.begin(), widths.end()) -
                      *std::min_element(widths.begin(), widths.end()),
                  1);
        EXPECT_GE(*std::min_element(widths.begin(), widths.end()), CategoryStrip::kTileWidth);
    }
}

// Both pages date a folder by the same rule: a complete backup by its own date, an unfinished run
// by its recorded start, and anything else not at all. The test keeps the two from drifting apart.
TEST_F(HomePagesTest, MyBackupsDatesAFolderAsTheBackUpPageDoes)
{
    const auto [whole, cut, cutUndated] = datedFolders();
    BackupSummary otherGap = backupOf("A");
    otherGap.gap = BackupGap::SnapshotUnfinished;
    struct Case {
        const char *name;
        BackupSummary backup;
        QString detail;
    };
    // The last two rows differ in the kind of gap but end alike: without a recorded start, the
    // tile drops the date together with its separator, although the summary still holds one.
    const QList<Case> cases = {
        {"a complete backup, by its Info.plist", whole,
         "iOS 17.4 · 3.4 GB · " + fmtDate(whole.date)},
        {"an unfinished run, by its record", cut, "iOS 17.4 · 3.4 GB · " + fmtDate(cut.runStarted)},
        {"an unfinished run without a record", cutUndated, "iOS 17.4 · 3.4 GB"},
        {"a folder the phone left unfinished", otherGap, "iOS 17.4 · 3.4 GB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const BackupTile tile(c.backup);
        EXPECT_EQ(tile.detailText(), c.detail);
        HomeState state;
        state.selectedUdid = QStringLiteral("A");
        state.backups = {c.backup};
        // The Back up page names the same date, or none.
        const QString line = HeroCard::lastBackupLine(state, JobState{});
        // Takes everything from the third field on, which is the date. "iOS 17.4 · 3.4 GB" has
        // only two fields, so the result is empty and the line is expected to be the undated one.
        const QString tileDate = c.detail.section(QStringLiteral(" · "), 2);
        // A complete backup is given on the other page as a time gone by, not as a date, so the
        // two texts cannot be compared.
        if (c.backup.complete())
            continue;
        if (tileDate.isEmpty())
            EXPECT_EQ(line, l10n::tr().homeLastBackupUnfinishedUndated());
        else
            EXPECT_TRUE(line.contains(tileDate)) << qPrintable(line);
    }
}

// Goes through the three things the page can show without a usable phone: the invitation to plug
// one in, missing tools with a command to copy, and a phone that has yet to be paired.
TEST_F(HomePagesTest, NoPhoneShowsTheInvitationOrTheProblem)
{
    QWidget window;
    SnackBarHost bars(&window);
    HomeScreen &home = make();
    // The screen is put inside the window that has the snack bar host, so that the message after
    // copying has a place to appear.
    home.setParent(&window);
    BackupPage *page = home.backupPage();
    answerScan(scanOf({}));
    EXPECT_TRUE(page->plugState()->isVisibleTo(page));
    EXPECT_FALSE(page->deviceBlock()->isVisibleTo(page));
    EXPECT_EQ(page->problemState(), nullptr);

    DeviceScan tools;
    tools.problemTitle = QStringLiteral("Tools missing");
    tools.problemDetail = QStringLiteral("idevice_id not found");
    tools.toolMissing = true;
    // The first answer used up the scan the screen was waiting for, so a new one has to be
    // requested before another can be answered.
    home.refreshDevices();
    answerScan(tools);
    ASSERT_NE(page->problemState(), nullptr);
    EXPECT_FALSE(page->plugState()->isVisibleTo(page));
    // Missing tools offer the command to copy and no retry, whereas the pairing problem below has
    // both a pair and a retry button.
    EXPECT_EQ(page->problemState()->retryButton(), nullptr);
    ASSERT_NE(page->problemState()->copyButton(), nullptr);
    page->problemState()->copyButton()->click();
    EXPECT_EQ(desktop.clipboard.text(), "sudo apt install libimobiledevice-utils usbmuxd");
    ASSERT_NE(bars.current(), nullptr);

    DeviceScan pair;
    pair.problemTitle = QStringLiteral("Trust this computer");
    pair.problemDetail = QStringLiteral("Unlock the iPhone");
    // The udid names the phone to pair with: it is what the pair button hands on in its signal.
    pair.problemUdid = QStringLiteral("U1");
    home.refreshDevices();
    answerScan(pair);
    // Read again after the new scan, not kept from the problem before, as this answer brings a
    // different problem state.
    ProblemState *problem = page->problemState();
    ASSERT_NE(problem->pairButton(), nullptr);
    QString paired;
    QObject::connect(&home, &HomeScreen::pairRequested, [&](const QString &udid) { paired = udid; });
    problem->pairButton()->click();
    EXPECT_EQ(paired, "U1");
    // While pairing runs the button is disabled and its glyph spins, so a second click cannot send
    // another request. The end of pairing makes it usable again.
    home.setPairing(true);
    EXPECT_FALSE(problem->pairButton()->isEnabled());
    EXPECT_TRUE(ButtonGlyph::of(problem->pairButton())->spinning());
    home.setPairing(false);
    EXPECT_TRUE(problem->pairButton()->isEnabled());
    const int before = scanner.calls;
    problem->retryButton()->click();
    // Retrying starts exactly one more scan, which is answered right below so that none is left
    // open.
    EXPECT_EQ(scanner.calls, before + 1);
    answerScan(scanOf({}));
    // The window is a local object and would delete its children, while the fixture still owns the
    // screen. Taking the screen out first keeps it from being deleted twice.
    home.setParent(nullptr);
}

// The Back up page as the engine's scan finds the tools: none at all asks to install them, an
// old copy says which version it found and which is needed; each has its title, and both offer
// the Debian command that installs (or upgrades) the tools and usbmuxd.
TEST_F(HomePagesTest, MissingAndTooOldToolsEachSayWhatTheyAre)
{
    const AppLocalizations &t = l10n::tr();
    struct Case {
        const char *name;
        std::optional<QString> banner;  // nullopt: no idevice_id at all
        QString title;
        QString text;
        QString notText;
    };
    // Each row forbids the text of the other, so a page that mixed up "missing" and "too old" or
    // showed both at once would fail.
    const QList<Case> cases = {
        {"missing", std::nullopt, t.deviceToolMissingTitle(), t.homeMissingToolMac(),
         t.deviceToolTooOldDetail("0", "1.3.0")},
        {"too old", QStringLiteral("idevice_id 1.2.0"), t.deviceToolTooOldTitle(),
         t.deviceToolTooOldDetail("1.2.0", "1.3.0"), t.homeMissingToolMac()},
    };
    HomeScreen &home = make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case keeps the tools of one out of the next; in the first
        // case nothing is installed into it.
        TempDir temp;
        FakeTools tools(temp.path(QStringLiteral("bin")));
        if (c.banner) {
            FakeTool old;
            old.banner = *c.banner;
            tools.install(QStringLiteral("idevice_id"), old);
        }
        DeviceToolOptions options;
        options.helpersDir = QString();
        options.searchDirs = {tools.dir()};
        // The engine scans with a runner that starts real processes, so the fake's banner is read
        // as a tool's output would be. The result is then handed to the page as the answer to its
        // scan.
        const DeviceScan scan =
            DeviceQueries(ToolLocator(options, std::make_shared<SystemProcessRunner>(), t)).scanDevices();

        home.refreshDevices();
        answerScan(scan);
        ProblemState *problem = home.backupPage()->problemState();
        ASSERT_NE(problem, nullptr);
        QStringList shown;
        for (const QLabel *label : problem->findChildren<QLabel *>())
            shown << label->text();
        // Joined into one string, so the checks do not depend on which label holds which text.
        const QString all = shown.join(u'|');
        // The labels hold their texts HTML-escaped, so what is searched for is escaped the same
        // way; otherwise a quote or an ampersand in a translation would make the search fail.
        EXPECT_TRUE(all.contains(c.title.toHtmlEscaped())) << qPrintable(all);
        EXPECT_TRUE(all.contains(c.text.toHtmlEscaped())) << qPrintable(all);
        EXPECT_FALSE(all.contains(c.notText.toHtmlEscaped())) << qPrintable(all);
        EXPECT_TRUE(all.contains(QStringLiteral("sudo apt install libimobiledevice-utils usbmuxd")));
        ASSERT_NE(problem->copyButton(), nullptr);
        EXPECT_EQ(problem->retryButton(), nullptr);
        // The whole command is in view on one line, long as it is for the state's column.
        const auto *command = problem->findChild<QLabel *>(QStringLiteral("command"));
        ASSERT_NE(command, nullptr);
        QTest::qWait(10);  // laid out
        ASSERT_TRUE(command->isVisible());
        // Without wrapping, a text whose advance fits the contents width stands on one line and is
        // not cut.
        EXPECT_FALSE(command->wordWrap());
        EXPECT_LE(command->fontMetrics().horizontalAdvance(command->text()),
                  command->contentsRect().width());
        // No parent on the way up clips it.
        for (const QWidget *up = command->parentWidget(); up && up != problem->parentWidget();
             up = up->parentWidget()) {
            // A label can be wide enough itself and still be cut by a narrower ancestor. Its
            // rectangle is therefore mapped into each one in turn, up to and including the problem
            // state.
            const QRect where(command->mapTo(up, QPoint(0, 0)), command->size());
            EXPECT_TRUE(up->rect().contains(where)) << up->metaObject()->className();
        }
    }
}

// The navigation's labels share one size and fit the sidebar whole in every language, the
// library's even beside a three-digit badge.
TEST(HomeSidebarNav, EveryLanguageFitsAtOneSize)
{
    for (const char *language : {"en", "fr", "es", "de", "it", "pt"}) {
        // Each language's texts are taken from an object of their own, so the shared language is
        // not touched and needs no putting back.
        const std::unique_ptr<AppLocalizations> t = lookupAppLocalizations(QString::fromLatin1(language));
        ASSERT_NE(t, nullptr);
        const int width = HomeSidebar::kWidth - 28;
        for (const QString &label : {t->homeNavBackup(), t->homeNavLibrary(), t->homeNavSettings()}) {
            NavItem item(Glyph::Forum, label);
            item.resize(width, 36);
            item.setBadge(label == t->homeNavLibrary() ? 99 : 0);
            EXPECT_TRUE(item.labelFits()) << language << ": " << label.toStdString();
        }
    }
}

// A size that leaves part of the backup out says so, and a folder that could not be read is named.
TEST_F(HomePagesTest, ATileSaysWhatItsSizeLeavesOut)
{
    const QString hidden = QStringLiteral("/home/anna/Quorvin/backup/A/3f");
    struct Case {
        const char *name;
        QString unreadable;
        bool cut;
        QString size;
        QString note;  // "" when no line names a folder
    };
    // An unreadable folder and a walk that stopped early both turn the size into "at least", but
    // only the first has a folder to name. The zero-width space after each slash lets a long path
    // wrap there; the replacement works on a copy, since QString::replace changes the string
    // itself.
    const QList<Case> cases = {
        {"measured whole", {}, false, "3.4 GB", {}},
        {"an unreadable folder", hidden, false, l10n::tr().homeSizeAtLeast("3.4 GB"),
         l10n::tr().homeBackupUnreadable(QString(hidden).replace(u'/', QStringLiteral("/\u200B")))},
        {"a walk stopped at its bound", {}, true, l10n::tr().homeSizeAtLeast("3.4 GB"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BackupSummary backup = backupOf("A");
        backup.unreadable = c.unreadable;
        backup.sizeCut = c.cut;
        const BackupTile tile(backup);
        // The size is the second field of the detail text, between the iOS version and the date.
        EXPECT_EQ(tile.detailText().section(QStringLiteral(" · "), 1, 1), c.size);
        // A tile without the note has no label at all. The null pointer is read as an empty text,
        // so one comparison covers both cases.
        EXPECT_EQ(tile.unreadableLabel() ? tile.unreadableLabel()->text() : QString(), c.note);
    }
}

// Takes the library page from no backups to two and then to one with hardly any data, checking
// that the tiles, the sidebar's badge and the empty state change together.
TEST_F(HomePagesTest, LibraryListsTheBackupsOrInvitesToMakeOne)
{
    HomeScreen &home = make();
    LibraryPage *page = home.libraryPage();
    NavItem *nav = home.sidebar()->navItem(HomePage::Library);
    EXPECT_EQ(nav->badge(), 0);
    nav->clicked();
    EXPECT_EQ(home.currentContent(), page);
    EXPECT_TRUE(page->emptyState()->isVisibleTo(page));
    EXPECT_EQ(page->subtitle(), "/home/anna/Quorvin");
    // The button in the empty state leads to the page where a first backup is made.
    page->backUpButton()->click();
    EXPECT_EQ(home.state().page, HomePage::Backup);

    library->backups = {backupOf("A"), backupOf("B", true, QString())};
    page->refreshButton()->click();
    // The listing arrives some time after the click, so the test waits for the expected number of
    // tiles, for two seconds at most, before it indexes them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->tiles().size() == 2; }, 2000));
    EXPECT_EQ(nav->badge(), 2);
    EXPECT_FALSE(page->emptyState()->isVisibleTo(page));
    EXPECT_FALSE(page->tiles()[0]->showsEncryptedBadge());
    EXPECT_TRUE(page->tiles()[1]->showsEncryptedBadge());
    EXPECT_EQ(page->tiles()[0]->detailText(), "iOS 17.4 · 3.4 GB · Mar 5, 2024 at 14:07");

    // An Info.plist that could not be read: no version, no date, and nothing left dangling.
    BackupSummary unread = backupOf("C");
    unread.ios.clear();
    unread.date.clear();
    unread.size = 1'200'000;
    library->backups = {unread};
    page->refreshButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->tiles().size() == 1; }, 2000));
    // With neither version nor date the size stands alone, without separators, and 1'200'000 bytes
    // are given as "1 MB", with no decimal.
    EXPECT_EQ(page->tiles()[0]->detailText(), "1 MB");
}

// An incomplete backup trades its restore button for one that shows the folder. Deleting it is
// still possible, but not while a job runs.
TEST_F(HomePagesTest, AnIncompleteBackupOffersNoRestoreButItsFolder)
{
    HomeScreen &home = make();
    LibraryPage *page = home.libraryPage();
    home.sidebar()->navItem(HomePage::Library)->clicked();
    BackupSummary cut = backupOf("B");
    cut.gap = BackupGap::SnapshotUnfinished;
    library->backups = {backupOf("A"), cut};
    page->refreshButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->tiles().size() == 2; }, 2000));
    // The tiles follow the order of the library's list, so the first is the complete backup and
    // the second the incomplete one.
    BackupTile *whole = page->tiles()[0];
    BackupTile *incomplete = page->tiles()[1];
    EXPECT_FALSE(whole->showsIncompleteBadge());
    EXPECT_NE(whole->restoreButton(), nullptr);
    EXPECT_EQ(whole->revealButton(), nullptr);
    EXPECT_TRUE(incomplete->showsIncompleteBadge());
    EXPECT_EQ(incomplete->restoreButton(), nullptr);
    ASSERT_NE(incomplete->revealButton(), nullptr);
    incomplete->revealButton()->click();
    EXPECT_EQ(desktop.urls.revealed, QStringList{cut.path});
    QList<BackupSummary> asked;
    // The click only asks: the page emits the whole summary and leaves the deleting to whoever
    // listens.
    QObject::connect(&home, &HomeScreen::deleteRequested, &home, [&](const BackupSummary &b) { asked << b; });
    incomplete->deleteButton()->click();
    EXPECT_EQ(asked, QList<BackupSummary>{cut});
    ASSERT_TRUE(jobs.begin(false, QStringLiteral("Copying")));
    EXPECT_FALSE(incomplete->deleteButton()->isEnabled());
    jobs.finish(true, QStringLiteral("Done"));
}

// Checks both answers of the desktop: nothing is said when a file manager opens the folder, and a
// message with the path appears when none does.
TEST_F(HomePagesTest, ShowInFolderNamesTheFolderWhenNoFileManagerAnswers)
{
    QWidget window;
    SnackBarHost bars(&window);
    window.resize(1100, 760);
    HomeScreen &home = make();
    home.setParent(&window);
    window.show();
    home.sidebar()->navItem(HomePage::Library)->clicked();
    BackupSummary cut = backupOf("B");
    cut.path = QStringLiteral("/home/anna/Quorvin/backup/B");
    cut.gap = BackupGap::RunUnfinished;
    library->backups = {cut};
    home.libraryPage()->refreshButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return home.libraryPage()->tiles().size() == 1; }, 2000));
    QPushButton *reveal = home.libraryPage()->tiles()[0]->revealButton();
    ASSERT_NE(reveal, nullptr);
    reveal->click();
    // A message queued by the click gets its chance to appear first; without this, its absence
    // would prove little.
    QCoreApplication::processEvents();
    EXPECT_EQ(bars.current(), nullptr) << "a file manager showed it: nothing to say";
    // From here on the fake desktop answers that no file manager showed the folder.
    desktop.urls.reveals = false;
    reveal->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bars.current() != nullptr; }, 2000));
    EXPECT_EQ(shownSnackText(bars), l10n::tr().commonNoFileManager(cut.path));
    // The path is there twice because the fake records the failed attempt as well as the one that
    // worked.
    EXPECT_EQ(desktop.urls.revealed, (QStringList{cut.path, cut.path}));
    // As above, the screen leaves the window before the window is destroyed, so that the fixture
    // remains its only owner.
    home.setParent(nullptr);
}

TEST(PageScaffold, AScrollBarThatAppearsDoesNotMoveTheColumn)
{
    for (const int width : {648, 1028}) {
        SCOPED_TRACE(width);
        QWidget window;
        installColors(&window, AppColors::light());
        auto *header = new QWidget;
        header->setFixedHeight(40);
        auto *page = new PageScaffold(header, &window);
        page->resize(width, 500);
        window.resize(width, 500);
        window.show();
        QCoreApplication::processEvents();
        // The header's place in the page before the scroll bar shows is the reference for the
        // comparison below.
        const QRect before(header->mapTo(page, QPoint()), header->size());
        ASSERT_FALSE(page->verticalScrollBar()->isVisible());

        auto *tall = new QWidget;
        // 2000 pixels in a page 500 high force the vertical scroll bar to appear.
        tall->setFixedHeight(2000);
        page->addChild(tall);
        // The new child is laid out by posted events, so they must run before the scroll bar and
        // the header's position are read.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->verticalScrollBar()->isVisible());
        const QRect after(header->mapTo(page, QPoint()), header->size());
        EXPECT_EQ(after.left(), before.left());
        EXPECT_EQ(after.width(), before.width());
        // The point at x = width lies one past the header's last pixel, so it may equal the
        // viewport's width but not exceed it; beyond that the column would run under the scroll
        // bar.
        EXPECT_LE(page->mapFromGlobal(header->mapToGlobal(QPoint(after.width(), 0))).x(),
                  page->viewport()->width());
    }
}

TEST_F(HomePagesTest, NavigationClosesAnOpenedReport)
{
    int reportsMade = 0;
    library->backups = {backupOf("A")};
    // The report factory has to be in the dependencies before the screen is built, so this test
    // makes its own screen instead of calling make(). It stores it in the fixture's member, which
    // owns it as usual.
    HomeScreen &home = [&]() -> HomeScreen & {
        HomeDependencies deps = dependencies();
        // Stands in for a report: a plain button whose click calls the way back. The connection
        // keeps its own copy of onBack, as the parameter is gone by the time of the click.
        deps.makeReport = [&](const BackupSummary &, std::function<void()> onBack, QWidget *) {
            ++reportsMade;
            auto *back = new QPushButton(QStringLiteral("Back"));
            QObject::connect(back, &QPushButton::clicked, back, [onBack] { onBack(); });
            return back;
        };
        screen = std::make_unique<HomeScreen>(std::move(deps));
        screen->resize(1100, 760);
        screen->show();
        return *screen;
    }();
    home.openBackup(backupOf("A"));
    EXPECT_EQ(reportsMade, 1);
    auto *report = qobject_cast<QPushButton *>(home.currentContent());
    ASSERT_NE(report, nullptr);
    // The report's own way back leads to the library page.
    report->click();
    EXPECT_EQ(home.currentContent(), home.libraryPage());
    // Opening the same backup again makes a second report and does not bring the closed one back,
    // hence the count of 2.
    home.openBackup(backupOf("A"));
    EXPECT_EQ(reportsMade, 2);
    home.sidebar()->navItem(HomePage::Library)->clicked();
    EXPECT_EQ(home.currentContent(), home.libraryPage());
    // Navigating must also clear the opened backup from the state; otherwise the state would still
    // name a report that is no longer on show.
    EXPECT_FALSE(home.state().openedBackup);
}

}  // namespace
}  // namespace lumaret::test
