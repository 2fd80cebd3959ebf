#pragma once

#include "parsers/row_batch.h"
#include "parsers/string_pool.h"
#include "services/base/regular_file.h"
#include "services/base/sqlite_db.h"

#include <QList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace lumaret {

// Reading a large query that ends in "ORDER BY <column> ASC" without letting SQLite sort it.
//
// SQLite sorts such a query by feeding its rows, in the order its loops produce them, through a
// stable sorter, or walks an index that starts with the ORDER BY column and needs no sorter. When
// the plan shows exactly that (the outer table scanned whole, by rowid or along one index, the
// joins the same as with a rowid range, then a temporary sort or none), the same rows in the same
// order come from stepping the query without ORDER BY in several disjoint rowid ranges of the
// outer table at once, each on its own connection, and sorting the records afterwards with a
// stable sort on the ORDER BY column followed by the scanned index's columns (rows of one outer
// row stay together, in their join order; rowid order breaks the remaining ties, as in the index).
// Each range must cost what its rows cost: every join must be a search of the joined table's own
// primary key or of an index it searches on all columns (so that its matches also come in that
// table's rowid order); an automatic index would be built again for every range, a scan of a
// joined table made again for every row. Any other plan, and keys that are not numbers, fall back
// to the query as written, which then costs what it costs SQLite alone. The result is the same in
// every case, whatever the number of cores.

// One row's place in "ORDER BY <column> ASC" for null and numeric cells: null first, then numbers
// by value, integers and reals compared exactly. Packed (9 bytes instead of 16): a large read
// holds one or two per record until they are sorted.
struct __attribute__((packed)) SortKey {
    enum class Kind : quint8 { Null, Integer, Real, Other };
    SortKey() : integer(0) {}
    Kind kind = Kind::Null;
    union {
        qint64 integer;
        double real;
    };
    // Kind::Other for text and blobs, which this order does not cover.
    static SortKey of(const RowBatch &b, qsizetype row, int col);
    friend bool operator<(const SortKey &a, const SortKey &b);
};
static_assert(sizeof(SortKey) == 9);

// A reader's query and what the scan needs to know about it.
// Every range's connection reads the very file of the connection the read was given, through a
// duplicate of its descriptor: the path is never opened again, so whatever takes its place (or
// the place of a folder on the way to it) meanwhile is never read, nor mixed into the result.
struct OrderedQuery {
    const char *sql;    // the query exactly as the reader defines it, ending in its ORDER BY
    const char *alias;  // the alias of the outer table in sql ("m")
    const char *table;  // the outer table ("message")
    std::vector<const char *> columns;  // result columns to keep; the first is the sort key
};

// How to read a query in parallel: the rowid ranges [first, last] in rowid order, the result
// columns added after the reader's ones to break ties (the scanned index's columns), and which of
// those sort descending.
struct RangePlan {
    std::vector<std::pair<qint64, qint64>> ranges;
    QList<QByteArray> tieColumns;  // column names of the outer table
    std::vector<bool> descending;
    // Sort keys per record: the ORDER BY column, then the tie columns.
    int width() const { return 1 + int(tieColumns.size()); }
};

// The ranges to ask parallelRanges for when the outer table holds about rows rows.
constexpr qsizetype maxRangesFor(qsizetype rows) { return 1 + rows / 1024; }

// The plan for q on db, in at most maxRanges ranges (rowids may be spread far apart), or nullopt
// when its rows cannot be read that way. Never throws: a failure here leaves the rows to the
// query as written.
std::optional<RangePlan> parallelRanges(const SqliteDb &db, const OrderedQuery &q,
                                        qsizetype maxRanges);
// The query without its ORDER BY, with the plan's tie columns added to its result and limited to
// the rowids first..last of the outer table.
QByteArray rangedSql(const OrderedQuery &q, const RangePlan &plan, qint64 first, qint64 last);
// Positions of records in stable sorted order of their keys, width consecutive entries of keys
// each (the first ascending, the others as descending says); empty when already in order.
std::vector<qint32> stableOrder(const std::vector<SortKey> &keys, const RangePlan &plan);

// Turns one block of captured rows into records: appends each record to rows and the block row it
// came from to from (rows may be skipped, never reordered). Called on several threads at once,
// each with its own pool for the texts that repeat across rows (kept across its blocks).
template <typename Row>
using ConvertBlock = std::function<void(const RowBatch &, StringPool &pool, QList<Row> &rows,
                                        std::vector<qint32> &from)>;

namespace scan_detail {

// Rows per block: small blocks for the range scans, whose many threads each hold one; larger
// ones for the query as written, whose texts are pooled per block.
constexpr qsizetype kBlockRows = 1024;
constexpr qsizetype kPlainBlockRows = 4096;

// Converted records, with their sort keys (RangePlan::width per record, none for the query as
// written).
template <typename Row>
struct Block {
    QList<Row> rows;
    std::vector<SortKey> keys;
    bool numericKeys = true;
    std::exception_ptr failure;  // what the work threw, as it was thrown
};

// Runs work on the pool; a failure comes back in the block as it was thrown (a future would
// wrap it in another type, and the readers tell failures apart by type).
template <typename Row, typename Work>
QFuture<Block<Row>> runBlock(QThreadPool &pool, Work work)
{
    // Under the caller's cancellation: a range opens a connection of its own.
    return QtConcurrent::run(&pool, withQueryCancel([work] {
        try {
            return work();
        } catch (...) {
            Block<Row> failed;
            failed.failure = std::current_exception();
            return failed;
        }
    }));
}

std::vector<int> columnIndexes(const SqlStatement &st, const OrderedQuery &q);
// The result name of the i-th tie column.
QByteArray tieAlias(qsizetype i);

// keyColumns: the block columns that hold the sort keys.
template <typename Row>
void convertInto(Block<Row> &out, const RowBatch &batch, StringPool &pool,
                 const ConvertBlock<Row> &convert, const std::vector<int> &keyColumns)
{
    std::vector<qint32> from;
    convert(batch, pool, out.rows, from);
    for (const qint32 r : from) {
        for (const int c : keyColumns) {
            const SortKey k = SortKey::of(batch, r, c);
            out.numericKeys = out.numericKeys && k.kind != SortKey::Kind::Other;
            out.keys.push_back(k);
        }
    }
}

// The records of one rowid range, on a connection of its own to file.
template <typename Row>
Block<Row> scanRange(const RegularFile &file, const OrderedQuery &q, const RangePlan &plan,
                     size_t range, const ConvertBlock<Row> &convert, StringPool &pool)
{
    const auto &[first, last] = plan.ranges[range];
    const SqliteDb db = SqliteDb::openReadOnly(file);
    // One pass over the pages: a small page cache is enough for each of the many connections.
    db.prepare("PRAGMA cache_size = -256").next();
    SqlStatement st = db.prepare(rangedSql(q, plan, first, last).constData());
    std::vector<int> columns = columnIndexes(st, q);
    std::vector<int> keyColumns = {0};
    for (qsizetype i = 0; i < plan.tieColumns.size(); ++i) {
        keyColumns.push_back(int(columns.size()));
        columns.push_back(st.column(tieAlias(i).constData()));
    }
    RowBatch batch(columns);
    Block<Row> out;
    while (st.next()) {
        batch.capture(st);
        if (batch.size() == kBlockRows) {
            convertInto(out, batch, pool, convert, keyColumns);
            batch.clear();
        }
    }
    convertInto(out, batch, pool, convert, keyColumns);
    return out;
}

// Puts rows into order (rows[i] becomes the old rows[order[i]]) by following cycles in place.
template <typename Row>
void permute(QList<Row> &rows, const std::vector<qint32> &order)
{
    std::vector<bool> done(order.size(), false);
    for (size_t start = 0; start < order.size(); ++start) {
        if (done[start] || order[start] == qint32(start))
            continue;
        Row held = std::move(rows[qsizetype(start)]);
        size_t at = start;
        while (size_t(order[at]) != start) {
            rows[qsizetype(at)] = std::move(rows[order[at]]);
            done[at] = true;
            at = size_t(order[at]);
        }
        rows[qsizetype(at)] = std::move(held);
        done[at] = true;
    }
}

// Moves a block's records to the end of rows, each seen by adopt first.
template <typename Row>
void adoptInto(QList<Row> &rows, QList<Row> &block, const std::function<void(Row &)> &adopt)
{
    for (Row &row : block) {
        adopt(row);
        rows.append(std::move(row));
    }
    block = QList<Row>();
}

template <typename Row>
QFuture<Block<Row>> convertLater(QThreadPool &pool, std::shared_ptr<const RowBatch> batch,
                                 const ConvertBlock<Row> &convert, ThreadStringPools &texts)
{
    return runBlock<Row>(pool, [batch, &convert, &texts] {
        Block<Row> out;
        convertInto(out, *batch, texts.current(), convert, {});
        return out;
    });
}

// The query as written, stepped on this thread while a small pool converts the blocks; they join
// the result in order as soon as they can, so that converted blocks do not pile up beside it.
template <typename Row>
QList<Row> scanAsWritten(const SqliteDb &db, const OrderedQuery &q, const ConvertBlock<Row> &convert,
                         const std::function<void(Row &)> &adopt)
{
    SqlStatement st = db.prepare(q.sql);
    const std::vector<int> columns = columnIndexes(st, q);
    ThreadStringPools texts;  // outlives the threads' work
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    QList<Row> rows;
    std::deque<QFuture<Block<Row>>> pending;
    auto collect = [&](bool all) {
        while (!pending.empty() && (all || pending.front().isFinished())) {
            Block<Row> b = pending.front().takeResult();
            pending.pop_front();
            if (b.failure)
                std::rethrow_exception(b.failure);
            adoptInto(rows, b.rows, adopt);
        }
    };
    auto batch = std::make_shared<RowBatch>(columns);
    auto flush = [&] {
        pending.push_back(convertLater<Row>(pool, std::move(batch), convert, texts));
        batch = std::make_shared<RowBatch>(columns);
        // Stepping outruns converting: wait rather than let copied blocks pile up.
        if (pending.size() > 4)
            pending.front().waitForFinished();
        collect(false);
    };
    try {
        while (st.next()) {
            batch->capture(st);
            if (batch->size() == kPlainBlockRows)
                flush();
        }
    } catch (...) {
        pool.waitForDone();
        throw;
    }
    flush();
    collect(true);
    return rows;
}

// Runs the plan's ranges in rowid order, a few more than the threads at a time, and joins their
// records to rows in that order (the order of the query without ORDER BY), their sort keys to
// keys; finished ranges never wait long beside the result. False when a key is not a number.
// Every range reads file.
template <typename Row>
bool gatherRanges(const RegularFile &file, const OrderedQuery &q, const RangePlan &plan,
                  const ConvertBlock<Row> &convert, const std::function<void(Row &)> &adopt,
                  QList<Row> &rows, std::vector<SortKey> &keys)
{
    ThreadStringPools texts;  // outlives the threads' work
    QThreadPool pool;
    const int threads = qMax(1, QThread::idealThreadCount());
    pool.setMaxThreadCount(threads);
    std::deque<QFuture<Block<Row>>> running;
    size_t next = 0;
    auto startMore = [&] {
        for (; next < plan.ranges.size() && running.size() <= size_t(threads); ++next) {
            running.push_back(runBlock<Row>(pool, [&file, &q, &plan, &convert, &texts, range = next] {
                return scanRange<Row>(file, q, plan, range, convert, texts.current());
            }));
        }
    };
    bool numeric = true;
    startMore();
    try {
        while (!running.empty()) {
            Block<Row> b = running.front().takeResult();
            running.pop_front();
            if (b.failure)
                std::rethrow_exception(b.failure);
            startMore();
            numeric = numeric && b.numericKeys;
            keys.insert(keys.end(), b.keys.begin(), b.keys.end());
            adoptInto(rows, b.rows, adopt);
        }
    } catch (...) {
        pool.waitForDone();
        throw;
    }
    return numeric;
}

}  // namespace scan_detail

// The records of q's rows in exactly the order of its ORDER BY. db is an open connection, whose
// file every other connection of the read opens through its descriptor; rowHint, the expected count of records, sizes the result; adopt sees every record on
// the one thread that gathers them (to share texts across the whole result). Throws what SQLite
// throws; convert may throw too.
// plan is what parallelRanges gave for q, nullopt for the query as written.
template <typename Row>
QList<Row> readOrdered(const SqliteDb &db, const OrderedQuery &q, const std::optional<RangePlan> &plan,
                       qsizetype rowHint, const ConvertBlock<Row> &convert,
                       const std::function<void(Row &)> &adopt)
{
    using namespace scan_detail;
    if (!plan)
        return scanAsWritten<Row>(db, q, convert, adopt);
    const RegularFile file = db.file();
    // The ranges have connections of their own; this one waits, its cache emptied, in case the
    // keys turn out not to be numbers.
    db.releaseCache();
    QList<Row> rows;
    rows.reserve(rowHint);
    std::vector<SortKey> keys;
    keys.reserve(size_t(rowHint) * size_t(plan->width()));
    if (!gatherRanges<Row>(file, q, *plan, convert, adopt, rows, keys)) {
        rows = QList<Row>();
        return scanAsWritten<Row>(db, q, convert, adopt);
    }
    permute(rows, stableOrder(keys, *plan));
    return rows;
}

template <typename Row>
QList<Row> readOrdered(const SqliteDb &db, const OrderedQuery &q, qsizetype rowHint,
                       const ConvertBlock<Row> &convert, const std::function<void(Row &)> &adopt)
{
    return readOrdered<Row>(db, q, parallelRanges(db, q, maxRangesFor(rowHint)), rowHint, convert,
                            adopt);
}

}  // namespace lumaret
