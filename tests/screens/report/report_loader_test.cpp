/*
 * Runs the report loader against sample backups written to temporary folders, and checks both what
 * it signals and what it sends as events. The shared helper builds a loader with a recording event
 * callback, starts it, and turns the event loop until the loaded or failed signal arrives. Tests
 * then compare the resulting index, error text and event list. Two tests drive the loader
 * themselves because they need a starved thread pool or an early destruction. The last two call
 * the event and error text functions directly, without a loader.
 */
#include "screens/report/report_loader.h"
#include "screens/report/report_rows.h"
#include "services/backup/backup_crypto.h"
#include "services/base/fs_error.h"
#include "support/fixture_backup.h"
#include "support/sample_backup.h"
#include "support/sqlite_writer.h"
#include "support/scarce_pool.h"
#include "support/temp_home.h"
#include "widgets/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>

#include <sqlite3.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

struct Sent {
    QString name;
    EventProperties properties;
};

// What one load left behind. After a finished load either index or error is set; if the wait times
// out, both stay empty.
struct Outcome {
    std::shared_ptr<const ReportIndex> index;
    std::optional<QString> error;
    QList<Sent> events;
};

// Loads path to its end and returns what was signalled and sent. The default lookup has no keys
// for any folder, so an encrypted backup is refused unless the test passes its own.
Outcome load(const QString &path, ReportLoader::KeyLookup keys = [](const QString &) {
    return std::optional<BackupKeys>();
})
{
    Outcome out;
    // The callbacks write into out by reference, so out is declared first and outlives the loader.
    ReportLoader loader(
        path, [&out](const QString &n, const EventProperties &p) { out.events.append({n, p}); },
        std::move(keys));
    QObject::connect(&loader, &ReportLoader::loaded,
                     [&out](std::shared_ptr<const ReportIndex> i) { out.index = std::move(i); });
    QObject::connect(&loader, &ReportLoader::failed, [&out](const QString &t) { out.error = t; });
    loader.start();
    // The second start is deliberate: tests that expect exactly one event also check that starting
    // twice does not report twice.
    loader.start();
    EXPECT_TRUE(QTest::qWaitFor([&out] { return out.index || out.error; }, 20000));
    // Let the event that follows the signal arrive.
    QCoreApplication::processEvents();
    return out;
}

// Keeps the order of the properties, so comparing the result checks their order as well as their
// names.
QStringList keysOf(const EventProperties &p)
{
    QStringList out;
    for (const auto &[k, v] : p)
        out << k;
    return out;
}

TEST(ReportLoader, ReadsAPlainBackupAndSendsTheReadEvent)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("backup/P"));
    b.writeInfo("Test Phone", "17.4", "2024-05-01T10:00:00Z");
    b.writeManifestPlist(false);
    writeSampleBackup(b, tinySampleSize());
    const Outcome out = load(tmp.path("backup"));  // the folder search finds P inside
    ASSERT_TRUE(out.index);
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.index->data().sms.size(), 40);
    ASSERT_EQ(out.events.size(), 1);
    EXPECT_EQ(out.events[0].name, "lecture_sauvegarde");
    const EventProperties &p = out.events[0].properties;
    EXPECT_EQ(keysOf(p), QStringList({"chiffree", "sms", "whatsapp", "appels", "contacts",
                                      "conversations"}));
    // The values are read by position, in the key order checked just above: 0 is chiffree, 1 sms,
    // 3 appels, 5 conversations.
    EXPECT_EQ(p[0].second, QVariant(false));
    EXPECT_EQ(p[1].second.toInt(), 40);
    EXPECT_EQ(p[3].second.toInt(), 7);
    EXPECT_EQ(p[5].second.toInt(), out.index->convos(u"sms")->keys.size());
}

TEST(ReportLoader, EncryptedBackupUsesTheKeysUnlockedEarlier)
{
    ScopedLanguage en("en");
    TempDir tmp;
    FixtureBackup b(tmp.path("enc"), EncryptionOptions{"pw"});
    b.writeInfo("Locked", "17.4");
    b.writeManifestPlist(true);
    writeSampleBackup(b, tinySampleSize());

    const Outcome refused = load(b.dir());
    EXPECT_FALSE(refused.index);
    // Comparing the optional with a text also fails when no error was set.
    EXPECT_EQ(refused.error, l10n::tr().reportEncryptedBackup());
    ASSERT_EQ(refused.events.size(), 1);
    EXPECT_EQ(refused.events[0].name, "lecture_echec");
    EXPECT_EQ(refused.events[0].properties,
              EventProperties({{"chiffree", true}, {"erreur", QStringLiteral("chiffree")}}));

    const BackupKeys keys = unlockBackup(b.dir(), "pw", BackupCrypto::cacheDirFor(b.dir()));
    QStringList asked;
    const Outcome opened = load(b.dir(), [&](const QString &folder) {
        asked << folder;
        return std::optional(keys);
    });
    ASSERT_TRUE(opened.index);
    // One entry means the keys were asked for once, with the folder of the backup, although load
    // starts the loader twice.
    EXPECT_EQ(asked, QStringList({b.dir()}));
    EXPECT_EQ(opened.events[0].properties[0].second, QVariant(true));
}

TEST(ReportLoader, FolderWithoutBackup)
{
    ScopedLanguage en("en");
    TempDir tmp;
    const Outcome out = load(tmp.mkdir("nothing"));
    EXPECT_EQ(out.error, QStringLiteral("No backup found"));
    ASSERT_EQ(out.events.size(), 1);
    EXPECT_EQ(out.events[0].properties,
              EventProperties({{"chiffree", false}, {"erreur", QStringLiteral("FileSystemError")}}));
}

// The loader works on the shared pool: on one core (one pool thread), or with its other threads
// busy, the report still loads.
TEST(ReportLoader, LoadsWithNoSharedThreadToSpare)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("P"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, tinySampleSize());
    struct Case {
        const char *name;
        int threads, busy;
    };
    // Both cases leave one free thread: 1 - 0 and 2 - 1. A loader that held a pool thread while
    // waiting for a second one would never finish here.
    for (const Case c : {Case{"one thread", 1, 0}, Case{"two threads, one busy", 2, 1}}) {
        SCOPED_TRACE(c.name);
        ScarceSharedPool pool(c.threads, c.busy);
        std::shared_ptr<const ReportIndex> index;
        std::optional<QString> error;
        ReportLoader loader(b.dir(), [](const QString &, const EventProperties &) {});
        QObject::connect(&loader, &ReportLoader::loaded,
                         [&index](std::shared_ptr<const ReportIndex> i) { index = std::move(i); });
        QObject::connect(&loader, &ReportLoader::failed, [&error](const QString &t) { error = t; });
        loader.start();
        // The last argument runs the event loop in short turns, so signals queued for this thread
        // can be delivered while waiting.
        ScarceSharedPool::finishOrEnd([&] { return index || error; }, c.name, 60000,
                                      [] { QTest::qWait(5); });
        ASSERT_TRUE(index) << error.value_or(QString()).toStdString();
        EXPECT_EQ(index->data().sms.size(), 40);
    }
}

TEST(ReportLoader, LeavingBeforeTheEndSendsNothing)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("P"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, tinySampleSize());
    QList<Sent> events;
    bool signalled = false;
    {
        ReportLoader loader(b.dir(), [&](const QString &n, const EventProperties &p) {
            events.append({n, p});
        });
        QObject::connect(&loader, &ReportLoader::loaded, [&] { signalled = true; });
        // The loader is destroyed at the end of this block, right after starting, while events and
        // signalled live on to record anything late.
        loader.start();
    }
    // The order matters: first let the pool work end, then deliver what it may have queued. The
    // other way round, a late signal could be missed and the test would pass wrongly.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(signalled);
}

// A catalogue whose file table is a view over a query without end makes the backup unreadable at
// once, as a damaged catalogue does, with a reason.
TEST(ReportLoader, ACatalogueWhoseFilesAreAViewFailsTheRead)
{
    ScopedLanguage en("en");
    TempDir tmp;
    FixtureBackup b(tmp.path("P"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, tinySampleSize());
    // The rename frees the name Files for the view. The recursive query counts 1, 2, 3 and so on,
    // and no value is below 0, so reading the view would search on without giving a row.
    runSqlScript(b.dir() + "/Manifest.db",
                 "ALTER TABLE Files RENAME TO file_rows;"
                 "CREATE VIEW Files AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                 "SELECT i + 1 FROM n) SELECT r.* FROM n, file_rows r WHERE n.i < 0;");
    QElapsedTimer timer;
    timer.start();
    const Outcome out = load(b.dir());
    // Well under the 20 seconds load would wait, so a read stuck in the query fails here.
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_EQ(out.index, nullptr);
    EXPECT_EQ(out.error, l10n::tr().commonDatabaseDamaged(SQLITE_CORRUPT));
    ASSERT_EQ(out.events.size(), 1);
    EXPECT_EQ(out.events[0].name, "lecture_echec");
}

TEST(ReportLoader, ReadEventNamesTheFirstCategoryError)
{
    ReportData d;
    d.errors = {{"calendar", "sqlite 11"}, {"safari", "CryptoError"}};
    d.encrypted = true;
    // Two messages share +1 and one has +2, so three messages make the two conversations expected
    // at the end.
    d.sms = {sms("2024-01-01 10:00:00", "+1", "+1", "a"), sms("2024-01-01 10:00:00", "+1", "+1", "b"),
             sms("2024-01-01 10:00:00", "+2", "+2", "c")};
    const EventProperties p = readEventProperties(*indexOf(std::move(d)));
    EXPECT_EQ(keysOf(p), QStringList({"chiffree", "erreurs", "erreur", "sms", "whatsapp", "appels",
                                      "contacts", "conversations"}));
    EXPECT_EQ(p[1].second.toInt(), 2);
    // Only the first of the two errors is spelled out, as category and text joined by " : ";
    // erreurs carries the count.
    EXPECT_EQ(p[2].second.toString(), "calendar : sqlite 11");
    EXPECT_EQ(p[7].second.toInt(), 2);
}

TEST(ReportLoader, ErrorTextIsCutAfter300Units)
{
    // 300 units is the longest text left whole. With one more, the first 300 stay and a one-unit
    // ellipsis follows.
    const QString exact(300, u'x');
    EXPECT_EQ(cutErrorText(exact), exact);
    EXPECT_EQ(cutErrorText(exact + "y"), exact + QStringLiteral("…"));
    // An emoji is two UTF-16 units: the cut counts units, not characters.
    const QString emoji = QString(299, u'a') + QStringLiteral("😀");
    // The input has 299 + 2 + 1 = 302 units; 300 are kept and the ellipsis makes 301.
    EXPECT_EQ(cutErrorText(emoji + "b").size(), 301);
    EXPECT_EQ(readErrorText(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
    EXPECT_EQ(readErrorText(std::make_exception_ptr(FileSystemError("Manifest.db absent", "/x"))),
              l10n::tr().commonFileMissingInBackup(QStringLiteral("/x/Manifest.db")))
        << "the reason in the language shown, naming the file";
}

}  // namespace
