#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <chrono>
#include <future>
#include <thread>

#include "services/base/sqlite_db.h"
#include "support/phone_databases.h"
#include "support/sqlite_writer.h"
#include "support/scoped_time_limit.h"
#include "support/temp_home.h"

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A small database of one table, t, beside a view and a full-text table over it.
QString hostileDatabase(const TempDir &tmp) {
    const QString path = tmp.path("hostile.db");
    runSqlScript(
        path,
        "CREATE TABLE t (v TEXT);"
        "INSERT INTO t VALUES ('a'), ('b'), ('c'), ('d'), ('e'), ('f'), ('g'), ('h');"
        "CREATE VIEW endless_rows AS WITH RECURSIVE n(i) AS "
        "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i AS v FROM n;"
        "CREATE VIRTUAL TABLE over_endless USING fts5(v, content='endless_rows', "
        "content_rowid='v');");
    return path;
}

// Queries that would run for ever, as a hostile schema could make the readers' ones.
#define ENDLESS "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
constexpr const char *kEndlessRows = ENDLESS "SELECT i AS v FROM n";
constexpr const char *kEndlessCount = ENDLESS "SELECT count(*) FROM n WHERE i < 0";
constexpr const char *kCrossJoin =
    "SELECT a.v FROM t a, t b, t c, t d, t e, t f, t g, t h, t i, t j WHERE a.v || b.v || c.v "
    "|| d.v || e.v || f.v || g.v || h.v || i.v || j.v = 'zz'";
constexpr const char *kEndlessSort = ENDLESS "SELECT i AS v FROM n ORDER BY v DESC";
constexpr const char *kLongValues = ENDLESS "SELECT zeroblob(50000000) AS v FROM n";
#undef ENDLESS

// Steps query to its end; the code of the failure that stopped it, 0 when none did.
int stepAll(const SqliteDb &db, const char *query) {
    try {
        SqlStatement st = db.prepare(query);
        while (st.next())
            (void)st.rawBlob(0);
    } catch (const SqliteError &e) {
        return e.code() & 0xff;
    }
    return 0;
}

}  // namespace

// A query that would run for ever (a recursive query, a cross join of billions of rows, a row of
// values without end) ends within a short limit as an interruption; the connection is then spent,
// and says so. Views, and virtual tables over them, fail at once.
TEST(SqliteBounds, QueriesWithoutEndStopAndSpendTheirConnection) {
    const ScopedTimeLimit limit({0.3, 0.0});
    TempDir tmp;
    const QString path = hostileDatabase(tmp);
    struct Case {
        const char *name;
        const char *query;
        int code;
    };
    for (const Case &c : {
             Case{"rows without end", kEndlessRows, SQLITE_INTERRUPT},
             Case{"a count without end", kEndlessCount, SQLITE_INTERRUPT},
             Case{"a cross join", kCrossJoin, SQLITE_INTERRUPT},
             Case{"a sort without end", kEndlessSort, SQLITE_INTERRUPT},
             Case{"values longer than the file", kLongValues, SQLITE_TOOBIG},
             // Views are off: neither a view nor a virtual table over one runs.
             Case{"a view", "SELECT v FROM endless_rows", SQLITE_ERROR},
             Case{"a virtual table over a view", "SELECT v FROM over_endless", SQLITE_ERROR},
         }) {
        SCOPED_TRACE(c.name);
        const SqliteDb db = SqliteDb::openReadOnly(path);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(stepAll(db, c.query), c.code);
        EXPECT_LT(timer.elapsed(), 5000);
        if (c.code == SQLITE_INTERRUPT) {
            EXPECT_TRUE(db.overran());
            EXPECT_EQ(stepAll(db, "SELECT v FROM t"), SQLITE_INTERRUPT);
        }
    }
    // The same short limit reads a real table in full.
    const SqliteDb db = SqliteDb::openReadOnly(path);
    SqlStatement st = db.prepare("SELECT v FROM t");
    int rows = 0;
    while (st.next())
        ++rows;
    EXPECT_EQ(rows, 8);
    EXPECT_FALSE(db.overran());
}

// Only the time spent inside SQLite counts: a reader that is slow between rows, or a connection
// kept open beside a long read, is never stopped for it.
TEST(SqliteBounds, TimeCountsOnlyInsideTheSteps) {
    const ScopedTimeLimit limit({0.2, 0.0});
    TempDir tmp;
    const SqliteDb db = SqliteDb::openReadOnly(hostileDatabase(tmp));
    SqlStatement st = db.prepare("SELECT v FROM t");
    int rows = 0;
    while (st.next()) {
        ++rows;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(rows, 8);
    EXPECT_FALSE(db.overran());
}

// A statement gives at most about one row per two bytes of its file, however many its query makes.
TEST(SqliteBounds, RowsAreBoundedByTheFilesSize) {
    TempDir tmp;
    const SqliteDb db = SqliteDb::openReadOnly(hostileDatabase(tmp));
    EXPECT_EQ(stepAll(db,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                      "WHERE i < 100000) SELECT i FROM n"),
              0);
    EXPECT_FALSE(db.overran());
    EXPECT_EQ(stepAll(db,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                      "WHERE i < 1000000) SELECT i FROM n"),
              SQLITE_INTERRUPT);
    EXPECT_TRUE(db.overran());
}

// A cancellation stops the running query of every connection opened under it, from any thread,
// within moments, and every later one; connections opened outside it, or under another, go on.
TEST(SqliteBounds, CancellingStopsTheConnectionsOpenedUnderIt) {
    TempDir tmp;
    const QString path = hostileDatabase(tmp);
    const QueryCancel cancel;
    std::optional<SqliteDb> under, handedOn;
    {
        const QueryCancelScope scope(cancel);
        EXPECT_TRUE(QueryCancelScope::current().has_value());
        under.emplace(SqliteDb::openReadOnly(path));
        // Work handed to another thread opens there under the same cancellation.
        std::async(std::launch::async,
                   withQueryCancel([&] { handedOn.emplace(SqliteDb::openReadOnly(path)); }))
            .get();
        {
            const QueryCancelScope inner(std::nullopt);
            EXPECT_FALSE(QueryCancelScope::current().has_value());
        }
        EXPECT_TRUE(QueryCancelScope::current().has_value());
    }
    EXPECT_FALSE(QueryCancelScope::current().has_value());
    const SqliteDb outside = SqliteDb::openReadOnly(path);

    auto running = std::async(std::launch::async, [&] {
        return stepAll(*under, kEndlessCount);
    });
    EXPECT_EQ(running.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    QElapsedTimer timer;
    timer.start();
    cancel.cancel();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(running.get(), SQLITE_INTERRUPT);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_FALSE(under->overran());
    EXPECT_EQ(stepAll(*under, "SELECT v FROM t"), SQLITE_INTERRUPT);
    EXPECT_EQ(stepAll(*handedOn, "SELECT v FROM t"), SQLITE_INTERRUPT);
    EXPECT_EQ(stepAll(outside, "SELECT v FROM t"), 0);
}

namespace {

// The table t of one text column v and columns g0 .. g40, each but g0 computed from the one
// before, read twice.
QString computedChain() {
    QString sql = "CREATE TABLE t (v TEXT, g0 AS (length(v))";
    for (int i = 1; i <= 40; ++i)
        sql += QStringLiteral(", g%1 AS (g%2 + g%2)").arg(i).arg(i - 1);
    return sql + ");";
}

}  // namespace

// Only an ordinary table passes the check, whatever the case its name is written in; a view, a
// virtual table or a table with a column computed as it is read fails it as a damaged file does.
// A table the file lacks is left to the queries, and so is a schema that cannot be read (a row
// saying "table" for what its text makes a view), which then fails them as damaged. The check
// never prepares what it refuses: a union chain that SQLite would take seconds to expand is
// refused within moments.
TEST(SqliteBounds, OnlyOrdinaryTablesPassTheTableCheck) {
    struct Case {
        const char *name;
        QString schema;
        bool passes;  // else the check fails
        int queryCode;  // of a query of the table rows once the check passed
    };
    const QString base = "CREATE TABLE rows (v TEXT); INSERT INTO rows VALUES ('a');";
    const QList<Case> cases = {
        {"an ordinary table", base + "CREATE TABLE t (v TEXT);", true, 0},
        {"an ordinary table in upper case", base + "CREATE TABLE \"T\" (v TEXT);", true, 0},
        {"no such table", base, true, 0},
        {"a stored computed column", base + "CREATE TABLE t (v TEXT, w AS (v || v) STORED);",
         true, 0},
        {"a view", base + "CREATE VIEW t AS SELECT * FROM rows;", false, 0},
        {"a view in upper case", base + "CREATE VIEW \"T\" AS SELECT * FROM rows;", false, 0},
        {"a full-text table", base + "CREATE VIRTUAL TABLE t USING fts5(v);", false, 0},
        {"a column computed when read", base + "CREATE TABLE t (v TEXT, w AS (v || v));", false,
         0},
        {"a union chain",
         base + unionChainSql("rows", "s", 16) + "CREATE VIEW t AS SELECT * FROM s15;", false, 0},
        {"a view behind a table's row",
         base + "CREATE VIEW t AS SELECT * FROM rows; PRAGMA writable_schema = ON;"
                "UPDATE sqlite_master SET type = 'table' WHERE name = 't';",
         true, SQLITE_CORRUPT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const QString path = tmp.path("t.db");
        runSqlScript(path, c.schema);
        const SqliteDb db = SqliteDb::openReadOnly(path);
        QElapsedTimer timer;
        timer.start();
        try {
            db.requireOrdinaryTables({"rows", "t"});
            EXPECT_TRUE(c.passes) << "passed";
            EXPECT_EQ(stepAll(db, "SELECT v FROM rows"), c.queryCode);
        } catch (const SqliteError &e) {
            EXPECT_FALSE(c.passes) << e.what();
            EXPECT_EQ(e.code(), SQLITE_CORRUPT) << e.what();
        }
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_FALSE(db.overran());
    }
}

// Preparing is bounded where the time bound cannot reach: a statement that a schema makes grow
// exponentially (a column computed from one computed from another, 40 deep, each read twice)
// stops while it is built and spends its connection, and a view 16 unions deep is refused
// before SQLite expands it.
TEST(SqliteBounds, StatementsThatASchemaMakesExplodeStopWhilePrepared) {
    TempDir tmp;
    const QString path = tmp.path("t.db");
    runSqlScript(path,
                 computedChain() + "INSERT INTO t (v) VALUES ('a');" + unionChainSql("t", "s", 16));
    for (const auto &[query, code] : {std::pair{"SELECT g40 FROM t", SQLITE_INTERRUPT},
                                      std::pair{"SELECT * FROM s15", SQLITE_ERROR}}) {
        SCOPED_TRACE(query);
        const SqliteDb db = SqliteDb::openReadOnly(path);
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(stepAll(db, query), code);
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_EQ(db.overran(), code == SQLITE_INTERRUPT);
    }
    // The same columns a few levels deep are read.
    const SqliteDb db = SqliteDb::openReadOnly(path);
    SqlStatement st = db.prepare("SELECT g5 FROM t");
    ASSERT_TRUE(st.next());
    EXPECT_EQ(st.integer(0), 32);
    EXPECT_FALSE(db.overran());
}
