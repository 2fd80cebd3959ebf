/*
 * Runs the report's exports on a real screen in a window: tables as CSV or PDF, attachments, and
 * the image of a thread. A test opens a screen on literal rows, puts the path the file dialog is
 * to return into _desktop.dialogs.answer, starts an export and waits for the snack bar. It then
 * compares the message, the recorded dialog requests and the files on disk. Exports end while the
 * event loop runs, so results are read only after a wait. An empty answer stands for a cancelled
 * dialog.
 */
#include "screens/exports/report_exporter.h"
#include "widgets/pdf/table_pdf.h"
#include "screens/report/report_fixture.h"
#include "screens/report/report_rows.h"
#include "screens/report/report_screen.h"
#include "screens/thread/bubble_media.h"
#include "screens/thread/messages_view.h"
#include "screens/thread/thread_list.h"
#include "screens/thread/thread_view.h"
#include "support/fake_desktop.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "theme.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/photo_library/photo_export.h"
#include "widgets/ui/ui_test_support.h"

#include <QDirIterator>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "support/pdf_tools.h"

#include <gtest/gtest.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A report screen in a window with its dialog and snack-bar hosts, answering dialogs through fakes.
class ReportExportsTest : public ::testing::Test {
protected:
    // The hosts and, later, the screens are made with _window as their parent. The raw pointers
    // below only refer to them.
    ReportExportsTest()
    {
        installColors(&_window, AppColors::light());
        _window.resize(1100, 720);
        _modal = new ModalHost(&_window);
        _snacks = new SnackBarHost(&_window);
    }

    // Puts a new screen on `data` and shows the category `cat`; `key` matters only for message
    // categories. Loading is off and the rows are handed over directly, so the path need not
    // exist. A second call makes another screen and moves _screen to it without deleting the
    // earlier one.
    ReportScreen *open(ReportData data, const QString &cat = "sms", const QString &key = "+331")
    {
        ReportScreen::Setup setup{.path = "/nowhere",
                                  .deviceName = "Test Phone",
                                  .onBack = [] {},
                                  .desktop = _desktop.services(),
                                  .load = false};
        _screen = new ReportScreen(std::move(setup), &_window);
        _screen->setGeometry(0, 0, 1100, 720);
        _window.show();
        // The rows go in first: the conversation that openKey is to open is made from them.
        _screen->applyLoaded(indexOf(std::move(data)));
        _screen->setCat(cat);
        if (isMessageCategory(cat))
            _screen->openKey(key);
        return _screen;
    }

    // An attachment file of the backup.
    MediaItem file(const QString &name, const QString &kind = "image", bool present = true)
    {
        // With `present` false the item names a path where no file exists, which makes its copy
        // fail. A file that is written holds its own name, so a test can tell which one was
        // copied. The extension is jpg whatever the name says.
        const QString path = _home.path("backup/" + name);
        if (present) {
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            // EXPECT, because ASSERT returns without a value and does not compile in a function
            // that returns one.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8());
        }
        return MediaItem{kind, path, QStringLiteral("jpg"), QString(), {}};
    }

    // A failed ASSERT in here leaves only this helper; the calling test goes on.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString snackText() const { return shownSnackText(*_snacks); }

    // Null when no snack bar is up or none of its buttons has this text, so it serves to check
    // that an action is missing as well as to click one.
    QPushButton *snackButton(const QString &text) const
    {
        if (!_snacks->current())
            return nullptr;
        for (QPushButton *b : _snacks->current()->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }

    // Runs the event loop for at most 10 seconds, which is also what lets an export finish. Any
    // message ends the wait, so one left from an earlier step has to be cleared first.
    QString waitForSnack()
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !snackText().isEmpty(); }, 10000));
        return snackText();
    }

    // Paths relative to `folder`, the + 1 dropping the slash. They are sorted because the iterator
    // promises no order. Hidden files are not listed.
    QStringList filesUnder(const QString &folder) const
    {
        QStringList out;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next().mid(folder.size() + 1);
        out.sort();
        return out;
    }

    // Members are destroyed from the last to the first: the window goes before the fake desktop
    // and the temporary folder that its screens work with, and the language is restored at the
    // very end.
    ScopedLanguage _en{"en"};
    TempDir _home;
    FakeDesktop _desktop;
    QWidget _window;
    ModalHost *_modal;
    SnackBarHost *_snacks;
    ReportScreen *_screen = nullptr;
};

// Row 0 is Ana's text and her attachments follow from row 1, so the item first[i] is at row 1 + i,
// the number that saveMedia and mediaOf are given. All attachments share the second 10:00:05, so
// two of the same kind in one thread ask for the same file name.
ReportData twoConversations(QList<MediaItem> first, QList<MediaItem> second = {})
{
    ReportData d;
    d.sms = {sms("2024-03-01 10:00:00", "+331", "+331", "hello, you", "Ana")};
    for (const MediaItem &m : first)
        d.sms.append(sms("2024-03-01 10:00:05", "+331", "+331", stored::photo, "Ana", {m}));
    d.sms.append(sms("2024-03-02 10:00:00", "+332", "+332", "bye", "Bo"));
    for (const MediaItem &m : second)
        d.sms.append(sms("2024-03-01 10:00:05", "+332", "+332", stored::photo, "Bo", {m}));
    return d;
}

TEST_F(ReportExportsTest, CsvIsWrittenWhereTheSaveDialogSaysAndNamed)
{
    open(twoConversations({}));
    const QString target = _home.path("out.csv");
    writeFile(target, "an older, longer file that the export replaces");
    _desktop.dialogs.answer = target;
    _screen->exportCsv();
    EXPECT_EQ(waitForSnack(), "CSV exported: " + target);
    ASSERT_EQ(_desktop.dialogs.saveRequests.size(), 1);
    EXPECT_EQ(_desktop.dialogs.saveRequests[0].suggestedName, "Messages_Ana.csv");
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark. Rows are parted by CR LF with none after the
    // last, and only the cell that holds a comma is quoted.
    EXPECT_EQ(written.readAll(),
              QByteArray("\xEF\xBB\xBF"
                         "Date,Direction,Contact,Message\r\n"
                         "2024-03-01 10:00:00,received,Ana (+331),\"hello, you\""));
}

// Collects labels at any depth below the dialog, so its layout can change without breaking the
// tests.
QStringList labelTexts(const QWidget *dialog)
{
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// One conversation of `count` messages, from Ana.
ReportData longThread(int count)
{
    ReportData d;
    d.sms.reserve(count);
    const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
    // Each message is 90 seconds after the one before and carries its own number, so a lost or
    // doubled row can be told from its text.
    for (int i = 0; i < count; ++i) {
        d.sms.append(sms(start.addSecs(qint64(i) * 90).toString("yyyy-MM-dd HH:mm:ss"), "+331",
                         "+331", QStringLiteral("message number %1 of the thread").arg(i), "Ana"));
    }
    return d;
}

// A table export of a long thread shows a dialog with its count of rows moving on; Stop ends it
// with no file made (an older file at the target stays as it was), no file left beside it and
// nothing said. The CSV is stopped before its worker has gathered a row, the PDF once its
// progress has been shown.
TEST_F(ReportExportsTest, AStoppedTableExportShowsItsProgressAndLeavesNoFile)
{
    open(longThread(100000));
    // The views of a long thread are not ready when open() returns, and the export below needs the
    // open conversation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !_screen->viewsPending(); }, 20000));
    ASSERT_NE(_screen->openConversation(), nullptr);
    // The export is held as a pointer to a member function, so that both formats go through the
    // same steps.
    const struct {
        const char *name;
        void (ReportScreen::*start)();
        QString title;
        bool waitForProgress;
    } cases[] = {
        {"csv", &ReportScreen::exportCsv, "CSV export", false},
        {"pdf", &ReportScreen::exportPdf, "PDF export", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = _home.mkdir(QString::fromLatin1(c.name));
        const QString target = folder + "/thread." + c.name;
        writeFile(target, "what was there before");
        _desktop.dialogs.answer = target;
        // Without this a message from an earlier pass could be taken for one of this export.
        _snacks->clear();
        (_screen->*c.start)();
        // Read right after the start, before the event loop runs: the run and its dialog exist as
        // soon as the export call returns.
        TableExportRun *run = _screen->exporter()->tableRun();
        ASSERT_NE(run, nullptr);
        ASSERT_EQ(_modal->depth(), 1);
        QWidget *dialog = _modal->top()->content();
        EXPECT_TRUE(labelTexts(dialog).contains(c.title)) << labelTexts(dialog).join('|').toStdString();
        auto *bar = dialog->findChild<QProgressBar *>();
        ASSERT_NE(bar, nullptr);
        if (c.waitForProgress) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 20000));
            EXPECT_EQ(bar->maximum(), 100000);
            // Looks for a counter such as "1,200 / 100,000 rows". The first digit may not be 0, so
            // a label that never moved from its start does not match.
            const QStringList counters =
                labelTexts(dialog).filter(QRegularExpression("^[1-9][0-9,]* / 100,000 rows$"));
            EXPECT_EQ(counters.size(), 1) << labelTexts(dialog).join('|').toStdString();
            maybeSave(&_window, QStringLiteral("table_export_progress_%1").arg(c.name));
        }
        auto *stop = dialog->findChild<QPushButton *>("exportStop");
        ASSERT_NE(stop, nullptr);
        stop->click();
        // The run becomes null once it has ended. The folder is looked at only then, since before
        // that the worker may still be writing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return _screen->exporter()->tableRun() == nullptr; },
                                    20000));
        EXPECT_EQ(_modal->depth(), 0);
        // Hidden files are listed as well, so a temporary file with a leading dot beside the
        // target would show up here.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QString("thread.") + c.name});
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), "what was there before");
        // Leaves 50 ms for a late message to appear; checking at once would prove little.
        QTest::qWait(50);
        EXPECT_EQ(_snacks->current(), nullptr);
    }
}

// Gathered and written on a worker, a table export still writes the thread as the screen shows
// it then, every row of it, whatever the screen shows meanwhile.
TEST_F(ReportExportsTest, ATableExportWritesWhatWasShownWhenItStarted)
{
    open(longThread(30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !_screen->viewsPending(); }, 20000));
    const QString target = _home.path("thread.csv");
    _desktop.dialogs.answer = target;
    _screen->exportCsv();
    // Narrows the thread while the export is under way. Rows gathered from the screen's new state
    // would leave out message 0, which is expected below.
    _screen->setSearch("number 7");
    EXPECT_EQ(waitForSnack(), "CSV exported: " + target);
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // One header and 30,000 rows give 30,001 pieces. The file does not end in a line break, so
    // there is no empty last piece, and each piece but the last keeps its CR.
    const QList<QByteArray> lines = written.readAll().split('\n');
    ASSERT_EQ(lines.size(), 30001);
    EXPECT_EQ(lines[1], "2020-01-01 08:00:00,received,Ana (+331),message number 0 of the thread\r");
    // The last message comes 29,999 × 90 = 2,699,910 seconds after the first, which is 31 days, 5
    // hours, 58 minutes and 30 seconds after 1 January 08:00.
    EXPECT_EQ(lines.last(),
              "2020-02-01 13:58:30,received,Ana (+331),message number 29999 of the thread");
}

// The folder of the target does not exist, so the file cannot be made. Only the start of the
// message is compared, not the reason that follows it.
TEST_F(ReportExportsTest, AWriteThatFailsIsReported)
{
    open(twoConversations({}));
    _desktop.dialogs.answer = _home.path("no/such/folder/out.csv");
    _screen->exportCsv();
    EXPECT_TRUE(waitForSnack().startsWith("Couldn't save: "));
}

TEST_F(ReportExportsTest, PdfHasItsTitleAndRepeatsTheHeaderOnEveryPage)
{
    ReportData d;
    // The minutes repeat after 60 calls but the numbers run from 0 to 149, so each row can be told
    // from the others.
    for (int i = 0; i < 150; ++i) {
        d.calls.append(call(QStringLiteral("2024-03-05 08:%1:00").arg(i % 60, 2, 10, QChar(u'0')),
                            stored::outgoing, QStringLiteral("+33 6 %1").arg(i), "Ana"));
    }
    open(std::move(d), "calls");
    const QString target = _home.path("calls.pdf");
    _desktop.dialogs.answer = target;
    _screen->exportPdf();
    EXPECT_EQ(waitForSnack(), "Saved: calls.pdf");
    EXPECT_NE(snackButton("Show"), nullptr);
    EXPECT_TRUE(_snacks->currentIsTimed());
    EXPECT_EQ(_desktop.dialogs.saveRequests[0].suggestedName, "Calls_Test_Phone.pdf");
    const int pages = pdfPages(target);
    EXPECT_GE(pages, 3);
    const QString text = pdfText(target);
    EXPECT_TRUE(text.contains(QStringLiteral("Calls · Test Phone — 150 entries")))
        << text.left(300).toStdString();
    // The column title must occur once a page, so its count has to equal the number of pages.
    EXPECT_EQ(text.count(QStringLiteral("Duration")), pages);
    // Exactly 150 numbers: a row lost at a page break would give fewer, one printed on both pages
    // more.
    EXPECT_EQ(text.count(QStringLiteral("+33 6 ")), 150);
    EXPECT_TRUE(text.contains(QStringLiteral("Ana (+33 6 149)")));
    // Written page by page to the file, the document still gets its outline at the end.
    EXPECT_EQ(pdfOutlineXml(target), QStringLiteral("<outline>\n<item page=\"1\">Calls · Test "
                                                    "Phone — 150 entries</item>\n</outline>"));

    QPushButton *show = snackButton("Show");
    ASSERT_NE(show, nullptr);
    show->click();
    // Show on a single file reveals it in its folder. For a media export the folder itself is
    // opened instead.
    EXPECT_EQ(_desktop.urls.revealed, QStringList{target});
}

// Calls the PDF writer directly, without a screen or a dialog. The count 1 picks the singular
// "entry" in the title.
TEST_F(ReportExportsTest, PdfOfOneRowSaysEntryAndWrapsLongCells)
{
    const QString target = _home.path("one.pdf");
    const QString longText = QStringList(40, QStringLiteral("wrapped")).join(u' ');
    writeTablePdf(target, l10n::tr().reportPdfTitle("Notes_X", 1),
                  {{"Date", "Content"}, {{"2024", longText}}});
    EXPECT_EQ(pdfPages(target), 1);
    const QString text = pdfText(target);
    EXPECT_TRUE(text.contains(QStringLiteral("Notes_X — 1 entry")));
    EXPECT_EQ(text.count(QStringLiteral("wrapped")), 40);  // nothing clipped away

    // The title is the document's outline entry, opening the first page.
    EXPECT_EQ(pdfOutlineXml(target),
              QStringLiteral("<outline>\n<item page=\"1\">Notes_X — 1 entry</item>\n</outline>"));
}

// Every bidirectional embedding, override and isolate control.
const QString kBidi[] = {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E",
                         "\u2066", "\u2067", "\u2068", "\u2069"};

// Names the controls found as code points, such as "U+202E". They are invisible in print, so a
// failure that showed the characters themselves could not be read.
QStringList bidiFound(const QString &text)
{
    QStringList found;
    for (const QString &c : kBidi) {
        if (text.contains(c))
            found << QStringLiteral("U+%1").arg(c.front().unicode(), 4, 16, QChar(u'0')).toUpper();
    }
    return found;
}

// What an export wrote, as text: a CSV's cells or a PDF's text as extracted.
QString writtenText(const QString &path)
{
    if (path.endsWith(".pdf"))
        return pdfText(path);
    QFile f(path);
    // A file that cannot be opened gives an empty text, which then fails the search for the
    // expected name.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A backup whose every name, title and text hides behind direction controls: an override that
// reverses what follows it, isolates and embeddings around it.
ReportData spoofedBackup(const MediaItem &attachment)
{
    // The isolates are closed by U+2069, the embeddings and overrides by U+202C. Several names
    // below leave an override open: "Eve", U+202E, "fdp.exe" would be drawn as "Eveexe.pdf",
    // because the part after the control runs from right to left.
    const QString lri = "\u2066", rli = "\u2067", fsi = "\u2068", pdi = "\u2069";
    const QString lre = "\u202A", rle = "\u202B", pdf = "\u202C", lro = "\u202D", rlo = "\u202E";
    ReportData d;
    d.sms = {sms("2024-03-01 10:00:00", "+33611000000", "+33611000000", "see " + rlo + "you",
                 lri + "Alex Mar" + rlo + "tin" + pdf + pdi),
             sms("2024-03-01 10:00:05", "+33611000000", "+33611000000", stored::photo,
                 lri + "Alex Mar" + rlo + "tin" + pdf + pdi, {attachment})};
    d.whatsapp = {whatsapp("2024-03-02 09:00:00", "336@s.whatsapp.net", "salut " + lro + "x" + pdf,
                           rle + "Famille" + pdf + " " + fsi + "Holdout" + pdi, "+336")};
    d.calls = {call("2024-03-03 08:00:00", stored::missed, "+33 6" + lre + "44" + pdf,
                    "Eve" + rlo + "fdp.exe")};
    d.contacts = {ContactRow{"Zoe" + rlo + "gnp.scr", "+33 7" + fsi + "55" + pdi, "z@x"}};
    d.notes = {NoteRow{stamp("2024-03-04 12:00:00"), "List" + rlo + "txt.exe",
                       "a body " + rli + "with" + pdi + " controls " + rlo}};
    d.calendar = {CalendarRow{stamp("2024-03-05 12:00:00"), "Meet" + rli + "ing" + pdi,
                              "Room " + rlo + "1", "Work"}};
    d.safari = {SafariRow{stamp("2024-03-06 12:00:00"), "Page" + rlo + "lmth.exe",
                          "https://example.org/a"}};
    d.photos = {PhotoRow{stamp("2024-03-07 12:00:00"), "IMG" + rlo + "GPJ.0001.JPG", "", "jpg",
                         stored::photo, "4032×3024", {}, {}}};
    return d;
}

// An export writes names as the screen shows them: none of the controls that would make
// "Alex Mar\u202Etin (+33611000000)" print the phone number backwards reaches a CSV cell, the
// PDF's text, a copied file's name or a suggested name.
TEST_F(ReportExportsTest, EveryExportWritesNamesWithoutDirectionControls)
{
    // The photo library builds its buttons in the application's theme, as in the program.
    installTheme(*qApp, buildTheme(Brightness::Light));
    MediaItem attachment = file("doc", "file");
    // The attachment's own name and extension are set apart from the path on disk, since the names
    // of exported copies are built from them.
    attachment.name = "doc\u202Egpj.exe";
    attachment.ext = "exe";
    const ReportData data = spoofedBackup(attachment);
    const struct {
        const char *cat;
        QString key;
        QString shown;  // a cell as the screen shows its name
    } cases[] = {
        {"sms", "+33611000000", "Alex Martin (+33611000000)"},
        {"whatsapp", "336@s.whatsapp.net", "Famille Holdout (336@s.whatsapp.net)"},
        {"calls", "", "Evefdp.exe (+33 644)"},
        {"contacts", "", "Zoegnp.scr"},
        {"notes", "", "Listtxt.exe"},
        {"calendar", "", "Meeting"},
        {"safari", "", "Pagelmth.exe"},
        {"photos", "", "IMGGPJ.0001.JPG"},
    };
    // Eight categories in two formats, each on a new screen with a target of its own, so no pass
    // can read the file of another.
    for (const auto &c : cases) {
        for (const char *ext : {".csv", ".pdf"}) {
            SCOPED_TRACE(std::string(c.cat) + ext);
            open(data, c.cat, c.key);
            const QString target = _home.path(QString::fromLatin1(c.cat) + ext);
            _desktop.dialogs.answer = target;
            _snacks->clear();
            if (QString::fromLatin1(ext) == ".csv")
                _screen->exportCsv();
            else
                _screen->exportPdf();
            waitForSnack();
            const QString text = writtenText(target);
            // Both checks are needed. An empty file holds no controls either, so the cleaned name
            // must be found first, with the letters around each control still in place.
            EXPECT_TRUE(text.contains(c.shown)) << text.toStdString();
            EXPECT_EQ(bidiFound(text), QStringList()) << text.toStdString();
        }
    }

    // The copies of a media export, in one folder per conversation, and their names.
    open(data, "sms", "+33611000000");
    const QString out = _home.mkdir("media");
    _desktop.dialogs.answer = out;
    _snacks->clear();
    _screen->exportMedia(true);
    EXPECT_EQ(waitForSnack(), "1 media file exported");
    const QStringList copies = filesUnder(out);
    // The folder and the file name have both lost their controls, and the name that already ends
    // in .exe does not get the extension a second time.
    EXPECT_EQ(copies, QStringList{"Messages - media/Alex Martin/"
                                  "2024-03-01_100005_received_docgpj.exe"});
    EXPECT_EQ(bidiFound(copies.join(u'\n')), QStringList());

    // The suggested names of the thread's image and of one attachment.
    delete _screen;
    open(data, "sms", "+33611000000")->show();
    QCoreApplication::processEvents();
    // Cancelling still records the request with its suggested name, so the names can be checked
    // without writing a file.
    _desktop.dialogs.answer.clear();
    _desktop.dialogs.saveRequests.clear();
    _screen->captureThread();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !_desktop.dialogs.saveRequests.isEmpty(); }, 10000));
    // Row 1 is the message that carries the attachment.
    _screen->saveMedia(1, _screen->state().data->data().sms[1].media[0]);
    ASSERT_EQ(_desktop.dialogs.saveRequests.size(), 2);
    EXPECT_TRUE(_desktop.dialogs.saveRequests[0].suggestedName.startsWith("Conversation Alex Martin"))
        << _desktop.dialogs.saveRequests[0].suggestedName.toStdString();
    for (const SaveRequest &request : _desktop.dialogs.saveRequests)
        EXPECT_EQ(bidiFound(request.suggestedName), QStringList()) << request.suggestedName.toStdString();
}

// The missing file counts as failed and does not keep the other two from being copied.
TEST_F(ReportExportsTest, MediaOfOneConversationGoIntoANewFolderEachTime)
{
    // The copies get the local time of their message, so the zone is fixed for the comparison
    // further down.
    ScopedTimeZone paris("Europe/Paris");
    open(twoConversations({file("a.jpg"), file("b.jpg"), file("gone.jpg", "image", false)},
                          {file("c.jpg")}));
    const QString out = _home.mkdir("out");
    _desktop.dialogs.answer = out;
    _screen->exportMedia(false);
    EXPECT_EQ(waitForSnack(), "2 media files exported · 1 failed");
    const QString root = out + "/Messages - Ana - media";
    // Both photos have the same second, side and kind, so the second one gets " (2)". It is listed
    // first because a space sorts before a dot.
    EXPECT_EQ(filesUnder(root), (QStringList{"2024-03-01_100005_received_photo (2).jpg",
                                             "2024-03-01_100005_received_photo.jpg"}));
    // A copy carries the date of its message, not the time of the export.
    EXPECT_EQ(QFileInfo(root + "/2024-03-01_100005_received_photo.jpg").lastModified(),
              QDateTime(QDate(2024, 3, 1), QTime(10, 0, 5)));
    QPushButton *show = snackButton("Show");
    ASSERT_NE(show, nullptr);
    show->click();
    EXPECT_EQ(_desktop.urls.opened.last(), QUrl::fromLocalFile(root));

    _snacks->clear();
    // The same export into the same place leaves the first folder as it is and takes the next free
    // name.
    _screen->exportMedia(false);
    waitForSnack();
    EXPECT_TRUE(QFileInfo(root + " (2)").isDir());
}

// For all conversations the folder's name has no contact in it. Each conversation gets a subfolder
// instead, so Ana's and Bo's files can have the same name without a number.
TEST_F(ReportExportsTest, AllConversationsGetOneSubfolderEach)
{
    open(twoConversations({file("a.jpg")}, {file("c.jpg")}));
    const QString out = _home.mkdir("out");
    _desktop.dialogs.answer = out;
    _screen->exportMedia(true);
    EXPECT_EQ(waitForSnack(), "2 media files exported");
    EXPECT_EQ(filesUnder(out + "/Messages - media"),
              (QStringList{"Ana/2024-03-01_100005_received_photo.jpg",
                           "Bo/2024-03-01_100005_received_photo.jpg"}));
}

TEST_F(ReportExportsTest, StoppingEndsTheRunBeforeTheNextFile)
{
    QList<MediaItem> ten;
    // Ten files leave seven to copy when the run is told to stop at the third.
    for (int i = 0; i < 10; ++i)
        ten.append(file(QStringLiteral("f%1.jpg").arg(i)));
    open(twoConversations(ten));
    const QString out = _home.mkdir("out");
    _desktop.dialogs.answer = out;
    _screen->exportMedia(false);
    PhotoExportRun *run = _screen->exporter()->mediaRun();
    ASSERT_NE(run, nullptr);
    // Until the run ends, its files are under a name that says so: a run cut short there (the
    // process killed) leaves no folder that looks finished.
    // The name asked for, which the run takes only at its end.
    const QString root = run->root();
    const QString name = QFileInfo(root).fileName();
    ASSERT_EQ(QFileInfo(root).absolutePath(), out);
    QStringList seenWhileRunning;
    // Called as files are done. Each call replaces the listing, so the one kept is from the last
    // progress. Stopping at 3 ends the run before the fourth file, hence the 3 in the message.
    QObject::connect(run, &PhotoExportRun::progressed, run, [&, run](int done, int) {
        seenWhileRunning = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (done == 3)
            run->stop();
    });
    // The dialog is already open here, before the event loop has run again.
    EXPECT_EQ(_modal->depth(), 1);
    EXPECT_EQ(waitForSnack(), "3 media files exported · export stopped");
    EXPECT_EQ(seenWhileRunning, QStringList{name + ".part"});
    // After the end only the final name is left: the folder ending in .part is gone, and no hidden
    // file stays beside it.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{name});
    EXPECT_EQ(filesUnder(root).size(), 3);
    EXPECT_EQ(_modal->depth(), 0);
    EXPECT_NE(snackButton("Show"), nullptr);
}

// A folder of the export's name made while the run goes on is never replaced nor mixed with
// the export: the export takes the next free name.
TEST_F(ReportExportsTest, AMediaExportTakesAFreeNameWhenItEnds)
{
    open(twoConversations({file("a.jpg"), file("b.jpg")}));
    const QString out = _home.mkdir("out");
    _desktop.dialogs.answer = out;
    _screen->exportMedia(false);
    PhotoExportRun *run = _screen->exporter()->mediaRun();
    ASSERT_NE(run, nullptr);
    const QString name = QFileInfo(run->root()).fileName();
    // The name was free when the run set out for it and is taken by the time the run ends, so a
    // check made only at the start would not be enough.
    const QString taken = _home.mkdir("out/" + name);
    _home.write("out/" + name + "/mine.txt", "the user's own");
    EXPECT_EQ(waitForSnack(), "2 media files exported");
    EXPECT_EQ(filesUnder(taken), QStringList{"mine.txt"});
    EXPECT_EQ(filesUnder(out + "/" + name + " (2)").size(), 2);
    // The user's folder and the numbered one are the whole content, with no .part folder left
    // over.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{name, name + " (2)"}));
}

// A run that copied nothing still reports its counts, but without a button, as there is no file to
// show.
TEST_F(ReportExportsTest, ARunWhereEveryCopyFailsOffersNothingToShow)
{
    open(twoConversations({file("x.jpg", "image", false), file("y.jpg", "image", false)}));
    _desktop.dialogs.answer = _home.mkdir("out");
    _screen->exportMedia(false);
    EXPECT_EQ(waitForSnack(), "0 media files exported · 2 failed");
    EXPECT_EQ(snackButton("Show"), nullptr);
}

TEST_F(ReportExportsTest, NoMediaAsksForNoFolder)
{
    open(twoConversations({}));
    _screen->exportMedia(true);
    // Read without waiting: with nothing to copy, the message is there when the call returns and
    // no dialog is asked for.
    EXPECT_EQ(snackText(), "No media to export with the current filters.");
    EXPECT_TRUE(_desktop.dialogs.folderRequests.isEmpty());
}

TEST_F(ReportExportsTest, TheThreadIsSavedAsAPngTwiceItsSize)
{
    open(twoConversations({}));
    QCoreApplication::processEvents();
    // Chosen without an extension; the export adds .png itself.
    const QString chosen = _home.path("shot");
    _desktop.dialogs.answer = chosen;
    _screen->captureThread();
    EXPECT_EQ(waitForSnack(), "Screenshot saved: shot.png");
    ASSERT_EQ(_desktop.dialogs.saveRequests.size(), 1);
    EXPECT_TRUE(_desktop.dialogs.saveRequests[0].suggestedName.startsWith("Conversation Ana"));
    EXPECT_EQ(_desktop.dialogs.saveRequests[0].filter, "PNG image (*.png)");
    QImage image(chosen + ".png");
    ASSERT_FALSE(image.isNull());
    // Twice the thread's size, as high as its whole messages need.
    const ThreadView *thread = _screen->messagesView()->thread();
    EXPECT_EQ(image.width(), thread->width() * 2);
    EXPECT_GT(image.height(), 2 * 60);
    // At most twice the view's height: the image may be lower than the view, since it ends with
    // whole messages.
    EXPECT_LE(image.height(), thread->height() * 2);
    EXPECT_FALSE(thread->captureButton()->isHidden());  // back once the image is taken
    snackButton("Show")->click();
    EXPECT_EQ(_desktop.urls.revealed, QStringList{chosen + ".png"});
}

// A thread whose message of late evening runs over many lines, followed by messages just after
// midnight: the night the clocks go forward in Europe, back in the southern summer's zones.
ReportData acrossMidnight()
{
    // Row 0 is the evening message, row 1 the long one and row 2 the first after midnight; the
    // test finds its list items by these numbers. The later messages run from 00:03 to 00:32,
    // before the clocks change in Paris at 02:00, so each of these times exists there.
    ReportData d;
    d.sms.append(sms("2024-03-30 21:00:00", "+331", "+331", "good evening", "Ana"));
    QStringList lines;
    for (int i = 0; i < 14; ++i)
        lines << QStringLiteral("line %1 of a long message written just before midnight").arg(i);
    d.sms.append(sms("2024-03-30 23:58:00", "+331", "+331", lines.join(u'\n'), "Ana"));
    for (int i = 0; i < 30; ++i)
        d.sms.append(sms(QStringLiteral("2024-03-31 00:%1:00").arg(3 + i, 2, 10, QChar(u'0')),
                         "+331", "+331", QStringLiteral("after midnight %1").arg(i), "Ana"));
    return d;
}

// The suggested name of a thread's image dates the first message the image shows, on the phone's
// local calendar: not the day of a message the top edge cuts, which a capture leaves out.
TEST_F(ReportExportsTest, AThreadImageIsNamedAfterTheDayItsFirstMessageShowsInEveryZone)
{
    for (const char *zone : {"UTC", "Europe/Paris", "America/Los_Angeles", "Pacific/Auckland"}) {
        SCOPED_TRACE(zone);
        const ScopedTimeZone pinned(zone);
        _desktop.dialogs.saveRequests.clear();
        open(acrossMidnight())->show();
        QCoreApplication::processEvents();
        ThreadList *list = _screen->messagesView()->thread()->list();
        // The long message of the 30th sits with its top 80 pixels above the view's edge, the
        // first message of the 31st below it, whole.
        for (int step = 0; step < 20; ++step) {
            // Brings the item into view, then scrolls by what is still missing: with its top at 0
            // the call is scrollByPixels(-80), which moves it up to -80. The position is read
            // again afterwards and the step repeated, at most 20 times, until it is exact.
            list->jumpTo(1);
            QCoreApplication::processEvents();
            const std::optional<QRect> late = list->itemRect(1);
            ASSERT_TRUE(late.has_value());
            list->scrollByPixels(-(late->top() + 80));
            QCoreApplication::processEvents();
            if (list->itemRect(1) && list->itemRect(1)->top() == -80)
                break;
        }
        ASSERT_EQ(list->itemRect(1)->top(), -80);
        // Days are whole numbers in the form year, month, day. The chip still says the 30th here
        // while the image is to be named after the 31st, so the name cannot be taken from the
        // chip.
        ASSERT_EQ(list->stickyDay(), 20240330) << "the chip names the day of the cut message";
        ASSERT_GE(list->itemRect(2)->top(), 0);

        _screen->captureThread();
        ASSERT_EQ(_desktop.dialogs.saveRequests.size(), 1);
        EXPECT_EQ(_desktop.dialogs.saveRequests[0].suggestedName,
                  "Conversation Ana - 2024-03-31.png");

        // Scrolled into the middle of the 31st, the image and its name keep that day.
        list->scrollByPixels(-300);
        QCoreApplication::processEvents();
        ASSERT_EQ(list->stickyDay(), 20240331);
        _screen->captureThread();
        ASSERT_EQ(_desktop.dialogs.saveRequests.size(), 2);
        EXPECT_EQ(_desktop.dialogs.saveRequests[1].suggestedName,
                  "Conversation Ana - 2024-03-31.png");
        // The screen is deleted while this pass's zone is still pinned, so it does not live on
        // into the next zone.
        delete _screen;
        _screen = nullptr;
    }
}

TEST_F(ReportExportsTest, OneAttachmentIsSavedDatedOrTheFailureIsShown)
{
    // The date written to the file is compared in local time, so the zone is pinned.
    ScopedTimeZone paris("Europe/Paris");
    open(twoConversations({file("a.jpg"), file("gone.jpg", "image", false)}));
    const MediaItem present = _screen->state().data->data().sms[1].media[0];
    const QString target = _home.path("kept.jpg");
    _desktop.dialogs.answer = target;
    _screen->saveMedia(1, present);
    EXPECT_EQ(waitForSnack(), "Saved: kept.jpg");
    // A passing confirmation, its Show included: it goes after the usual time.
    EXPECT_TRUE(_snacks->currentIsTimed());
    EXPECT_EQ(_desktop.dialogs.saveRequests[0].suggestedName,
              "2024-03-01_100005_received_photo.jpg");
    EXPECT_EQ(QFileInfo(target).lastModified(), QDateTime(QDate(2024, 3, 1), QTime(10, 0, 5)));
    snackButton("Show")->click();
    EXPECT_EQ(_desktop.urls.revealed, QStringList{target});

    _snacks->clear();
    // Row 2 holds the attachment whose file does not exist, so the copy fails and the message says
    // so.
    _screen->saveMedia(2, _screen->state().data->data().sms[2].media[0]);
    EXPECT_TRUE(waitForSnack().startsWith("Couldn't save: "));
}

// Names and extensions of attachments come from the backup: whatever they hold, each copy lands
// inside the chosen folder under a name made from its date, side and kind.
TEST_F(ReportExportsTest, HostileAttachmentNamesLandInsideTheChosenFolder)
{
    // The start that all saved names share, made from the message's date, its time and its side.
    const QString stem = QStringLiteral("2024-03-01_100005_received_");
    // The name "a" with the extension "../../evil" gives "a.....evil": the slashes go, and the dot
    // before the extension joins the four dots that were in it. A line break inside a name turns
    // into "_", while those at the end of an extension are dropped. A name ending in a slash and
    // an extension of 300 letters both fall back to the plain kind, "file".
    const struct {
        const char *name;
        QString fileName;  // the attachment's own name
        QString ext;
        QString saved;
    } cases[] = {
        {"dot dot", "..", "jpg", stem + "..jpg"},
        {"a folder", "x/", "", stem + "file"},
        {"an extension that climbs", "a", "../../evil", stem + "a.....evil"},
        {"control characters", "b\nc", "jpg\r\n", stem + "b_c.jpg"},
        {"an over-long extension", "d", QString(300, u'e'), stem + "file"},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The number gives each case its own source file and its own folders, so files of an
        // earlier case cannot be counted in a later one.
        MediaItem item = file(QStringLiteral("m%1").arg(++n), "file");
        item.name = c.fileName;
        item.ext = c.ext;
        open(twoConversations({item}));
        const MediaItem shown = _screen->state().data->data().sms[1].media[0];

        const QString out = _home.mkdir(QStringLiteral("out%1").arg(n));
        _desktop.dialogs.answer = out;
        _snacks->clear();
        _screen->exportMedia(false);
        EXPECT_EQ(waitForSnack(), "1 media file exported");
        EXPECT_EQ(filesUnder(out), QStringList{"Messages - Ana - media/" + c.saved});

        // One attachment saved where the dialog says, under the name it suggested.
        const QString single = _home.mkdir(QStringLiteral("single%1").arg(n));
        _desktop.dialogs.saveRequests.clear();
        // The first call is cancelled, only to learn the suggested name. The second accepts that
        // name inside `single`, as a user would who changes nothing in the dialog.
        _desktop.dialogs.answer.clear();
        _screen->saveMedia(1, shown);
        ASSERT_EQ(_desktop.dialogs.saveRequests.size(), 1);
        EXPECT_EQ(_desktop.dialogs.saveRequests[0].suggestedName, c.saved);
        _desktop.dialogs.answer = single + u'/' + _desktop.dialogs.saveRequests[0].suggestedName;
        _snacks->clear();
        _screen->saveMedia(1, shown);
        EXPECT_EQ(waitForSnack(), "Saved: " + c.saved);
        EXPECT_EQ(filesUnder(single), QStringList{c.saved});
    }
    // Nothing was written beside the chosen folders.
    EXPECT_EQ(QDir(_home.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(ReportExportsTest, TheSaveButtonOfAnAttachmentInTheThreadSavesIt)
{
    open(twoConversations({file("b.jpg", "file")}));
    QCoreApplication::processEvents();
    const QString target = _home.path("saved.jpg");
    _desktop.dialogs.answer = target;
    ThreadList *list = _screen->messagesView()->thread()->list();
    BubbleMedia *media = list->mediaOf(1);
    ASSERT_NE(media, nullptr);
    // value(0) gives null for an empty list and the cast gives null for another kind of widget, so
    // the check below covers both. The attachment was made with the kind "file" to get this tile.
    auto *tile = qobject_cast<FileTile *>(media->blockWidgets().value(0));
    ASSERT_NE(tile, nullptr);
    tile->saveButton()->click();
    EXPECT_EQ(waitForSnack(), "Saved: saved.jpg");
    EXPECT_EQ(_desktop.dialogs.saveRequests[0].suggestedName, "2024-03-01_100005_received_file.jpg");
    QFile copy(target);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // file() wrote the name as the content, so this shows that the right file was copied.
    EXPECT_EQ(copy.readAll(), "b.jpg");
}

// Starts every export in turn with an empty answer. The CSV, the PDF, the thread's image and the
// attachment ask for a file, which makes 4 requests; the two media exports ask for a folder.
TEST_F(ReportExportsTest, CancellingAnyDialogWritesNothingAndSaysNothing)
{
    open(twoConversations({file("a.jpg")}));
    const QString out = _home.mkdir("out");
    _desktop.dialogs.answer.clear();
    _screen->exportCsv();
    _screen->exportPdf();
    _screen->exportMedia(false);
    _screen->exportMedia(true);
    _screen->captureThread();
    _screen->saveMedia(1, _screen->state().data->data().sms[1].media[0]);
    // Time for a late message or file to turn up before the checks that nothing did.
    QTest::qWait(50);
    EXPECT_EQ(_desktop.dialogs.saveRequests.size(), 4);
    EXPECT_EQ(_desktop.dialogs.folderRequests.size(), 2);
    EXPECT_EQ(_screen->exporter()->mediaRun(), nullptr);
    EXPECT_TRUE(QDir(out).isEmpty());
    const QStringList all = filesUnder(_home.path());
    // The only file in the whole home is the attachment that the test itself put into the backup.
    EXPECT_EQ(all, QStringList{"backup/a.jpg"}) << all.join(' ').toStdString();
    EXPECT_EQ(_snacks->current(), nullptr);
}

}  // namespace
