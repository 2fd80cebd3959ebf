#pragma once

#include "parsers/row_batch.h"
#include "services/base/sqlite_db.h"

#include <QList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace lumaret {

// Reading a large query that ends in "ORDER BY <column> ASC" without letting SQLite sort it.
//
// SQLite sorts such a query by feeding its rows, in the order its loops produce them, through a
// stable sorter. When the plan shows exactly that (the outer table scanned whole, by rowid or
// along one index, the joins the same as with a rowid range, then a temporary sort), the same
// rows in the same order come from stepping the query without ORDER BY in several disjoint rowid
// ranges of the outer table at once, each on its own connection, and sorting the records
// afterwards with a stable sort on the ORDER BY column followed by the scanned index's columns
// (rows of one outer row stay together, in their join order; rowid order breaks the remaining
// ties, as in the index). Any other plan, and keys that are not numbers, fall back to the query
// as written. The result is the same in every case, whatever the number of cores.

// One row's place in "ORDER BY <column> ASC" for null and numeric cells: null first, then numbers
// by value, integers and reals compared exactly.
struct SortKey {
    enum class Kind : quint8 { Null, Integer, Real, Other };
    Kind kind = Kind::Null;
    union {
        qint64 integer = 0;
        double real;
    };
    // Kind::Other for text and blobs, which this order does not cover.
    static SortKey of(const RowBatch &b, qsizetype row, int col);
    friend bool operator<(const SortKey &a, const SortKey &b);
};

// A reader's query and what the scan needs to know about it.
struct OrderedQuery {
    QString path;       // the database file; every range opens its own read-only connection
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

// The plan for q on db, or nullopt when its rows cannot be read that way. Never throws: a failure
// here leaves the rows to the query as written.
std::optional<RangePlan> parallelRanges(const SqliteDb &db, const OrderedQuery &q);
// The query without its ORDER BY, with the plan's tie columns added to its result and limited to
// the rowids first..last of the outer table.
QByteArray rangedSql(const OrderedQuery &q, const RangePlan &plan, qint64 first, qint64 last);
// Positions of records in sorted order: by their keys, width consecutive entries of keys (the
// first ascending, the others as descending says), then by their sequence number.
std::vector<qint32> sortedOrder(const std::vector<SortKey> &keys, const std::vector<qint64> &seqs,
                                const RangePlan &plan);

// Turns one block of captured rows into records: appends each record to rows and the block row it
// came from to from (rows may be skipped, never reordered). Called on several threads at once.
template <typename Row>
using ConvertBlock = std::function<void(const RowBatch &, QList<Row> &rows, std::vector<qint32> &from)>;

namespace scan_detail {

constexpr qsizetype kBlockRows = 1024;

// Converted records of one block of captured rows, with their sort keys (width per record) and
// the place of the first in the concatenation of the ranges.
template <typename Row>
struct Block {
    QList<Row> rows;
    std::vector<SortKey> keys;
    qint64 firstSeq = 0;
    bool numericKeys = true;
};

std::vector<int> columnIndexes(const SqlStatement &st, const OrderedQuery &q);
// The result name of the i-th tie column.
QByteArray tieAlias(qsizetype i);
// Sequence numbers: the range's index above the record's position inside it.
inline qint64 firstSeq(int range, qint64 position) { return (qint64(range) << 40) + position; }

// keyColumns: the block columns that hold the sort keys (none when the order is SQLite's own).
template <typename Row>
Block<Row> convertBlock(const RowBatch &batch, const ConvertBlock<Row> &convert,
                        const std::vector<int> &keyColumns)
{
    Block<Row> block;
    block.rows.reserve(batch.size());
    std::vector<qint32> from;
    convert(batch, block.rows, from);
    block.keys.reserve(from.size() * keyColumns.size());
    for (const qint32 r : from) {
        for (const int c : keyColumns) {
            const SortKey k = SortKey::of(batch, r, c);
            block.numericKeys = block.numericKeys && k.kind != SortKey::Kind::Other;
            block.keys.push_back(k);
        }
    }
    return block;
}

// Where range scans hand their blocks to the thread that gathers them, in any order.
template <typename Row>
class BlockQueue {
public:
    void push(Block<Row> block)
    {
        std::lock_guard guard(_lock);
        _blocks.push_back(std::move(block));
        _ready.notify_one();
    }
    void finish(std::exception_ptr failure)
    {
        std::lock_guard guard(_lock);
        ++_finished;
        if (failure && !_failure)
            _failure = failure;
        _ready.notify_one();
    }
    // The next block; nullopt once all `ranges` scans have finished and every block was taken.
    std::optional<Block<Row>> pop(int ranges)
    {
        std::unique_lock guard(_lock);
        _ready.wait(guard, [&] { return !_blocks.empty() || _finished == ranges; });
        if (_blocks.empty())
            return std::nullopt;
        Block<Row> b = std::move(_blocks.front());
        _blocks.pop_front();
        return b;
    }
    std::exception_ptr failure() const { return _failure; }

private:
    std::mutex _lock;
    std::condition_variable _ready;
    std::deque<Block<Row>> _blocks;
    int _finished = 0;
    std::exception_ptr _failure;
};

template <typename Row>
void scanRange(const OrderedQuery &q, const RangePlan &plan, int range,
               const ConvertBlock<Row> &convert, BlockQueue<Row> &out)
{
    const auto &[first, last] = plan.ranges[size_t(range)];
    const SqliteDb db = SqliteDb::openReadOnly(q.path);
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
    qint64 position = 0;
    auto flush = [&] {
        Block<Row> b = convertBlock(batch, convert, keyColumns);
        b.firstSeq = firstSeq(range, position);
        position += b.rows.size();
        out.push(std::move(b));
        batch.clear();
    };
    while (st.next()) {
        batch.capture(st);
        if (batch.size() == kBlockRows)
            flush();
    }
    flush();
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

// The query as written, stepped on this thread while a small pool converts the blocks; they join
// the result in order as soon as they can, so that converted blocks do not pile up beside it.
template <typename Row>
QList<Row> scanAsWritten(const SqliteDb &db, const OrderedQuery &q, const ConvertBlock<Row> &convert)
{
    SqlStatement st = db.prepare(q.sql);
    const std::vector<int> columns = columnIndexes(st, q);
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    QList<Row> rows;
    std::deque<QFuture<Block<Row>>> pending;
    auto collect = [&](bool all) {
        while (!pending.empty() && (all || pending.front().isFinished())) {
            QList<Row> chunk = pending.front().takeResult().rows;
            pending.pop_front();
            std::move(chunk.begin(), chunk.end(), std::back_inserter(rows));
        }
    };
    auto batch = std::make_shared<RowBatch>(columns);
    auto flush = [&] {
        pending.push_back(QtConcurrent::run(&pool, [batch, &convert] {
            return convertBlock(*batch, convert, {});
        }));
        batch = std::make_shared<RowBatch>(columns);
        // Stepping outruns converting: wait rather than let copied blocks pile up.
        if (pending.size() > 4)
            pending.front().waitForFinished();
        collect(false);
    };
    try {
        while (st.next()) {
            batch->capture(st);
            if (batch->size() == kBlockRows)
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

}  // namespace scan_detail

// The records of q's rows in exactly the order of its ORDER BY. db is an open connection to
// q.path; rowHint, the expected count of records, sizes the result. Throws what SQLite throws;
// convert may throw too.
template <typename Row>
QList<Row> readOrdered(const SqliteDb &db, const OrderedQuery &q, qsizetype rowHint,
                       const ConvertBlock<Row> &convert)
{
    using namespace scan_detail;
    const std::optional<RangePlan> plan = parallelRanges(db, q);
    if (!plan)
        return scanAsWritten<Row>(db, q, convert);
    const int ranges = int(plan->ranges.size());
    BlockQueue<Row> queue;
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
    for (int range = 0; range < ranges; ++range) {
        pool.start([&q, &plan, &convert, &queue, range] {
            std::exception_ptr failure;
            try {
                scanRange<Row>(q, *plan, range, convert, queue);
            } catch (...) {
                failure = std::current_exception();
            }
            queue.finish(failure);
        });
    }
    // Blocks join the result as they come, whatever their range; their sequence numbers keep the
    // order of the ranges for the sort.
    QList<Row> rows;
    rows.reserve(rowHint);
    std::vector<SortKey> keys;
    std::vector<qint64> seqs;
    bool numeric = true;
    while (std::optional<Block<Row>> b = queue.pop(ranges)) {
        numeric = numeric && b->numericKeys;
        keys.insert(keys.end(), b->keys.begin(), b->keys.end());
        for (qsizetype i = 0; i < b->rows.size(); ++i)
            seqs.push_back(b->firstSeq + i);
        std::move(b->rows.begin(), b->rows.end(), std::back_inserter(rows));
    }
    if (queue.failure())
        std::rethrow_exception(queue.failure());
    if (!numeric) {
        rows = QList<Row>();
        return scanAsWritten<Row>(db, q, convert);
    }
    permute(rows, sortedOrder(keys, seqs, *plan));
    return rows;
}

}  // namespace lumaret
