/*
 * Builds small backup folders on disk and checks what the library reader reports about them: which
 * folders are listed and in what order, the name, version and date shown, whether a backup is
 * encrypted, and how large it is. Each test fills its own temporary folder through the fixture or
 * with raw bytes, then calls the listing or one of the single-folder readers beneath it. Listing
 * tests put their backups below "backup/", because the listing takes the parent of that folder,
 * while the single-folder readers take the backup's own path. Much of the input is deliberately
 * damaged, and the expected result is then a fallback value, not an error.
 */
#include "services/backup/backup_service.h"
#include "services/base/fs_error.h"
#include "support/fixture_backup.h"
#include "support/plist_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A plain backup with a catalogue and one stored file.
FixtureBackup makeBackup(const QString &dir, const QString &name = "Alex's iPhone",
                         const QString &date = "2024-05-01T10:00:00Z")
{
    FixtureBackup b(dir);
    b.writeInfo(name, "17.4", date);
    b.writeManifestPlist(false);
    b.addFile("HomeDomain", "Library/SMS/sms.db", QByteArray(100, 'a'));
    b.writeManifestDb();
    return b;
}

// Creates or overwrites a file; the parent folder must already exist, since QFile makes none. The
// ASSERT leaves only this helper, so after a failed open the calling test is marked failed but
// still runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(BackupLibrary, NoBackupFolderAndStrayEntries)
{
    TempDir out;
    // A library without a "backup" folder gives an empty list, not an error.
    EXPECT_TRUE(listBackups(out.path()).isEmpty());

    // The inner folder matters: the listing also looks for backups below the top entry, and must
    // find nothing here either.
    out.mkdir("backup/not-a-backup/empty");
    writeFile(out.path("backup/loose-file"), "x");
    EXPECT_TRUE(listBackups(out.path()).isEmpty());
}

TEST(BackupLibrary, FindsTheThreeFolderLayouts)
{
    TempDir out;
    // The dates rise from AAA to CCC, so the expected newest-first order is the reverse of the
    // name order and cannot come from sorting by folder name.
    makeBackup(out.path("backup/AAA"), "Direct", "2024-01-01T00:00:00Z");
    makeBackup(out.path("backup/BBB/inner"), "Nested", "2024-01-02T00:00:00Z");
    makeBackup(out.path("backup/CCC/M/M"), "Doubled", "2024-01-03T00:00:00Z");

    const auto list = listBackups(out.path());
    ASSERT_EQ(list.size(), 3);
    // The udid is the name of the top folder below "backup", even when the backup's files lie one
    // or two levels deeper; path names the folder that really holds them.
    EXPECT_EQ(list[0].udid, "CCC");
    EXPECT_EQ(list[0].path, out.path("backup/CCC/M/M"));
    EXPECT_EQ(list[0].device_name, "Doubled");
    EXPECT_EQ(list[1].udid, "BBB");
    EXPECT_EQ(list[1].path, out.path("backup/BBB/inner"));
    EXPECT_EQ(list[2].udid, "AAA");
    EXPECT_EQ(list[2].path, out.path("backup/AAA"));
    EXPECT_EQ(list[2].ios, "17.4");
    EXPECT_EQ(list[2].date, "2024-01-01T00:00:00Z");
    EXPECT_FALSE(list[2].encrypted);
}

TEST(BackupLibrary, FindBackupDirPrefersTheGivenUdid)
{
    TempDir out;
    // Both backups carry the same name and date, so only the udid argument can tell them apart.
    makeBackup(out.path("backup/OTHER"));
    makeBackup(out.path("backup/MINE"));
    EXPECT_EQ(findBackupDir(out.path("backup"), "MINE"), out.path("backup/MINE"));
    // Given a path that is itself a backup, and no udid, the search returns that path unchanged.
    EXPECT_EQ(findBackupDir(out.path("backup/MINE")), out.path("backup/MINE"));
    EXPECT_EQ(findBackupDir(out.path("nowhere")), std::nullopt);
}

TEST(BackupLibrary, DeviceNameFallbacksAndUnreadableInfo)
{
    TempDir out;
    FixtureBackup display(out.path("backup/D"));
    display.writeInfo("", "16.0", "", "Display Only");
    display.writeManifestDb();
    FixtureBackup none(out.path("backup/N"));
    none.writeInfo("", "", "");
    none.writeManifestDb();
    FixtureBackup binary(out.path("backup/B"));
    // The plist does hold a device name, but in the binary format, which this reader does not
    // take: the result is empty rather than "Hidden".
    binary.writeInfoPlist(writeBinaryPlist(
        PlistNode::dict({{"Device Name", PlistNode::str("Hidden")}, {"x", PlistNode::int_(-1)}})));
    binary.writeManifestDb();
    FixtureBackup latin(out.path("backup/L"));
    // The lone byte E9 is "é" in Latin-1 but broken UTF-8, as the "<" after it is no continuation
    // byte. The whole file is then refused, not just the damaged value.
    latin.writeInfoPlist("<key>Device Name</key><string>Caf\xe9</string>");
    latin.writeManifestDb();

    EXPECT_EQ(_readBackupInfo(display.dir()).value("Device Name"), "Display Only");
    // A readable file without a usable name already yields "iPhone" from the reader itself, unlike
    // the unreadable files below, which yield nothing at all.
    EXPECT_EQ(_readBackupInfo(none.dir()).value("Device Name"), "iPhone");
    EXPECT_EQ(_readBackupInfo(none.dir()).value("Product Version"), "");
    EXPECT_TRUE(_readBackupInfo(binary.dir()).isEmpty());
    EXPECT_TRUE(_readBackupInfo(latin.dir()).isEmpty());
    EXPECT_TRUE(_readBackupInfo(out.path("backup/missing")).isEmpty());

    // For these two the reader returned an empty result, so the "iPhone" title is supplied on the
    // listing's side. An unreadable Info.plist must not drop the backup from the list.
    for (const auto &s : listBackups(out.path())) {
        if (s.udid == "B" || s.udid == "L") {
            EXPECT_EQ(s.device_name, "iPhone") << s.udid.toStdString();
            EXPECT_EQ(s.ios, "");
        }
    }
}

// A property list of the backup is read only when it is a regular file of sane size: a huge one
// would be read whole, a pipe would be waited on for ever, and a link may point anywhere.
TEST(BackupLibrary, OversizedOrSpecialInfoPlistIsNotRead)
{
    TempDir out;
    FixtureBackup big(out.path("backup/Big"));
    big.writeInfo("Big", "17.4");
    big.writeManifestDb();
    // Growing the file to 16777217 bytes, one past 16 MiB, keeps the valid text at its start. Only
    // the size can therefore make the reader refuse it.
    ASSERT_EQ(::truncate(QFile::encodeName(big.dir() + "/Info.plist").constData(),
                         16 * 1024 * 1024 + 1),
              0);
    FixtureBackup pipe(out.path("backup/Pipe"));
    pipe.writeManifestDb();
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe.dir() + "/Info.plist").constData(), 0600), 0);
    FixtureBackup linked(out.path("backup/Linked"));
    linked.writeManifestDb();
    // The link's target is a small, well-formed file, so an empty result shows that the link
    // itself was refused.
    writeFile(out.path("elsewhere.plist"), "<key>Device Name</key><string>Outside</string>");
    ASSERT_TRUE(QFile::link(out.path("elsewhere.plist"), linked.dir() + "/Info.plist"));
    for (const QString &dir : {big.dir(), pipe.dir(), linked.dir()}) {
        SCOPED_TRACE(dir.toStdString());
        EXPECT_TRUE(_readBackupInfo(dir).isEmpty());
    }
    EXPECT_EQ(listBackups(out.path()).size(), 3);
}

// Opening a pipe for reading waits for a writer: a pipe where a catalogue should be once held the
// library's listing for ever, and the good backup beside it was never shown.
TEST(BackupLibrary, APipeOrADeviceInTheCataloguesPlaceHidesNoOtherBackup)
{
    TempDir out;
    makeBackup(out.path("backup/Good"), "Good");
    FixtureBackup pipe(out.path("backup/Pipe"));
    pipe.writeInfo("Piped", "17.4");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe.dir() + "/Manifest.db").constData(), 0600), 0);
    FixtureBackup device(out.path("backup/Device"));
    device.writeInfo("Zeroes", "17.4");
    // A read to the end of /dev/zero never finishes, so a reader that followed this link would not
    // return.
    ASSERT_TRUE(QFile::link("/dev/zero", device.dir() + "/Manifest.db"));

    const QList<BackupSummary> list = listBackups(out.path());
    ASSERT_EQ(list.size(), 3);
    for (const BackupSummary &s : list) {
        SCOPED_TRACE(s.udid.toStdString());
        EXPECT_EQ(s.complete(), s.udid == "Good");
    }
    // Whatever stands there is not read: neither waited on nor taken for an encrypted catalogue.
    for (const QString &dir : {pipe.dir(), device.dir()}) {
        // True here does not mean that a database was opened: the same two folders have just been
        // reported as not complete.
        EXPECT_TRUE(_manifestDbReadable(dir));
        EXPECT_FALSE(isEncryptedBackup(dir));
    }
}

TEST(BackupLibrary, InfoValuesAreTakenRaw)
{
    TempDir out;
    FixtureBackup b(out.path("b"));
    // White space between a key and its element is skipped, but white space inside the value
    // stays, and entities such as &amp; are not decoded. A date element serves as well as a
    // string, even for the version.
    b.writeInfoPlist(
        "<plist><dict><key>Device Name</key>\n\t <string> Tom &amp; Jo\n</string>"
        "<key>Product Version</key><date>x</date><key>Last Backup Date</key>"
        "<date>2024-03-05T08:09:10Z</date></dict></plist>");
    const BackupInfo info = _readBackupInfo(b.dir());
    EXPECT_EQ(info.value("Device Name"), " Tom &amp; Jo\n");
    EXPECT_EQ(info.value("Product Version"), "x");
    EXPECT_EQ(info.value("Last Backup Date"), "2024-03-05T08:09:10Z");
}

// The device name titles the backup's card, the report and its export names: the bidirectional
// controls that would make it show as something else go.
TEST(BackupLibrary, TheDeviceNameShowsWithoutBidirectionalControls)
{
    TempDir out;
    FixtureBackup b(out.path("b"));
    // The literal is split after \xAE because the "e" that follows is a hex digit and would be
    // read as part of the escape. The three sequences are U+202E, U+2066 and U+2069; the ordinary
    // space before "x" has to survive.
    b.writeInfoPlist("<plist><dict><key>Device Name</key><string>Ana\xE2\x80\xAE"
                     "enohPi\xE2\x81\xA6 x\xE2\x81\xA9</string></dict></plist>");
    EXPECT_EQ(_readBackupInfo(b.dir()).value("Device Name"), "AnaenohPi x");
}

TEST(BackupLibrary, InfoValuesFollowTheFirstFinishedElementOfTheirKey)
{
    // An attempt that fails moves on to the next occurrence of the same key. In the second case
    // the string never closes, so the second key is tried and gives "B"; in the third the string
    // does close, so everything up to its end tag is the value, tags included.
    const struct {
        const char *name;
        QByteArray plist;
        const char *deviceName;
    } cases[] = {
        {"a key followed by another element first",
         "<key>Device Name</key><integer>1</integer><key>Device Name</key><string>A</string>",
         "A"},
        {"an unfinished string, then a date",
         "<key>Device Name</key><string>x<key>Device Name</key><date>B</date>", "B"},
        {"a string that runs across other keys",
         "<key>Device Name</key><string>C<key>Product Version</key></string>",
         "C<key>Product Version</key>"},
        {"white space of every kind before the element",
         "<key>Device Name</key>\xC2\xA0\t\r\n\xE2\x80\xA8<string>D</string>", "D"},
        {"no element finished at all: the display name",
         "<key>Device Name</key><date><key>Display Name</key><string>E</string>", "E"},
        {"nothing usable", "<key>Device Name</key><string><string><string>", "iPhone"},
    };
    TempDir out;
    for (const auto &c : cases) {
        // The case name doubles as the folder name, so names must be unique and free of slashes.
        FixtureBackup b(out.path(c.name));
        b.writeInfoPlist(c.plist);
        EXPECT_EQ(_readBackupInfo(b.dir()).value("Device Name"), c.deviceName) << c.name;
    }
}

// A hostile Info.plist of unfinished elements once took seconds per megabyte, and the whole
// library waited for it; every folder is read on its own.
TEST(BackupLibrary, HostileInfoPlistIsReadQuicklyAndHidesNoOtherBackup)
{
    TempDir out;
    FixtureBackup hostile(out.path("backup/Hostile"));
    const QByteArray opening = "<key>Device Name</key><string><date>";
    // The opening is 36 bytes long, so it is repeated 29127 times, just under 1 MiB. No element
    // ever closes: a reader that searched the rest of the file again for each key would take time
    // that grows with the square of the size.
    hostile.writeInfoPlist(opening.repeated(1024 * 1024 / opening.size()));
    hostile.writeManifestDb();
    makeBackup(out.path("backup/Good"), "Good");
    QElapsedTimer clock;
    // Started after the fixtures are written, so that only the listing is timed.
    clock.start();
    const QList<BackupSummary> list = listBackups(out.path());
    // A generous bound: a linear reading takes milliseconds, the old one 40 seconds.
    EXPECT_LT(clock.elapsed(), 10000);
    ASSERT_EQ(list.size(), 2);
    for (const BackupSummary &s : list)
        EXPECT_EQ(s.device_name, s.udid == "Good" ? "Good" : "iPhone") << s.udid.toStdString();
}

TEST(BackupLibrary, DatesFromManifestDbTimeSortAsText)
{
    TempDir out;
    FixtureBackup undated(out.path("backup/U"));
    undated.writeInfo("Undated", "17.0", "");
    undated.writeManifestDb();
    // Info.plist has no date here, so the listing falls back to the time of Manifest.db. The time
    // must be set after the file is written, or writing would replace it.
    FixtureBackup::setModified(undated.dir() + "/Manifest.db",
                               QDateTime(QDate(2024, 3, 5), QTime(8, 9, 10, 123), Qt::UTC));
    makeBackup(out.path("backup/OLD"), "Old", "2023-12-31T23:00:00Z");
    makeBackup(out.path("backup/NEW"), "New", "2024-03-06T00:00:00Z");

    const auto list = listBackups(out.path());
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].udid, "NEW");
    EXPECT_EQ(list[1].udid, "U");
    // The fallback has milliseconds and the dates from Info.plist have none, yet both begin with
    // year, month and day in the same form, so comparing them as text still puts U between the
    // other two.
    EXPECT_EQ(list[1].date, "2024-03-05T08:09:10.123Z");
    EXPECT_EQ(list[2].udid, "OLD");
}

TEST(BackupLibrary, EncryptionVerdicts)
{
    struct Case {
        const char *name;
        std::optional<bool> isEncrypted;  // nullopt: key absent
        FixtureBackup::PlistFormat format;
        // Short is the 15 visible characters "SQLite format 3" without the zero byte that
        // completes the 16-byte header, so it does not count as a database.
        enum { Sqlite, Garbage, Missing, Short, Zeros } db;
        bool expected;
        // Builds the fixture with encryption options. The key tips the verdict only when
        // IsEncrypted is absent: a foreign catalogue with a key is then encrypted, while an
        // explicit false wins over the same key.
        bool manifestKey = false;
    };
    using F = FixtureBackup::PlistFormat;
    // A catalogue that is no database is an encrypted one only where Manifest.plist says so or
    // holds its key; otherwise it is a damaged catalogue.
    const Case cases[] = {
        {"binary true beats an SQLite header", true, F::Binary, Case::Sqlite, true},
        {"binary false with SQLite", false, F::Binary, Case::Sqlite, false},
        {"binary false with a foreign catalogue", false, F::Binary, Case::Garbage, false},
        {"binary false with a foreign catalogue and a key", false, F::Binary, Case::Garbage, false,
         true},
        {"no IsEncrypted with a foreign catalogue", std::nullopt, F::Binary, Case::Garbage, false},
        {"no IsEncrypted with a foreign catalogue and its key", std::nullopt, F::Binary,
         Case::Garbage, true, true},
        {"no IsEncrypted with no catalogue", std::nullopt, F::Binary, Case::Missing, false},
        {"xml true", true, F::Xml, Case::Sqlite, true},
        {"xml false", false, F::Xml, Case::Sqlite, false},
        {"catalogue shorter than the header", false, F::Binary, Case::Short, false},
        {"catalogue of zeros", false, F::Binary, Case::Zeros, false},
        {"header without its final zero byte", std::nullopt, F::Binary, Case::Short, true, true},
    };
    TempDir out;
    int i = 0;
    for (const Case &c : cases) {
        FixtureBackup b(out.path(QString::number(i++)),
                        c.manifestKey ? std::optional(EncryptionOptions{"pw"}) : std::nullopt);
        b.writeManifestPlist(c.isEncrypted, c.format);
        // Missing has no branch on purpose: no Manifest.db is written for it.
        if (c.db == Case::Sqlite)
            b.writeManifestDb();
        else if (c.db == Case::Garbage)
            writeFile(b.dir() + "/Manifest.db", QByteArray(64, '\x5a'));
        else if (c.db == Case::Short)
            writeFile(b.dir() + "/Manifest.db", "SQLite format 3");
        else if (c.db == Case::Zeros)
            writeFile(b.dir() + "/Manifest.db", QByteArray(4096, '\0'));
        EXPECT_EQ(isEncryptedBackup(b.dir()), c.expected) << c.name;
    }
}

TEST(BackupLibrary, XmlManifestPlistAllowsWhitespaceInsideTheElement)
{
    TempDir out;
    FixtureBackup b(out.path("x"));
    // The catalogue is a plain SQLite file, so the verdict of true can come only from the plist.
    b.writeManifestDb();
    writeFile(b.dir() + "/Manifest.plist",
              "<?xml version=\"1.0\"?><plist><dict><key>IsEncrypted</key>\n\t  <true  />"
              "</dict></plist>");
    EXPECT_TRUE(isEncryptedBackup(b.dir()));
}

TEST(BplistRootBool, ReadsLongDictionariesAndOddShapes)
{
    PlistNode longDict = PlistNode::dict({});
    for (int i = 0; i < 20; ++i)
        longDict.set(QStringLiteral("Key%1").arg(i), PlistNode::int_(i));
    // This makes 21 entries. A binary plist marker holds counts up to 14 in itself; larger ones
    // follow as a separate integer, which the reader must decode to reach this key.
    longDict.set("IsEncrypted", PlistNode::boolean_(true));
    EXPECT_EQ(bplistRootBool(writeBinaryPlist(longDict)), true);

    // The accented letter forces the key to be stored as UTF-16, and a key that merely resembles
    // IsEncrypted must not match.
    PlistNode utf16Key = PlistNode::dict({{QString::fromUtf8("IsEncryptéd"), PlistNode::boolean_(true)}});
    EXPECT_EQ(bplistRootBool(writeBinaryPlist(utf16Key)), std::nullopt);

    // The integer 1 is not accepted as true; only a real boolean counts.
    PlistNode notBool = PlistNode::dict({{"IsEncrypted", PlistNode::int_(1)}});
    EXPECT_EQ(bplistRootBool(writeBinaryPlist(notBool)), std::nullopt);

    PlistNode array = PlistNode::array({PlistNode::boolean_(true)});
    EXPECT_EQ(bplistRootBool(writeBinaryPlist(array)), std::nullopt);

    // At 45 bytes the input has room for an 8-byte header and a 32-byte trailer, so it is not
    // turned away merely for being too short.
    EXPECT_EQ(bplistRootBool(QByteArray(39, 'b').prepend("bplist")), std::nullopt);
    EXPECT_EQ(bplistRootBool(QByteArray("<?xml version=\"1.0\"?>").leftJustified(64, ' ')),
              std::nullopt);
}

TEST(BplistRootBool, NeverReadsOutsideTheInput)
{
    PlistNode root = PlistNode::dict({});
    for (int i = 0; i < 16; ++i)
        root.set(QStringLiteral("K%1").arg(i), PlistNode::str(QString(40, QLatin1Char('v'))));
    root.set("IsEncrypted", PlistNode::boolean_(false));
    const QByteArray whole = writeBinaryPlist(root);
    // Makes sure the intact input parses, so that the damaged copies below start from a file the
    // reader walks through completely.
    ASSERT_EQ(bplistRootBool(whole), false);

    // Every prefix that keeps a plausible trailer, and every byte of the trailer set to extremes.
    for (qsizetype n = 0; n < whole.size(); ++n) {
        QByteArray cut = whole.left(n);
        // From 32 bytes on, the original trailer is put back behind the cut, so its offsets
        // describe the full file and point past the shortened data.
        if (n >= 32)
            cut.append(whole.right(32));
        (void)bplistRootBool(cut);
    }
    // Counts back from the end: 1 is the last byte of the file and 32 the first byte of the
    // trailer.
    for (int pos = 1; pos <= 32; ++pos) {
        for (char v : {'\x00', '\x01', '\x0f', '\x7f', '\xff'}) {
            QByteArray bad = whole;
            bad[bad.size() - pos] = v;
            (void)bplistRootBool(bad);
        }
    }
    // Covers what lies between the 8-byte header and the trailer, which includes the objects and
    // the offset table.
    for (qsizetype pos = 8; pos < whole.size() - 32; ++pos) {
        QByteArray bad = whole;
        bad[pos] = '\xff';
        (void)bplistRootBool(bad);
    }
    // The results above are discarded because damaged input may give any answer; the test fails
    // only if a read crashes or a memory checker stops it.
    SUCCEED();
}

TEST(BackupLibrary, SizeSumsFilesAndSkipsSymlinks)
{
    TempDir out;
    FixtureBackup b(out.path("backup/S"));
    b.writeManifestDb();
    // Taken from the disk because the size of a database file is not fixed; the other two files
    // add 5123 bytes to it.
    const qint64 dbSize = QFileInfo(b.dir() + "/Manifest.db").size();
    b.addFile("CameraRollDomain", "Media/DCIM/100APPLE/IMG_0001.JPG", QByteArray(5000, 'j'));
    b.addFile("HomeDomain", "Library/Notes/notes.sqlite", QByteArray(123, 'n'));
    // Lies outside the backup, so following the link to it would add 1048576 bytes to the sum.
    writeFile(out.path("big"), QByteArray(1 << 20, 'z'));
    ASSERT_EQ(::symlink(out.path("big").toLocal8Bit().constData(),
                        (b.dir() + "/link").toLocal8Bit().constData()), 0);
    // Points to a folder above the backup, so a walk that followed it would come back to the same
    // link again and again.
    ASSERT_EQ(::symlink(out.path().toLocal8Bit().constData(),
                        (b.dir() + "/loop").toLocal8Bit().constData()), 0);

    EXPECT_EQ(_dirSize(b.dir()).bytes, dbSize + 5000 + 123);
    EXPECT_EQ(_dirSize(out.path("absent")).bytes, 0);
    const auto list = listBackups(out.path());
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].size, dbSize + 5000 + 123);
}
