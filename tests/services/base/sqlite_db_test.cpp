/*
 * Exercises read-only opening and reading of SQLite databases against real files in temporary
 * directories. For the swap test, ProbeScope puts a callback into a slot shared by the whole
 * process, runSwap hands it the path while the open is under way, and readValue, running on a
 * second thread, reports which file's content came back. The slot has no lock, so it must be
 * filled before that thread starts and cleared only after it ends. The other tests compare files,
 * cell values, error codes and messages around ordinary opens.
 */
#include "services/base/sqlite_db.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A failed open is recorded as a test failure but does not stop the caller, because EXPECT_TRUE,
// unlike ASSERT_TRUE, is allowed in a function that returns a value.
QByteArray digest(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// What the open probe does to the path, set by one test at a time.
std::function<void(const QString &)> &swapAtOpen()
{
    static std::function<void(const QString &)> swap;
    return swap;
}

// A plain function cannot capture anything, so the capturing lambda of each case is reached
// through swapAtOpen().
void runSwap(const QString &path)
{
    if (swapAtOpen())
        swapAtOpen()(path);
}

// Holds the probe for one scope. The swap is stored before the probe is installed and cleared
// after the probe is removed, so an installed probe finds its swap in place.
class ProbeScope {
public:
    explicit ProbeScope(std::function<void(const QString &)> swap)
    {
        swapAtOpen() = std::move(swap);
        setSqliteOpenProbe(&runSwap);
    }
    ~ProbeScope()
    {
        setSqliteOpenProbe(nullptr);
        swapAtOpen() = nullptr;
    }
};

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// The text of the only row of t, read through openReadOnly; "" when the open or the read fails.
QString readValue(const QString &path)
{
    try {
        // The statement is declared after the connection and so is destroyed before it, on return
        // and on an exception alike.
        SqliteDb db = SqliteDb::openReadOnly(path);
        SqlStatement st = db.prepare("SELECT v FROM t");
        return st.next() ? st.text(0) : QString();
    } catch (const SqliteError &) {
        return {};
    }
}

}  // namespace

// Whatever takes a database's place between its check and SQLite's open is never opened: SQLite
// reads the file that was checked. A pipe there would otherwise hold the reader for ever.
TEST(SqliteDb, ReadsTheCheckedFileWhateverTakesItsPlaceBeforeTheOpen)
{
    struct Case {
        const char *name;
        std::function<void(const QString &path, const QString &other)> swap;
    };
    // The swaps return void because the ASSERT macros need that; a failed one leaves only the
    // lambda, and the case itself goes on.
    const std::vector<Case> cases{
        {"pipe",
         [](const QString &path, const QString &) {
             // The checked file keeps its content under another name, while opening a pipe for
             // reading blocks until a writer appears.
             ASSERT_EQ(::rename(encoded(path), encoded(path + ".aside")), 0);
             ASSERT_EQ(::mkfifo(encoded(path), 0600), 0);
         }},
        {"other database",
         [](const QString &path, const QString &other) {
             // rename replaces the target in one step, so the path at no moment lacks a file.
             ASSERT_EQ(::rename(encoded(other), encoded(path)), 0);
         }},
        {"link to other database",
         [](const QString &path, const QString &other) {
             // symlink fails on a name that exists, so the old one has to go first.
             ASSERT_EQ(::unlink(encoded(path)), 0);
             ASSERT_EQ(::symlink(encoded(other), encoded(path)), 0);
         }},
        {"removed",
         [](const QString &path, const QString &) { ASSERT_EQ(::unlink(encoded(path)), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const QString path = tmp.path("sms.db");
        const QString other = tmp.path("other.db");
        runSqlScript(path, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('checked');");
        runSqlScript(other, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('swapped in');");
        // Declared before the future, hence destroyed after it: the future of std::async waits for
        // its task when destroyed, so the reading thread never outlives the probe or the variables
        // its lambda refers to.
        const ProbeScope probe([&](const QString &at) { c.swap(at, other); });
        auto read = std::async(std::launch::async, [path] { return readValue(path); });
        if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Lets the stuck open go on, so that the test ends.
            const int writer = ::open(encoded(path), O_RDWR | O_NONBLOCK);
            read.wait();
            ::close(writer);
            FAIL() << "the open waited on what took the file's place";
        }
        EXPECT_EQ(read.get(), QStringLiteral("checked"));
    }
}

TEST(SqliteDb, ReadingAWalDatabaseLeavesNoFileBesideItAndChangesNothing)
{
    TempDir tmp;
    const QString path = tmp.path("sms.db");
    runSqlScript(path,
                 "PRAGMA journal_mode=WAL; CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text "
                 "TEXT); INSERT INTO message(text) VALUES ('a'), ('b');");
    // The writer must have left no log behind, or the same check after the read would prove
    // nothing.
    ASSERT_FALSE(QFileInfo::exists(path + "-wal"));
    const QByteArray before = digest(path);

    SqliteDb db = SqliteDb::openReadOnly(path);
    SqlStatement st = db.prepare("SELECT text FROM message ORDER BY ROWID");
    QStringList texts;
    while (st.next())
        texts << st.text(st.column("text"));
    EXPECT_EQ(texts, QStringList({"a", "b"}));
    // Checked while the connection is still open as well, since SQLite normally deletes both files
    // when the last connection closes and a later look alone would miss them.
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(path + "-shm"));
    db.close();

    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(path + "-shm"));
    EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
    EXPECT_EQ(digest(path), before);
}

TEST(SqliteDb, OpensPathsWithUriSpecialCharacters)
{
    TempDir tmp;
    // In a URI "?" starts the query, "#" the fragment, and "%20" stands for a space. Unescaped,
    // this path would end after "a " and the rest would be taken for parameters.
    const QString dir = tmp.mkdir("a ?b#c%20d&mode=rw");
    const QString path = dir + "/x.db";
    runSqlScript(path, "CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('ok');");
    SqliteDb db = SqliteDb::openReadOnly(path);
    SqlStatement st = db.prepare("SELECT v FROM t");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.text(0), "ok");
}

TEST(SqliteDb, ReadsCellsByNameAndBindsTextParameters)
{
    TempDir tmp;
    const QString path = tmp.path("x.db");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: read through one, it would come
    // back as 9007199254740992. The blob starts with a zero byte, which would cut it to nothing if
    // it were treated as a C string.
    runSqlScript(path,
                 "CREATE TABLE t (i INTEGER, d REAL, s TEXT, b BLOB, n TEXT);"
                 "INSERT INTO t VALUES (9007199254740993, 1.5, 'héllo', x'00ff', NULL);"
                 "INSERT INTO t VALUES (2, 2.5, 'other', x'', NULL);");
    SqliteDb db = SqliteDb::openReadOnly(path);
    SqlStatement st = db.prepare("SELECT * FROM t WHERE s = ?", {"héllo"});
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.integer(st.column("i")), 9007199254740993LL);
    EXPECT_DOUBLE_EQ(st.real(st.column("d")), 1.5);
    EXPECT_EQ(st.text(st.column("s")), QString::fromUtf8("héllo"));
    EXPECT_EQ(st.blob(st.column("b")), QByteArray("\x00\xff", 2));
    EXPECT_TRUE(st.isNull(st.column("n")));
    EXPECT_EQ(st.type(st.column("i")), SqlStatement::Type::Integer);
    // Column names match without regard to case; an unknown name gives -1, and cell -1 reads as
    // null, so an absent column can be handled like an empty one.
    EXPECT_EQ(st.column("I"), st.column("i"));
    EXPECT_EQ(st.column("missing"), -1);
    EXPECT_TRUE(st.isNull(-1));
    // The second row has s = 'other', so the bound parameter leaves just one.
    EXPECT_FALSE(st.next());
    EXPECT_TRUE(db.hasTable("t"));
    EXPECT_FALSE(db.hasTable("u"));
    EXPECT_EQ(db.tableColumns("t"), QStringList({"i", "d", "s", "b", "n"}));
}

TEST(SqliteDb, FailuresCarryTheExtendedResultCode)
{
    TempDir tmp;
    try {
        SqliteDb::openReadOnly(tmp.path("missing.db"));
        FAIL() << "opened a missing file";
    } catch (const SqliteError &e) {
        // The low byte of an extended code is the primary code, so this accepts whichever kind of
        // open failure was reported.
        EXPECT_EQ(e.code() & 0xFF, SQLITE_CANTOPEN);
    }

    QFile junk(tmp.path("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    // The open stands outside the try because it has to succeed: SQLite reads the header only when
    // first needed, here in prepare.
    SqliteDb db = SqliteDb::openReadOnly(junk.fileName());
    try {
        db.prepare("SELECT * FROM Files");
        FAIL() << "prepared on a file that is not a database";
    } catch (const SqliteError &e) {
        EXPECT_EQ(e.code(), SQLITE_NOTADB);
    }

    runSqlScript(tmp.path("ok.db"), "CREATE TABLE t (v);");
    SqliteDb ok = SqliteDb::openReadOnly(tmp.path("ok.db"));
    EXPECT_THROW(ok.prepare("SELECT nope FROM t"), SqliteError);
    // The write may be refused in prepare or in next; the expectation covers both calls.
    EXPECT_THROW(ok.prepare("INSERT INTO t VALUES (1)").next(), SqliteError);
}

// Threads that fail at once on one shared connection each get their own failure: the message is
// read together with the call that failed, never after another thread's failure replaced it.
TEST(SqliteDb, SharedConnectionKeepsEachThreadsFailure)
{
    TempDir tmp;
    runSqlScript(tmp.path("Manifest.db"), "CREATE TABLE Files (fileID TEXT);");
    const SqliteDb db =
        SqliteDb::openReadOnly(tmp.path("Manifest.db"), SqliteDb::Sharing::Shared);
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    std::atomic<int> mixedUp{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&db, &mixedUp, t] {
            // Each thread asks for a column of its own, and SQLite's message ends with the missing
            // name, as in "no such column: missing_3". A message ending otherwise came from
            // another thread's failure.
            const QString column = QStringLiteral("missing_%1").arg(t);
            const QByteArray sql = "SELECT " + column.toUtf8() + " FROM Files";
            for (int i = 0; i < kRounds; ++i) {
                try {
                    db.prepare(sql.constData());
                } catch (const SqliteError &e) {
                    if (!QString::fromUtf8(e.what()).endsWith(column))
                        ++mixedUp;
                }
            }
        });
    }
    // Joining comes before the count is read, and before the connection and counter that the
    // threads hold by reference go away.
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(mixedUp.load(), 0);
}
