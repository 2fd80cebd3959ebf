#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QElapsedTimer>
#include <chrono>
#include <future>
#include <thread>

#include "services/base/sqlite_db.h"
#include "support/sqlite_writer.h"
#include "support/scoped_time_limit.h"
#include "support/temp_home.h"

using namespace lumaret;
using namespace lumaret::test;

namespace {

// A small database whose views hide queries without end, the shapes a phone database's tables
// could be replaced with.
QString hostileDatabase(const TempDir &tmp) {
    const QString path = tmp.path("hostile.db");
    runSqlScript(
        path,
        "CREATE TABLE t (v TEXT);"
        "INSERT INTO t VALUES ('a'), ('b'), ('c'), ('d'), ('e'), ('f'), ('g'), ('h');"
        "CREATE VIEW endless_rows AS WITH RECURSIVE n(i) AS "
        "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i AS v FROM n;"
        "CREATE VIEW endless_silence AS WITH RECURSIVE n(i) AS "
        "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT i AS v FROM n WHERE i < 0;"
        "CREATE VIEW cross_join AS SELECT a.v FROM t a, t b, t c, t d, t e, t f, t g, t h, "
        "t i, t j WHERE a.v || b.v || c.v || d.v || e.v || f.v || g.v || h.v || i.v || j.v "
        "= 'zz';"
        "CREATE VIEW long_values AS WITH RECURSIVE n(i) AS "
        "(SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT zeroblob(50000000) AS v FROM n;"
        "CREATE VIRTUAL TABLE over_endless USING fts5(v, content='endless_rows', "
        "content_rowid='v');");
    return path;
}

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

// A query that would run for ever (a view over a recursive query, a cross join of billions of
// rows, a row of values without end, one endless under a virtual table) ends within a short
// limit as an interruption; the connection is then spent, and says so.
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
             Case{"rows without end", "SELECT v FROM endless_rows", SQLITE_INTERRUPT},
             Case{"a count without end", "SELECT count(*) FROM endless_silence", SQLITE_INTERRUPT},
             Case{"a cross join", "SELECT v FROM cross_join", SQLITE_INTERRUPT},
             Case{"a sort without end", "SELECT v FROM endless_rows ORDER BY v DESC",
                  SQLITE_INTERRUPT},
             Case{"values longer than the file", "SELECT v FROM long_values", SQLITE_TOOBIG},
             Case{"a virtual table over rows without end", "SELECT v FROM over_endless",
                  SQLITE_INTERRUPT},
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
        return stepAll(*under, "SELECT count(*) FROM endless_silence");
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
