/*
 * Checks the photo library from its plain rules up to its widgets: filtering, counting, month
 * grouping and copy names first, then the toolbar, exports, viewer and scrolling grid, and last
 * the tile arithmetic. Rows refer to photos by index into one shared list, so selections, filters
 * and exports are compared as sets or lists of those indexes. The widget tests write real files in
 * a temporary folder, use fake dialogs and a fake desktop that record what is asked of them, and
 * set the dialog's answer before the click. Exports and content checks finish later, so tests poll
 * for the notice or the answer before looking at the outcome.
 */
#include "screens/report/report_rows.h"

#include "screens/report/report_filters.h"
#include "services/media/media_files.h"
#include "support/fake_desktop.h"
#include "support/temp_home.h"
#include "theme.h"
#include "widgets/overlays/modal_host.h"
#include "widgets/overlays/snack_bar_host.h"
#include "widgets/photo_library/photo_export.h"
#include "widgets/photo_library/photo_grid.h"
#include "widgets/photo_library/photo_library.h"
#include "widgets/photo_library/photo_rules.h"
#include "widgets/photo_library/photo_viewer.h"
#include "widgets/ui/ui_panels.h"
#include "widgets/ui/ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace lumaret {
namespace {

// The extension field is "jpg" whatever the filename says, so a test whose outcome depends on the
// kind of file has to set `ext` on the returned row. An empty `path` stands for a photo that is
// not in the backup.
PhotoRow photo(const QString &when, const QString &filename, const QString &path,
               const QString &type = stored::photo, const QString &favorite = {},
               const QString &geo = {})
{
    return PhotoRow{test::stamp(when), filename, path, QStringLiteral("jpg"), type,
                    QStringLiteral("4032×3024"), favorite, geo};
}

// The index's photo list, sharing the index's life, as the report hands it over.
std::shared_ptr<const QList<PhotoRow>> photosOf(const std::shared_ptr<const ReportIndex> &index)
{
    // The aliasing constructor of shared_ptr: the result points at the photos inside the index but
    // counts as an owner of the whole index. The list is not copied, and it stays valid even after
    // the caller drops its own pointer to the index.
    return {index, &index->data().photos};
}

// The first bytes of a JPEG file.
const QByteArray kJpegHead("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);

// The identity selection, 0 to size - 1, meaning "show everything in list order"; an empty list
// gives an empty selection.
QList<qint32> allRows(const QList<PhotoRow> &rows)
{
    QList<qint32> indexes;
    for (qint32 i = 0; i < rows.size(); ++i)
        indexes.append(i);
    return indexes;
}

// Tests of functions that need no window. Only the language is set up, since the expected labels
// are written out in English.
class PhotoRulesTest : public ::testing::Test {
protected:
    void SetUp() override { l10n::setTr(*english); }
    void TearDown() override { l10n::setTr(*french); }
    std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QStringLiteral("en"));
    std::unique_ptr<AppLocalizations> french = lookupAppLocalizations(QStringLiteral("fr"));
};

TEST_F(PhotoRulesTest, FiltersCountsAndMonthGroups)
{
    // Each row brings one special case: row 1 is the sole video and the sole favourite, row 2 has
    // no file, row 3 has an empty type and goes back to March after February, and row 4 has no
    // date.
    const QList<PhotoRow> rows{
        photo("2024-03-20 10:00:00", "a.jpg", "/p/a"),
        photo("2024-03-02 10:00:00", "b.mov", "/p/b", stored::video, "★"),
        photo("2024-02-10 10:00:00", "c.jpg", ""),
        photo("2024-03-01 09:00:00", "d.png", "/p/d", QString()),  // another month again
        photo("", "e.jpg", "/p/e"),
    };
    const QList<qint32> everything = allRows(rows);
    struct Case {
        PhotoFilter filter;
        QList<qint32> shown;
    };
    // Row 3, with its empty type, comes back under Photo, so that filter takes whatever is not a
    // video. Row 2 is kept too: a missing file does not hide a photo.
    for (const Case &c : {Case{PhotoFilter::All, {0, 1, 2, 3, 4}}, Case{PhotoFilter::Photo, {0, 2, 3, 4}},
                          Case{PhotoFilter::Video, {1}}, Case{PhotoFilter::Fav, {1}}}) {
        EXPECT_EQ(filteredPhotos(rows, everything, c.filter), c.shown) << int(c.filter);
    }
    const PhotoCounts counts = countPhotos(rows, everything);
    EXPECT_EQ(counts.all, 5);
    EXPECT_EQ(counts.videos, 1);
    EXPECT_EQ(counts.photos(), 4);

    // Groups are runs of neighbouring rows, not one group per month: rows 0 and 1 give March, 2
    // February, 3 March again and 4 the unknown date. That makes four groups out of three distinct
    // labels, and the order of the rows is never changed.
    const QList<PhotoMonth> months = photoMonths(rows, everything);
    ASSERT_EQ(months.size(), 4);
    EXPECT_EQ(months[0].label, "March 2024");
    EXPECT_EQ(months[0].rows, (QList<qint32>{0, 1}));
    EXPECT_EQ(months[1].label, "February 2024");
    EXPECT_EQ(months[2].label, "March 2024");  // a second group with the same label
    EXPECT_EQ(months[3].label, "Unknown date");
    EXPECT_EQ(photoMonthHeading(months[0]), "March 2024 · 2");
    // The label is text stored in the group when it is made, so the groups are built anew after
    // the language changes. With row 0 alone the count in the heading drops from 2 to 1.
    l10n::setTr(*french);
    EXPECT_EQ(photoMonthHeading(photoMonths(rows, {0}).first()), "Mars 2024 · 1");
}

TEST_F(PhotoRulesTest, ExportNamesFoldersAndPlaces)
{
    // One object serves a whole export and remembers the names it gave, so the order of these
    // calls matters.
    PhotoExportNames names;
    EXPECT_EQ(names.take("IMG_1.JPG"), "IMG_1.JPG");
    // Names are compared without regard to case, because on some file systems the second copy
    // would overwrite the first. The number goes before the extension and the photo keeps its own
    // case: "img_1.jpg" meets "IMG_1.JPG" and becomes (2), and the next one finds both taken and
    // becomes (3).
    EXPECT_EQ(names.take("img_1.jpg"), "img_1 (2).jpg");
    EXPECT_EQ(names.take("IMG_1.jpg"), "IMG_1 (3).jpg");
    // A copy is never a hidden file.
    EXPECT_EQ(names.take(".hidden"), "hidden");
    // The leading dot goes before the comparison: "HIDDEN" then collides with the "hidden" given
    // just above.
    EXPECT_EQ(names.take(".HIDDEN"), "HIDDEN (2)");
    // Only the last part of a path is used, so a name can't create folders inside the export.
    EXPECT_EQ(names.take("DCIM/100APPLE/IMG_2.HEIC"), "IMG_2.HEIC");

    // The literal holds two backslashes in a row, and they give a single dash, as the one slash
    // does. The colon becomes a dash as well and the blank after it stays.
    EXPECT_EQ(photoExportFolderName("Anna's iPhone: a/b\\\\c"), "Photos - Anna's iPhone- a-b-c");
    test::TempDir parent;
    const QString name = QStringLiteral("Photos - X");
    EXPECT_EQ(freePhotoExportFolder(parent.path(), name), parent.path() + "/Photos - X");
    QDir().mkpath(parent.path() + "/Photos - X");
    QDir().mkpath(parent.path() + "/Photos - X (2)");
    // With the plain name and (2) both taken, the search goes on to the first free number, 3.
    EXPECT_EQ(freePhotoExportFolder(parent.path(), name), parent.path() + "/Photos - X (3)");

    // The blank after the comma in the stored coordinates must not reach the address.
    EXPECT_EQ(photoPlaceUrl(QUrl("https://maps.example/"), "48.85837, 2.29448").toString(),
              "https://maps.example/?ll=48.85837,2.29448&q=Photo");
}

// A photo library in a window with the dialog and snack-bar hosts, over files in a temporary
// folder that stand for a plain backup's.
class PhotoLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The theme, the language and the media setup are shared by the whole process, so they are
        // in place before the widgets that use them are built.
        installTheme(*qApp, buildTheme(Brightness::Light));
        l10n::setTr(*english);
        MediaSetup media;
        media.dir = home.path(QStringLiteral("media"));
        // No program exists at this path, so no test depends on a converter installed on the
        // machine. The test that needs pictures configures a script of its own.
        media.convert = QStringLiteral("/nonexistent/convert");
        MediaFiles::configure(media);
        window.resize(900, 700);
        modal = new ModalHost(&window);
        snacks = new SnackBarHost(&window);
        PhotoLibrary::Setup setup;
        setup.deviceName = QStringLiteral("Anna's iPhone");
        // The library gets pointers into `desktop`: a test sets `dialogs.answer` before a click
        // and reads the recorded requests and opened addresses afterwards.
        setup.dialogs = &desktop.dialogs;
        setup.urls = &desktop.urls;
        setup.mapService = QUrl(QStringLiteral("https://maps.example/"));
        library = new PhotoLibrary(setup, &window);
        library->setGeometry(0, 0, 900, 700);
        window.show();
    }
    void TearDown() override
    {
        // The media setup outlives the fixture, so it is emptied here rather than left pointing at
        // this test's temporary folder.
        MediaFiles::configure({});
        l10n::setTr(*french);
    }

    // Writes a file of the pretend backup and gives the path to put in a row. The default bytes do
    // not begin like a JPEG, so tests about "Open" pass `kJpegHead` instead.
    QString file(const QString &name, const QByteArray &bytes = "jpeg bytes")
    {
        return home.write(QStringLiteral("backup/") + name, bytes);
    }

    // Replaces the library's rows with these, all of them selected for display in the order given.
    // The index is kept in the fixture so that a test can later call `setRows` on the same photos
    // with another selection.
    void show(QList<PhotoRow> rows)
    {
        ReportData data;
        data.photos = std::move(rows);
        index = test::indexOf(std::move(data));
        library->setRows(photosOf(index), allRows(index->data().photos));
    }

    // Empty while no notice is shown, which is what the tests poll to learn that an export has
    // ended. A test that exports twice must clear the notices in between, or the wait ends at once
    // on the old text.
    QString snackText() const { return test::shownSnackText(*snacks); }

    std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QStringLiteral("en"));
    std::unique_ptr<AppLocalizations> french = lookupAppLocalizations(QStringLiteral("fr"));
    // Members are destroyed in reverse order: the window goes first, taking the hosts and the
    // library it owns as children, while the fake desktop and the temporary folder they refer to
    // still exist.
    test::TempDir home;
    test::FakeDesktop desktop;
    QWidget window;
    ModalHost *modal = nullptr;
    SnackBarHost *snacks = nullptr;
    PhotoLibrary *library = nullptr;
    std::shared_ptr<const ReportIndex> index;
};

TEST_F(PhotoLibraryTest, ToolbarFollowsTheFilterAndTheSelection)
{
    // Two rows with files and one without, and no favourite: enough for the missing notice, a
    // one-item filter and an empty one.
    show({photo("2024-03-20 10:00:00", "a.jpg", file("aa")),
          photo("2024-03-02 10:00:00", "b.mov", file("bb"), stored::video),
          photo("2024-02-10 10:00:00", "c.jpg", "")});
    EXPECT_EQ(library->chips()->chip("all")->text(), "All 3");
    EXPECT_EQ(library->chips()->chip("video")->text(), "Videos 1");
    EXPECT_TRUE(library->exportButton()->text().contains("Export all"));
    ASSERT_NE(library->missingNotice(), nullptr);

    library->chips()->chip("video")->click();
    EXPECT_EQ(library->shown(), QList<qint32>{1});
    EXPECT_EQ(library->chips()->chip("all")->text(), "All 3");  // counts over all rows
    EXPECT_EQ(library->exportButton()->text(), "Export 1 item");
    // The notice is about the rows shown: the only missing item is a photo, so it goes away under
    // Videos.
    EXPECT_EQ(library->missingNotice(), nullptr);

    library->chips()->chip("fav")->click();
    // `isVisibleTo` asks whether the label would show if the library did, so the answer does not
    // hang on the window's own state.
    EXPECT_TRUE(library->emptyLabel()->isVisibleTo(library));
    EXPECT_FALSE(library->selectButton()->isEnabled());
    EXPECT_FALSE(library->exportButton()->isEnabled());

    library->chips()->chip("all")->click();
    library->selectButton()->click();
    EXPECT_TRUE(library->selecting());
    library->selectAllButton()->click();
    EXPECT_EQ(library->selected(), (QSet<qint32>{0, 1}));  // never the missing one
    EXPECT_EQ(library->exportSelectedButton()->text(), "Export (2)");
    // The selection survives new rows from the report.
    library->setRows(photosOf(index), {0});
    // Row 1 is no longer among the rows shown, yet it stays selected: new rows must not silently
    // undo the user's choice. Only leaving the selection mode empties it.
    EXPECT_EQ(library->selected(), (QSet<qint32>{0, 1}));
    library->cancelButton()->click();
    EXPECT_FALSE(library->selecting());
    EXPECT_TRUE(library->selected().isEmpty());
}

TEST_F(PhotoLibraryTest, AFolderExportCountsCopiedAbsentAndFailedFilesAndKeepsNamesApart)
{
    const QString target = home.mkdir(QStringLiteral("out"));
    // The folder the export would create already exists, so the export has to go to "(2)" instead
    // of mixing its files with the old ones.
    QDir().mkpath(target + "/Photos - Anna's iPhone");
    // One row for each outcome: 0 and 1 have files whose names differ only in case, 2 and 3 have
    // no path and count as not in the backup, and 4 has a path where no file exists and counts as
    // failed. Hence 2, 2 and 1 in the notice.
    show({photo("2024-03-20 10:00:00", "IMG_1.JPG", file("aa", "first")),
          photo("2024-03-19 10:00:00", "img_1.jpg", file("bb", "second")),
          photo("2024-03-18 10:00:00", "c.jpg", ""),
          photo("2024-03-17 10:00:00", "d.jpg", ""),
          photo("2024-03-16 10:00:00", "e.jpg", home.path("backup/gone"))});
    desktop.dialogs.answer = target;
    library->exportButton()->click();
    // The copy is still running when the click returns, so nothing on disk can be checked before
    // the notice appears.
    ASSERT_NE(library->exportRun(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText().isEmpty(); }, 10000));
    EXPECT_EQ(snackText(), "2 files exported · 2 not in the backup · 1 failed");
    const QString root = target + "/Photos - Anna's iPhone (2)";
    QPushButton *show = nullptr;
    for (QPushButton *button : snacks->current()->findChildren<QPushButton *>()) {
        if (button->text() == "Show")
            show = button;
    }
    ASSERT_NE(show, nullptr);
    show->click();
    EXPECT_EQ(desktop.urls.opened.last(), QUrl::fromLocalFile(root));

    QFile first(root + "/IMG_1.JPG");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
    // The content is compared too: two files of the right names would not show that each holds its
    // own photo.
    QFile second(root + "/img_1 (2).jpg");
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), "second");
    // The copy carries the photo's date rather than the time of the export, so that file managers
    // sort it properly.
    EXPECT_EQ(QFileInfo(second).lastModified(), QDateTime(QDate(2024, 3, 19), QTime(10, 0)));
    EXPECT_EQ(QDir(root).entryList(QDir::Files).size(), 2);  // no temporary file left

    // An export of only missing items opens no dialog.
    desktop.dialogs.folderRequests.clear();
    // Both records are emptied first, otherwise the earlier export's folder request and notice
    // would be taken for this one's. The notice is read without waiting, since no copy is started.
    snacks->clear();
    library->exportRows({2, 3});
    EXPECT_TRUE(desktop.dialogs.folderRequests.isEmpty());
    EXPECT_EQ(snackText(), "None of these items are in the backup.");
}

TEST_F(PhotoLibraryTest, TheViewerMovesWithinItsItemsAndShowsWhatEachItemHas)
{
    // The file exists, so what sets this item apart is its extension alone, set after `photo` has
    // filled in "jpg".
    PhotoRow page = photo("2024-03-18 10:00:00", "c.html", file("cc"));
    page.ext = QStringLiteral("html");
    show({photo("2024-03-20 10:00:00", "a.jpg", file("aa", kJpegHead), stored::photo, {},
                "48.85837, 2.29448"),
          photo("2024-03-19 10:00:00", "b.jpg", ""), page});
    PhotoViewer *viewer = library->open(library->shown(), 0);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->title()->text(), "a.jpg");
    EXPECT_TRUE(viewer->info()->text().endsWith("4032×3024 · 1 / 3")) << viewer->info()->text().toStdString();
    EXPECT_TRUE(viewer->placeButton()->isVisibleTo(viewer));
    // "Open" appears only once the file's first bytes have been checked, which happens after the
    // viewer is shown; hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return viewer->openButton()->isVisibleTo(viewer); }, 5000));
    EXPECT_TRUE(viewer->saveButton()->isVisibleTo(viewer));
    QTest::keyClick(viewer, Qt::Key_Left);
    // The ends do not wrap round: Left on the first item stays at 0, and further down Right on the
    // last stays at 2.
    EXPECT_EQ(viewer->index(), 0);
    viewer->placeButton()->click();
    EXPECT_EQ(desktop.urls.opened.last().toString(), "https://maps.example/?ll=48.85837,2.29448&q=Photo");

    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->index(), 1);
    // An item without a file still has its place in the sequence, but with no picture, place or
    // file there is nothing for the three buttons to act on.
    EXPECT_EQ(viewer->shown(), PhotoViewer::Shown::Missing);
    EXPECT_FALSE(viewer->placeButton()->isVisibleTo(viewer));
    EXPECT_FALSE(viewer->openButton()->isVisibleTo(viewer));
    EXPECT_FALSE(viewer->saveButton()->isVisibleTo(viewer));
    // A page is never handed to the desktop: it can only be saved.
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->index(), 2);
    EXPECT_FALSE(viewer->openButton()->isVisibleTo(viewer));
    EXPECT_TRUE(viewer->saveButton()->isVisibleTo(viewer));
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->index(), 2);
    QTest::keyClick(viewer, Qt::Key_Left);

    // A drawable picture is shown as it is.
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(modal->depth(), 1);
    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_EQ(modal->depth(), 0);
}

// The viewer promises "Open" only for a file the desktop will be handed: one whose first bytes
// are of the kind its extension names. Anything else has only Save, as in the thread.
TEST_F(PhotoLibraryTest, TheViewerOffersOpenOnlyWhenTheContentIsOfItsKind)
{
    // The file is written under the bare name, so "real.jpg" lives at a path ending in "real": the
    // expected kind comes from the row, not from the path.
    const auto item = [this](const char *name, const QString &ext, const QByteArray &bytes,
                             const QString &type = stored::photo) {
        PhotoRow row = photo("2024-03-20 10:00:00", QString::fromLatin1(name) + u'.' + ext,
                             file(QString::fromLatin1(name), bytes), type);
        row.ext = ext;
        return row;
    };
    // The video's bytes are given with their length, 4 + 8 = 12, because they begin with zeros and
    // would otherwise read as an empty string. Its literal is in two pieces because the "f" of
    // "ftyp" would otherwise be taken as part of the hexadecimal escape before it.
    const struct {
        const char *name;
        PhotoRow row;
        bool opens;
    } cases[] = {
        {"a JPEG", item("real", "jpg", kJpegHead), true},
        {"a web page named as a picture", item("page", "jpg", "<html><script>x()</script>"), false},
        {"a video", item("movie", "mov", QByteArray("\0\0\0\x14" "ftypqt  ", 12), stored::video), true},
        {"a program named as a video", item("prog", "mp4", "MZ\x90\0", stored::video), false},
        {"a file gone from the backup",
         [&] {
             // Written and then removed: the row keeps a path that is not empty, unlike a photo
             // that was never in the backup.
             PhotoRow row = item("gone", "jpg", kJpegHead);
             QFile::remove(row.path);
             return row;
         }(),
         false},
    };
    QList<PhotoRow> rows;
    for (const auto &c : cases)
        rows.append(c.row);
    show(rows);
    // Waits until the answer for this path is known, whether yes or no. It is asked by path, so it
    // also works for an item the viewer has already left.
    const auto answered = [](const PhotoRow &row) {
        return QTest::qWaitFor([&] { return MediaFiles::knownOpenable(row.path).has_value(); }, 5000);
    };

    // Moving on before the first item's answer arrives: that answer is not the next item's.
    PhotoViewer *viewer = library->open(library->shown(), 0);
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->openButton()->isVisibleTo(viewer)) << "nothing is promised before the check";
    // Leaves the JPEG, whose answer is yes, for the web page, whose answer is no. If the late yes
    // were applied to whatever item is on screen, "Open" would show on the page.
    viewer->go(1);
    ASSERT_TRUE(answered(cases[0].row) && answered(cases[1].row));
    // A known answer may still be queued for the viewer, so pending events are delivered before
    // the button is looked at.
    QCoreApplication::processEvents();
    EXPECT_FALSE(viewer->openButton()->isVisibleTo(viewer));
    viewer->go(-1);

    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        // `go` takes a step, not a position: from item 0 to item 1 the step is 1 - 0 = 1, and the
        // first turn asks for a step of 0.
        viewer->go(int(i) - viewer->index());
        ASSERT_EQ(viewer->index(), i);
        ASSERT_TRUE(answered(cases[i].row));
        QCoreApplication::processEvents();
        EXPECT_EQ(viewer->openButton()->isVisibleTo(viewer), cases[i].opens);
        // "Save" depends on the row having a path, not on the check, so even the file that is gone
        // offers it.
        EXPECT_TRUE(viewer->saveButton()->isVisibleTo(viewer));
        // Playing a video also hands the file over, so the play button follows the same answer as
        // "Open".
        if (isVideoPhoto(cases[i].row)) {
            EXPECT_EQ(viewer->playButton()->isVisibleTo(viewer), cases[i].opens);
        }
    }
}

TEST_F(PhotoLibraryTest, SavingOneItemCopiesItDatedAndSaysSo)
{
    show({photo("2024-03-20 10:00:00", "a.jpg", file("aa", "picture"))});
    const QString chosen = home.path(QStringLiteral("saved.jpg"));
    desktop.dialogs.answer = chosen;
    // With `true` the single item goes through the save dialog, which asks for a file, instead of
    // the folder dialog.
    library->exportRows({0}, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText().isEmpty(); }, 10000));
    EXPECT_EQ(snackText(), "Saved: saved.jpg");
    EXPECT_EQ(desktop.dialogs.saveRequests.first().suggestedName, "a.jpg");
    EXPECT_EQ(QFileInfo(chosen).lastModified(), QDateTime(QDate(2024, 3, 20), QTime(10, 0)));
}

// Saved from the full-window viewer, the notice shows on top of the viewer, where the user is,
// with the way to the file.
TEST_F(PhotoLibraryTest, SavingFromTheViewerSaysSoAboveTheViewer)
{
    show({photo("2024-03-20 10:00:00", "a.jpg", file("aa", "picture"))});
    PhotoViewer *viewer = library->open(library->shown(), 0);
    ASSERT_NE(viewer, nullptr);
    const QString chosen = home.path(QStringLiteral("from-viewer.jpg"));
    desktop.dialogs.answer = chosen;
    viewer->saveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText().isEmpty(); }, 10000));
    EXPECT_EQ(snackText(), "Saved: from-viewer.jpg");
    EXPECT_TRUE(modal->isVisible() && modal->depth() == 1) << "the viewer stays open";
    QWidget *bar = snacks->current();
    ASSERT_NE(bar, nullptr);
    // What the window shows at the notice's middle is the notice, not the viewer under it.
    const QPoint middle = bar->geometry().center();
    // `childAt` gives the deepest widget at the point, which may be a label or button inside the
    // notice; a descendant of the bar therefore counts as the bar.
    QWidget *top = window.childAt(middle);
    EXPECT_TRUE(top == bar || bar->isAncestorOf(top))
        << (top ? qPrintable(top->metaObject()->className()) : "nothing");
    QPushButton *showButton = nullptr;
    for (QPushButton *button : bar->findChildren<QPushButton *>()) {
        if (button->text() == "Show")
            showButton = button;
    }
    ASSERT_NE(showButton, nullptr);
    showButton->click();
    // A single saved file is revealed in its folder, while the folder of a larger export is opened
    // itself.
    EXPECT_EQ(desktop.urls.revealed, QStringList{chosen});
}

// A photo's name comes from the backup: whatever it holds, the copy lands inside the chosen
// folder, under its own name when it can be one and a generated one otherwise.
TEST_F(PhotoLibraryTest, HostilePhotoNamesLandInsideTheChosenFolder)
{
    // The first four leave nothing usable after the last slash and get the generated name, without
    // an extension. The over-long one, 300 letters, loses its name but keeps ".heic". The last two
    // keep their own name once the control characters or the folders are taken off.
    const struct {
        const char *name;
        QString fileName;
        QString saved;
    } cases[] = {
        {"dot dot", "..", "photo"},
        {"dot", ".", "photo"},
        {"a folder", "x/", "photo"},
        {"empty", "", "photo"},
        {"over-long", QString(300, u'a') + ".heic", "photo.heic"},
        {"control characters", "IMG\n_1\x7F.jpg", "IMG_1.jpg"},
        {"a path", "../../DCIM/IMG_2.jpg", "IMG_2.jpg"},
    };
    // Numbers the source file and both target folders, so each case starts in empty folders and no
    // "(2)" from an earlier case can blur the result.
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        show({photo("2024-03-20 10:00:00", c.fileName, file(QStringLiteral("p%1").arg(++n)))});
        const QString out = home.mkdir(QStringLiteral("out%1").arg(n));
        desktop.dialogs.answer = out;
        // The notice of the case before would otherwise end the wait below before this export has
        // run.
        snacks->clear();
        library->exportButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText().isEmpty(); }, 10000));
        EXPECT_EQ(snackText(), "1 file exported");
        const QString root = out + "/Photos - Anna's iPhone";
        // Hidden entries are listed too, so a copy that landed beside the export folder, or under
        // a dotted name, would show up here.
        EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"Photos - Anna's iPhone"});
        EXPECT_EQ(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{c.saved});

        // One photo saved where the dialog says, under the name it suggested.
        const QString single = home.mkdir(QStringLiteral("single%1").arg(n));
        desktop.dialogs.saveRequests.clear();
        // With an empty answer the dialog acts as cancelled: the first call only records the
        // suggested name, from which the answer for the second, real call is made.
        desktop.dialogs.answer.clear();
        library->exportRows({0}, true);
        ASSERT_EQ(desktop.dialogs.saveRequests.size(), 1);
        EXPECT_EQ(desktop.dialogs.saveRequests[0].suggestedName, c.saved);
        desktop.dialogs.answer = single + u'/' + desktop.dialogs.saveRequests[0].suggestedName;
        snacks->clear();
        library->exportRows({0}, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !snackText().isEmpty(); }, 10000));
        EXPECT_EQ(snackText(), "Saved: " + c.saved);
        EXPECT_EQ(QDir(single).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{c.saved});
    }
    // Everything the test creates sits in subfolders, so a file directly in the temporary folder
    // would be one that climbed out through "..".
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// More pictures than the grid keeps decoded, scrolled through screen by screen and back: the
// pictures of the first screen, dropped on the way, are shown again when it comes back.
TEST_F(PhotoLibraryTest, PicturesDroppedOnTheWayShowAgainWhenScrolledBackTo)
{
    // A converter that writes one small picture whatever it is asked, into its last argument.
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString thumb = home.path(QStringLiteral("thumb.png"));
    ASSERT_TRUE(picture.save(thumb, "PNG"));
    // The loop leaves the last argument in `last`, and `${last#jpeg:}` takes off the format prefix
    // to get the plain output path, to which the small picture is copied.
    const QString tool = home.write(
        QStringLiteral("convert"),
        QStringLiteral("#!/bin/sh\nfor last; do :; done\ncp '%1' \"${last#jpeg:}\"\n").arg(thumb).toUtf8());
    // Without the execute permission the script could not be started as a converter.
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    MediaSetup media;
    media.dir = home.path(QStringLiteral("media"));
    media.convert = tool;
    MediaFiles::configure(media);

    QList<PhotoRow> rows;
    for (int i = 0; i < 240; ++i)
        rows.append(photo(QStringLiteral("2024-03-01 10:00:00"), QStringLiteral("p%1.jpg").arg(i),
                          file(QStringLiteral("p%1").arg(i))));
    show(rows);
    PhotoGrid *grid = library->grid();
    // If the grid could keep all 240 pictures, nothing would be dropped and the rest would prove
    // nothing.
    ASSERT_LT(grid->picturesKept(), 240);
    // Probes the view at points half a tile apart, closer than a tile is wide, so a tile entirely
    // in view can't fall between them. Points on gaps and headings give a negative row and are
    // skipped; a thin slice of a tile at an edge may be missed.
    const auto tilesInView = [grid] {
        QSet<qint32> rows;
        const int step = int(grid->layout().tile / 2);
        for (int y = 0; y < grid->viewport()->height(); y += step) {
            for (int x = 0; x < grid->viewport()->width(); x += step) {
                if (const qint32 row = grid->rowAt(QPoint(x, y)); row >= 0)
                    rows.insert(row);
            }
        }
        return rows;
    };
    const auto shownWhole = [grid, &tilesInView] {
        const QSet<qint32> rows = tilesInView();
        // `all_of` is true for an empty set, so a view where no tile was found must be refused
        // first.
        return !rows.isEmpty() && std::all_of(rows.begin(), rows.end(),
                                              [grid](qint32 r) { return grid->hasPicture(r); });
    };
    QScrollBar *bar = grid->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const QSet<qint32> firstScreen = tilesInView();
    // Moves one page at a time, with the last step cut to the maximum. The exit is tested after
    // the wait, so the bottom screen is checked too and the loop can't repeat it forever.
    for (int at = 0;; at = qMin(bar->maximum(), at + bar->pageStep())) {
        bar->setValue(at);
        ASSERT_TRUE(QTest::qWaitFor(shownWhole, 10000)) << "at " << at;
        if (at == bar->maximum())
            break;
    }
    // Shows that the return to the top really has to load the pictures again, rather than find
    // them still kept.
    EXPECT_TRUE(std::none_of(firstScreen.begin(), firstScreen.end(),
                             [grid](qint32 r) { return grid->hasPicture(r); }));  // dropped on the way
    bar->setValue(0);
    EXPECT_TRUE(QTest::qWaitFor(shownWhole, 10000));
}

TEST(PhotoGridLayout, TilesFitTheWidthAtMost150Wide)
{
    const QList<PhotoMonth> months{{QStringLiteral("March 2024"), {0, 1, 2, 3, 4, 5, 6}},
                                   {QStringLiteral("February 2024"), {7}}};
    // The side margins take 2 × 16 = 32 of the 632. Three columns would give tiles of (600 - 2 ×
    // 4) / 3, about 197 and over 150, so there are four: (600 - 3 × 4) / 4 = 147.
    const PhotoGridLayout layout = PhotoGridLayout::make(months, 632);  // 600 inside
    EXPECT_EQ(layout.columns, 4);
    EXPECT_NEAR(layout.tile, 147, 0.01);
    // Seven tiles in four columns need two lines.
    EXPECT_EQ(layout.blocks[0].lines, 2);
    // Each line takes a tile and its gap, 147 + 4 = 151, so the next month starts 302 below the
    // first month's tiles. Rounding up keeps it from overlapping them when the tile size is not
    // whole.
    EXPECT_EQ(layout.blocks[1].top, layout.blocks[0].tilesTop + int(std::ceil(2 * (147 + 4.0))));
    // Tile 5 is in the second column of the second line (5 = 1 × 4 + 1), so it is one step of 151
    // right of the margin and one step down.
    EXPECT_EQ(layout.tileRect(0, 5).topLeft(), QPointF(16 + 151, layout.blocks[0].tilesTop + 151));
}

}  // namespace
}  // namespace lumaret
