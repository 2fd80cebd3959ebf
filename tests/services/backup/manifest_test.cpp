#include "services/backup/manifest.h"
#include "services/base/fs_error.h"
#include "support/fixture_backup.h"
#include "support/temp_home.h"

#include "crypto_test_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <ctime>

using namespace lumaret;
using namespace lumaret::test;

namespace {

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
    explicit ZoneScope(const char *zone) : _saved(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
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
    b.addMissingFile("HomeDomain", "Library/SMS/Attachments/c.jpg");
    b.writeManifestDb();

    Manifest m(b.dir(), std::nullopt);
    EXPECT_EQ(m.filePath("HomeDomain", "Library/SMS/sms.db"), b.storedPath(sms));
    EXPECT_EQ(m.filePath("HomeDomain", "Library/SMS/Attachments/c.jpg"), std::nullopt);
    EXPECT_EQ(m.filePath("HomeDomain", "nothing"), std::nullopt);

    const QList<BackupFile> all = m.find("library/sms/attachments/%");
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].relativePath, QStringLiteral("Library/SMS/Attachments/a.jpg"));
    EXPECT_EQ(all[0].domain, QStringLiteral("MediaDomain"));
    EXPECT_EQ(all[1].domain, QStringLiteral("HomeDomain"));
    EXPECT_EQ(m.find("Library/SMS/Attachments/%", QStringLiteral("Home%")).size(), 1);
    EXPECT_EQ(m.local("/elsewhere/x"), QStringLiteral("/elsewhere/x"));
    m.close();

    TempDir empty;
    EXPECT_EQ(messageOf<FileSystemError>([&] { Manifest(empty.path(), std::nullopt); }),
              QStringLiteral("Manifest.db absent"));
}

TEST(Manifest, CatalogueFileIdsNeverLeaveTheBackupOrCache)
{
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        TempDir tmp;
        const QString dir = tmp.path("root/backup/UDID");
        std::optional<EncryptionOptions> enc;
        if (encrypted)
            enc = EncryptionOptions{"pw"};
        FixtureBackup b(dir, enc);
        b.writeManifestPlist(encrypted);
        // Files that a hostile catalogue would reach through its ids.
        tmp.mkdir("root/x");
        QFile(tmp.path("root/x")).open(QIODevice::WriteOnly);
        QFile(tmp.path("root/backup/..x")).open(QIODevice::WriteOnly);
        for (const QString &id : {QStringLiteral("../../x"), QStringLiteral("..x"),
                                  QStringLiteral(".."), QStringLiteral("ab"),
                                  QStringLiteral("a\\b/c")})
            b.addCatalogueRow(id, "HomeDomain", "evil/" + id);
        b.writeManifestDb();

        std::optional<BackupKeys> keys;
        if (encrypted) {
            keys = unlockBackup(dir, "pw", tmp.path("cache/UDID"));
        }
        Manifest m(dir, keys);
        for (const QString &id : {QStringLiteral("../../x"), QStringLiteral("..x"),
                                  QStringLiteral(".."), QStringLiteral("ab"),
                                  QStringLiteral("a\\b/c")}) {
            SCOPED_TRACE(id.toStdString());
            EXPECT_EQ(m.filePath("HomeDomain", "evil/" + id), std::nullopt);
            if (keys) {
                EXPECT_THROW(decryptedCopy(*keys, id, QByteArray("x")), FileSystemError);
                EXPECT_EQ(m.local(keys->cacheDir + "/.." + "/../" + id), keys->cacheDir + "/../../" + id);
            }
        }
        EXPECT_TRUE(m.find("evil/%").isEmpty());
        // Nothing was written beside the backup or the cache.
        EXPECT_EQ(filesBelow(tmp.path("root")), (QStringList{"backup", "x"}));
        EXPECT_EQ(filesBelow(tmp.path("root/backup")), (QStringList{"..x", "UDID"}));
        if (keys) {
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
            ZoneScope zone("UTC");
            EXPECT_EQ(appleTime(c.value), c.utc);
        }
        ZoneScope zone("Europe/Paris");
        EXPECT_EQ(appleTime(c.value), c.paris);
    }
}
