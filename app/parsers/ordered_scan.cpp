#include "parsers/ordered_scan.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <numeric>

namespace lumaret {

namespace {

// Rowids per range: enough to keep a thread busy a while, few enough that the ranges waiting to
// join the result stay small.
constexpr quint64 kRangeRows = 4096;

// A column name of the phone's database as an SQL identifier: quoted, inner quotes doubled.
QByteArray quotedName(QByteArray name)
{
    return '"' + name.replace('"', "\"\"") + '"';
}

int rank(SortKey::Kind k)
{
    switch (k) {
    case SortKey::Kind::Null: return 0;
    case SortKey::Kind::Integer:
    case SortKey::Kind::Real: return 1;
    case SortKey::Kind::Other: break;
    }
    return 2;
}

// The lines of SQLite's query plan for sql, in order.
QStringList planOf(const SqliteDb &db, const QByteArray &sql)
{
    SqlStatement st = db.prepare(QByteArray("EXPLAIN QUERY PLAN " + sql).constData());
    const int detail = st.column("detail");
    QStringList lines;
    while (st.next())
        lines << st.text(detail);
    return lines;
}

QByteArray unorderedSql(const OrderedQuery &q)
{
    const QByteArray sql(q.sql);
    const qsizetype at = sql.lastIndexOf("ORDER BY");
    return at < 0 ? QByteArray() : sql.left(at);
}

// The column of "ORDER BY <alias>.<column> ASC", or "" for any other clause.
QByteArray orderColumn(const OrderedQuery &q)
{
    const QByteArray sql(q.sql);
    const QByteArray clause = sql.mid(sql.lastIndexOf("ORDER BY") + 8).trimmed();
    const QByteArray prefix = QByteArray(q.alias) + '.';
    if (!clause.startsWith(prefix) || !clause.endsWith(" ASC"))
        return {};
    const QByteArray column = clause.mid(prefix.size(), clause.size() - prefix.size() - 4);
    for (const char c : column) {
        if (!(std::isalnum(uchar(c)) || c == '_'))
            return {};
    }
    return column;
}

// An index's key columns in order, with their directions; nullopt when one is an expression.
struct IndexKeys {
    QList<QByteArray> names;
    std::vector<bool> descending;
};

std::optional<IndexKeys> indexKeys(const SqliteDb &db, const QString &index)
{
    SqlStatement st = db.prepare(QStringLiteral("SELECT name, \"desc\", key FROM pragma_index_xinfo(?)"),
                                 {index});
    IndexKeys keys;
    while (st.next()) {
        if (st.integer(2) != 1)
            continue;
        if (st.isNull(0))
            return std::nullopt;
        keys.names.append(st.text(0).toUtf8());
        keys.descending.push_back(st.integer(1) != 0);
    }
    return keys.names.isEmpty() ? std::nullopt : std::optional(keys);
}

// The plan's tie columns for an outer table scanned along index: its key columns but the ORDER
// BY column (equal ORDER BY values are equal there too).
std::optional<RangePlan> indexTies(const IndexKeys &keys, const QByteArray &orderBy)
{
    RangePlan plan;
    for (qsizetype i = 0; i < keys.names.size(); ++i) {
        if (keys.names[i].compare(orderBy, Qt::CaseInsensitive) == 0)
            continue;
        plan.tieColumns.append(keys.names[i]);
        plan.descending.push_back(keys.descending[size_t(i)]);
    }
    return plan;
}

// Whether a loop over a joined table costs one bounded search per outer row and yields its
// matches in that table's rowid order, whatever other indexes exist: a primary key lookup, or an
// index whose every key column is held equal. An automatic index (rebuilt by every range), a scan
// of the joined table, a skip-scan or a range of an index does not.
bool boundedLookup(const SqliteDb &db, const QString &line)
{
    // SQLite marks the loops of a left join with " LEFT-JOIN".
    static const QRegularExpression byRowid(
        QStringLiteral("^SEARCH \\S+ USING INTEGER PRIMARY KEY \\(rowid=\\?\\)(?: LEFT-JOIN)?$"));
    static const QRegularExpression byIndex(
        QStringLiteral("^SEARCH \\S+ USING (?:COVERING )?INDEX (\\S+) "
                       "\\((\\w+=\\?(?: AND \\w+=\\?)*)\\)(?: LEFT-JOIN)?$"));
    if (byRowid.match(line).hasMatch())
        return true;
    const auto m = byIndex.match(line);
    if (!m.hasMatch())
        return false;
    const std::optional<IndexKeys> keys = indexKeys(db, m.captured(1));
    return keys && keys->names.size() == m.captured(2).count(QLatin1String("=?"));
}

// The outer loop of an ordered plan and what stepping rowid ranges needs to reproduce its order:
// a scan by rowid, or along an index, then a temporary sort; or, with no sort, along an index that
// starts with the ORDER BY column, ascending.
std::optional<RangePlan> outerOrder(const SqliteDb &db, const OrderedQuery &q, const QString &outer,
                                    bool sorted, const QByteArray &orderBy)
{
    const QString scan = QStringLiteral("SCAN ") + QLatin1String(q.alias);
    if (outer == scan)
        return RangePlan();
    static const QRegularExpression byIndex(QStringLiteral("^ USING (?:COVERING )?INDEX (\\S+)$"));
    const auto m = byIndex.match(QStringView(outer).mid(scan.size()));
    if (!outer.startsWith(scan + QLatin1Char(' ')) || !m.hasMatch())
        return std::nullopt;
    const std::optional<IndexKeys> keys = indexKeys(db, m.captured(1));
    if (!keys)
        return std::nullopt;
    // Walked in index order with no sort: the index must give the ORDER BY itself, forwards (a
    // descending first column is walked backwards, its ties then in falling rowid order).
    if (!sorted && (keys->names.first().compare(orderBy, Qt::CaseInsensitive) != 0 ||
                    keys->descending.front()))
        return std::nullopt;
    return indexTies(*keys, orderBy);
}

// Whether stepping rowid ranges of the outer table one after the other without ORDER BY, then
// sorting stably on the ORDER BY column and the returned tie columns, gives the rows in the order
// the query as written gives them (through SQLite's stable sorter, or along an index), at a
// bounded cost per range; the tie columns, or nullopt when it does not.
std::optional<RangePlan> rangesKeepOrder(const SqliteDb &db, const OrderedQuery &q)
{
    const QByteArray unordered = unorderedSql(q);
    const QByteArray orderBy = orderColumn(q);
    if (unordered.isEmpty() || orderBy.isEmpty() || unordered.contains("WHERE") ||
        !unordered.startsWith("SELECT"))
        return std::nullopt;
    QStringList ordered = planOf(db, q.sql);
    const bool sorted =
        !ordered.isEmpty() && ordered.last() == QStringLiteral("USE TEMP B-TREE FOR ORDER BY");
    if (sorted)
        ordered.removeLast();
    if (ordered.isEmpty())
        return std::nullopt;
    const std::optional<RangePlan> plan = outerOrder(db, q, ordered.takeFirst(), sorted, orderBy);
    if (!plan)
        return std::nullopt;
    QStringList ranged = planOf(db, rangedSql(q, *plan, 1, 2));
    const QString search = QStringLiteral("SEARCH %1 USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)")
                               .arg(QLatin1String(q.alias));
    if (ranged.isEmpty() || ranged.takeFirst() != search || ranged != ordered)
        return std::nullopt;
    for (const QString &join : std::as_const(ranged)) {
        if (!boundedLookup(db, join))
            return std::nullopt;
    }
    return plan;
}

// Ranges of about kRangeRows rowids each, in order, at most maxRanges of them.
std::vector<std::pair<qint64, qint64>> splitRowids(qint64 first, qint64 last, qsizetype maxRanges)
{
    const quint64 span = quint64(last) - quint64(first);  // last >= first
    const quint64 n = qMin(span / kRangeRows + 1, quint64(qMax<qsizetype>(1, maxRanges)));
    std::vector<std::pair<qint64, qint64>> ranges;
    qint64 start = first;
    for (quint64 i = 1; i <= n; ++i) {
        const qint64 end = i == n ? last : qint64(quint64(first) + span / n * i);
        ranges.emplace_back(start, end);
        start = end + 1;
    }
    return ranges;
}

}  // namespace

SortKey SortKey::of(const RowBatch &b, qsizetype row, int col)
{
    SortKey k;
    switch (b.type(row, col)) {
    case SqlStatement::Type::Null: break;
    case SqlStatement::Type::Integer:
        k.kind = Kind::Integer;
        k.integer = b.integer(row, col);
        break;
    case SqlStatement::Type::Real:
        k.kind = Kind::Real;
        k.real = b.real(row, col);
        break;
    case SqlStatement::Type::Text:
    case SqlStatement::Type::Blob: k.kind = Kind::Other; break;
    }
    return k;
}

bool operator<(const SortKey &a, const SortKey &b)
{
    const int ra = rank(a.kind), rb = rank(b.kind);
    if (ra != rb || ra != 1)
        return ra < rb;
    using K = SortKey::Kind;
    if (a.kind == K::Integer && b.kind == K::Integer)
        return a.integer < b.integer;
    if (a.kind == K::Real && b.kind == K::Real)
        return a.real < b.real;
    // Mixed: the 64-bit mantissa of long double holds every integer and every double exactly.
    const long double x = a.kind == K::Integer ? (long double)a.integer : (long double)a.real;
    const long double y = b.kind == K::Integer ? (long double)b.integer : (long double)b.real;
    return x < y;
}

QByteArray rangedSql(const OrderedQuery &q, const RangePlan &plan, qint64 first, qint64 last)
{
    const QByteArray alias(q.alias);
    QByteArray ties;
    for (qsizetype i = 0; i < plan.tieColumns.size(); ++i)
        ties += ' ' + alias + '.' + quotedName(plan.tieColumns[i]) + " AS " + scan_detail::tieAlias(i) + ',';
    const QByteArray unordered = unorderedSql(q);
    return "SELECT" + ties + unordered.mid(6) + "WHERE " + alias + ".ROWID >= " +
           QByteArray::number(first) + " AND " + alias + ".ROWID <= " + QByteArray::number(last) +
           "\n";
}

std::optional<RangePlan> parallelRanges(const SqliteDb &db, const OrderedQuery &q,
                                        qsizetype maxRanges)
{
    try {
        std::optional<RangePlan> plan = rangesKeepOrder(db, q);
        if (!plan)
            return std::nullopt;
        // Two subqueries: SQLite finds a lone min() or max() at one end of the table, but scans
        // the whole table for both in one query.
        const QByteArray table = "\"" + QByteArray(q.table) + "\"";
        SqlStatement st = db.prepare(QByteArray("SELECT (SELECT min(ROWID) FROM " + table +
                                                "), (SELECT max(ROWID) FROM " + table + ")")
                                         .constData());
        if (!st.next() || st.type(0) != SqlStatement::Type::Integer)
            plan->ranges = {{1, 0}};  // an empty table
        else
            plan->ranges = splitRowids(st.integer(0), st.integer(1), maxRanges);
        return plan;
    } catch (const SqliteError &) {
        return std::nullopt;
    }
}

std::vector<qint32> stableOrder(const std::vector<SortKey> &keys, const RangePlan &plan)
{
    const size_t width = size_t(plan.width());
    const auto less = [&](size_t a, size_t b) {
        const SortKey *x = &keys[a * width], *y = &keys[b * width];
        for (size_t i = 0; i < width; ++i) {
            const bool down = i > 0 && plan.descending[i - 1];
            if (x[i] < y[i])
                return !down;
            if (y[i] < x[i])
                return down;
        }
        return false;
    };
    const size_t n = keys.size() / width;
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i)
        sorted = !less(i, i - 1);
    if (sorted)
        return {};
    std::vector<qint32> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&less](qint32 a, qint32 b) { return less(size_t(a), size_t(b)); });
    return order;
}

namespace scan_detail {

QByteArray tieAlias(qsizetype i) { return "_scan_tie" + QByteArray::number(i); }

std::vector<int> columnIndexes(const SqlStatement &st, const OrderedQuery &q)
{
    std::vector<int> out;
    for (const char *name : q.columns)
        out.push_back(st.column(name));
    return out;
}

}  // namespace scan_detail

}  // namespace lumaret
