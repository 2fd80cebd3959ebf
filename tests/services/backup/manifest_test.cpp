/*
 * Checks lookups in the backup catalogue, the handling of file ids that point outside the backup,
 * and the conversion of stored times to local dates. FixtureBackup collects stored files and rows,
 * and writeManifestDb() must run after the last of them and before a Manifest is opened. The time
 * tests switch the zone of the whole process through ZoneScope and compare with fixed texts or
 * with the C library.
 */
#include "services/backup/manifest.h"
#include "services/base/fs_error.h"
#include "services/reading/local_time.h"
#include "support/fixture_backup.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"

#include "crypto_test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <ctime>
#include <tuple>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// Lists the names directly inside dir, without descending. Hidden entries are included because a
// stray file such as "..x" begins with a dot. QDir sorts by name by default, which the expected
// lists rely on.
QStringList filesBelow(const QString &dir)
{
    QStringList out;
    for (const QFileInfo &fi : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                       QDir::Hidden))
        out << fi.fileName();
    return out;
}

// Sets TZ for one scope.
class ZoneScope {
public:
    // The old value is read in the initializer, before the body overwrites it. TZ belongs to the
    // process, so nested scopes must end in reverse order and must not run on several threads.
    explicit ZoneScope(const char *zone) : _saved(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        // localtime_r need not look at TZ again by itself, so the C library is told to take up the
        // new zone.
        tzset();
    }
    ~ZoneScope()
    {
        qputenv("TZ", _saved);
        tzset();
    }

private:
    QByteArray _saved;
};

}  // namespace

TEST(Manifest, PlainBackupLookups)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("UDID"));
    const QString sms = b.addFile("HomeDomain", "Library/SMS/sms.db", "db");
    b.addFile("MediaDomain", "Library/SMS/Attachments/a.jpg", "a");
    b.addFile("HomeDomain", "Library/SMS/Attachments/b.jpg", "b");
    // Adds a catalogue row without a stored file. Lookups treat it just like a path that has no
    // row.
    b.addMissingFile("HomeDomain", "Library/SMS/Attachments/c.jpg");
    b.writeManifestDb();

    Manifest m(b.dir(), std::nullopt);
    EXPECT_EQ(m.filePath("HomeDomain", "Library/SMS/sms.db"), b.storedPath(sms));
    EXPECT_EQ(m.filePath("HomeDomain", "Library/SMS/Attachments/c.jpg"), std::nullopt);
    EXPECT_EQ(m.filePath("HomeDomain", "nothing"), std::nullopt);

    // The pattern is in lower case while the stored paths are not, so matching ignores case. Three
    // rows match, but c.jpg is left out because its file is not there.
    const QList<BackupFile> all = m.find("library/sms/attachments/%");
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].relativePath, QStringLiteral("Library/SMS/Attachments/a.jpg"));
    EXPECT_EQ(all[0].domain, QStringLiteral("MediaDomain"));
    EXPECT_EQ(all[1].domain, QStringLiteral("HomeDomain"));
    // The second pattern applies to the domain and leaves only b.jpg.
    EXPECT_EQ(m.find("Library/SMS/Attachments/%", QStringLiteral("Home%")).size(), 1);
    // A path that has nothing to do with the backup comes back unchanged.
    EXPECT_EQ(m.local("/elsewhere/x"), QStringLiteral("/elsewhere/x"));
    m.close();

    TempDir empty;
    // The missing catalogue is reported by the constructor, not by the first lookup.
    EXPECT_EQ(messageOf<FileSystemError>([&] { Manifest(empty.path(), std::nullopt); }),
              QStringLiteral("Manifest.db absent"));
}

TEST(Manifest, CatalogueFileIdsNeverLeaveTheBackupOrCache)
{
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TempDir tmp;
        // The backup sits two levels below root, so ids that climb upwards still end inside the
        // temporary folder, where the checks at the end can see them.
        const QString dir = tmp.path("root/backup/UDID");
        std::optional<EncryptionOptions> enc;
        if (encrypted)
            enc = EncryptionOptions{"pw"};
        FixtureBackup b(dir, enc);
        b.writeManifestPlist(encrypted);
        // Files that a hostile catalogue would reach through its ids.
        tmp.mkdir("root/x");
        QFile(tmp.path("root/x")).open(QIODevice::WriteOnly);
        // These files exist so that an empty result cannot be explained by a missing file. An id's
        // first two characters name its folder, so "..x" joined without a check would be
        // UDID/../..x, which is root/backup/..x.
        QFile(tmp.path("root/backup/..x")).open(QIODevice::WriteOnly);
        // A stored file whose id holds a line break: there, but never reached.
        QDir().mkpath(dir + "/ab");
        QFile(dir + "/ab/ab\ncd").open(QIODevice::WriteOnly);
        // The ids cover climbing paths, ids too short to be real, both kinds of slash and a line
        // break. The same list is asked for again below, so the two must stay equal.
        for (const QString &id : {QStringLiteral("../../x"), QStringLiteral("..x"),
                                  QStringLiteral(".."), QStringLiteral("ab"),
                                  QStringLiteral("a\\b/c"), QStringLiteral("ab\ncd")})
            b.addCatalogueRow(id, "HomeDomain", "evil/" + id);
        b.writeManifestDb();

        std::optional<BackupKeys> keys;
        if (encrypted) {
            // Reads the Manifest.plist written above. The cache folder is kept outside root so
            // that the two can be listed separately.
            keys = unlockBackup(dir, "pw", tmp.path("cache/UDID"));
        }
        Manifest m(dir, keys);
        for (const QString &id : {QStringLiteral("../../x"), QStringLiteral("..x"),
                                  QStringLiteral(".."), QStringLiteral("ab"),
                                  QStringLiteral("a\\b/c"), QStringLiteral("ab\ncd")}) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_EQ(m.filePath("HomeDomain", "evil/" + id), std::nullopt);
            if (keys) {
                // Here the id is handed over directly, without passing through a catalogue lookup,
                // so this function has to refuse it on its own.
                EXPECT_THROW(decryptedCopy(*keys, id, QByteArray("x")), FileSystemError);
                // The path starts with the cache folder but climbs out of it. Both sides spell
                // cacheDir/../../id, so it must come back unchanged rather than be treated as a
                // cached file.
                EXPECT_EQ(m.local(keys->cacheDir + "/.." + "/../" + id), keys->cacheDir + "/../../" + id);
            }
        }
        EXPECT_TRUE(m.find("evil/%").isEmpty());
        // Nothing was written beside the backup or the cache.
        EXPECT_EQ(filesBelow(tmp.path("root")), (QStringList{"backup", "x"}));
        EXPECT_EQ(filesBelow(tmp.path("root/backup")), (QStringList{"..x", "UDID"}));
        if (keys) {
            // Any copy written next to the cache folder of this backup would appear as a second
            // name.
            EXPECT_EQ(filesBelow(tmp.path("cache")), QStringList{"UDID"});
        }
    }
}

TEST(AppleTime, Conversions)
{
    struct Case {
        const char *name;
        QVariant value;
        QString utc;
        QString paris;
    };
    const QString newYear = QStringLiteral("2023-01-01 00:00:00");
    // Numbers count from 2001-01-01 UTC: 694224000 seconds are 8035 days, which gives 2023-01-01.
    // Values above 1e11 are nanoseconds, so 100000000001 is just over 100 seconds, while 1e11
    // itself is still seconds. -1e17 gives nothing, although read as nanoseconds it would be a
    // date in 1997. Zero means no date, and a fraction of a second is dropped.
    const Case cases[] = {
        {"null", QVariant(), "", ""},
        {"zero", QVariant(0), "", ""},
        {"empty text", QVariant(QString()), "", ""},
        {"text abc", QVariant(QStringLiteral("abc")), "", ""},
        {"seconds", QVariant(qint64(694224000)), newYear, "2023-01-01 01:00:00"},
        {"seconds as text", QVariant(QStringLiteral("694224000")), newYear, "2023-01-01 01:00:00"},
        {"nanoseconds", QVariant(qint64(694224000000000000LL)), newYear, "2023-01-01 01:00:00"},
        {"summer", QVariant(710000000.4), "2023-07-02 14:13:20", "2023-07-02 16:13:20"},
        {"1e11 stays seconds", QVariant(1e11), "5169-11-16 09:46:40", "5169-11-16 10:46:40"},
        {"above 1e11 is nanoseconds", QVariant(qint64(100000000001LL)), "2001-01-01 00:01:40",
         "2001-01-01 01:01:40"},
        {"negative", QVariant(-86400.0), "2000-12-31 00:00:00", "2000-12-31 01:00:00"},
        {"out of range", QVariant(-1e17), "", ""},
        {"NaN text", QVariant(QStringLiteral("nan")), "", ""},
        {"bool", QVariant(true), "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends this scope before the Paris one begins. Each value is converted
            // in both zones without a call to followZoneChanges(), so appleTime() has to notice
            // the switch itself.
            ZoneScope zone("UTC");
            EXPECT_EQ(appleTime(c.value), c.utc);
        }
        ZoneScope zone("Europe/Paris");
        EXPECT_EQ(appleTime(c.value), c.paris);
    }
}

// One pass over a domain's catalogue rows answers exactly what the lookup query answers: the first
// of duplicate rows, nothing for a missing stored file or path, and a catalogue whose paths compare
// without regard to case keeps asking the query.
TEST(Manifest, DomainIndexGivesTheQueryAnswers)
{
    struct Layout {
        const char *name;
        const char *sql;  // run on the catalogue after it is written
    };
    // The second layout renames the HomeDomain row while its file id stays, so two rows share one
    // domain and path but point to different files. The third rebuilds the table with a path
    // column that compares without case.
    const Layout layouts[] = {
        {"as written", ""},
        {"duplicate rows", "UPDATE Files SET domain = 'MediaDomain', relativePath = 'dup.jpg' "
                           "WHERE relativePath = 'other.jpg';"},
        {"paths without case",
         "CREATE TABLE F2 (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT COLLATE NOCASE, "
         "flags INTEGER, file BLOB); INSERT INTO F2 SELECT * FROM Files; DROP TABLE Files; "
         "ALTER TABLE F2 RENAME TO Files;"},
    };
    // "A.JPG" tells the layouts apart: it equals a.jpg only where the column ignores case.
    // gone.jpg has a row but no file, and nowhere.jpg has neither.
    const QStringList asked = {"a.jpg", "A.JPG", "dup.jpg", "gone.jpg", "nowhere.jpg", ""};
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        TempDir tmp;
        FixtureBackup b(tmp.path("UDID"));
        b.addFile("MediaDomain", "a.jpg", "a");
        b.addFile("MediaDomain", "dup.jpg", "first");
        b.addFile("HomeDomain", "other.jpg", "second");
        b.addMissingFile("MediaDomain", "gone.jpg");
        b.writeManifestDb();
        // The catalogue must be changed before either Manifest opens it, or the index and the
        // query could see different rows.
        if (*layout.sql)
            runSqlScript(b.dir() + "/Manifest.db", layout.sql);

        // Two separate objects, so that the index built in one cannot influence the reference
        // answers of the other.
        Manifest byQuery(b.dir(), std::nullopt);
        Manifest byIndex(b.dir(), std::nullopt);
        byIndex.indexDomain("MediaDomain");
        // Indexed, then with the index forgotten: the catalogue answers again, the same.
        for (const bool indexed : {true, false}) {
            SCOPED_TRACE(indexed ? "indexed" : "forgotten");
            for (const QString &path : asked) {
                SCOPED_TRACE(qPrintable(path));
                EXPECT_EQ(byIndex.filePath("MediaDomain", path, true),
                          byQuery.filePath("MediaDomain", path, true));
            }
            // Comparing the two objects would not notice both choosing the wrong duplicate. This
            // ties the answer to the row that was added first.
            EXPECT_EQ(byIndex.filePath("MediaDomain", "dup.jpg", true),
                      b.storedPath(FixtureBackup::fileIdFor("MediaDomain", "dup.jpg")));
            // Ends the indexed pass; the next pass repeats the same questions without the index.
            byIndex.forgetDomain("MediaDomain");
        }
        byQuery.close();
        byIndex.close();
    }
}

// Dates come out as the C library gives them, second by second around every change of offset
// (summer time, half-hour zones, a skipped day, leap seconds), however the hours are cached.
TEST(AppleTime, LocalFieldsFollowTheCLibrary)
{
    // Lord Howe shifts its clock by 30 minutes rather than an hour, and the "right/" zone counts
    // leap seconds, so its minutes do not fall on multiples of 60.
    const char *zones[] = {"Europe/Paris", "Australia/Lord_Howe", "America/St_Johns",
                           "Pacific/Apia", "right/Europe/Paris", "UTC"};
    const qint64 from = 1293840000;  // 2011-01-01, two years around Apia's skipped day
    for (const char *zoneName : zones) {
        SCOPED_TRACE(zoneName);
        ZoneScope zone(zoneName);
        // localFields() is called directly here, so the zone change has to be announced after TZ
        // is set and before the first conversion.
        followZoneChanges();
        // A failed ASSERT leaves only this lambda, not the test. The loop below therefore asks for
        // fatal failures itself.
        auto check = [](qint64 secs) {
            const time_t t = time_t(secs);
            tm want{};
            ASSERT_TRUE(localtime_r(&t, &want));
            const std::optional<tm> got = localFields(secs);
            ASSERT_TRUE(got.has_value());
            ASSERT_EQ(std::tuple(got->tm_year, got->tm_mon, got->tm_mday, got->tm_hour, got->tm_min,
                                 got->tm_sec),
                      std::tuple(want.tm_year, want.tm_mon, want.tm_mday, want.tm_hour, want.tm_min,
                                 want.tm_sec))
                << "at " << secs;
        };
        long previous = 0;
        for (qint64 hour = from / 3600; hour < (from + 2 * 366 * 86400) / 3600; ++hour) {
            const time_t t = time_t(hour * 3600);
            tm fields{};
            localtime_r(&t, &fields);
            if (fields.tm_gmtoff != previous) {  // every second of the change's hours
                // The offset is sampled on full hours, so a change seen at this hour happened
                // during the hour before. Checking 7200 seconds covers that hour and the one after
                // it.
                for (qint64 s = (hour - 1) * 3600; s < (hour + 1) * 3600; ++s)
                    check(s);
                previous = fields.tm_gmtoff;
            }
            // Also checks one second in each hour, a different one each time: hour 359400 gives
            // second 3000, the next gives 3001. This reaches all parts of an hour without testing
            // every second of two years.
            check(hour * 3600 + hour % 3600);
            if (testing::Test::HasFatalFailure())
                return;
        }
        check(-2208988800LL);   // 1900, before standard time
        check(253402300799LL);  // 9999-12-31 23:59:59 UTC
    }
}
