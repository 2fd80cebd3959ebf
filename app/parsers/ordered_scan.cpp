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

// The key columns of an index, in order; nullopt when one is an expression.
std::optional<RangePlan> indexColumns(const SqliteDb &db, const QString &index,
                                      const QByteArray &orderBy)
{
    SqlStatement st = db.prepare(QStringLiteral("SELECT name, \"desc\", key FROM pragma_index_xinfo(?)"),
                                 {index});
    RangePlan plan;
    bool any = false;
    while (st.next()) {
        any = true;
        if (st.integer(2) != 1)
            continue;
        if (st.isNull(0))
            return std::nullopt;
        const QByteArray name = st.text(0).toUtf8();
        if (name.compare(orderBy, Qt::CaseInsensitive) == 0)
            continue;  // equal ORDER BY values are equal here too
        plan.tieColumns.append(name);
        plan.descending.push_back(st.integer(1) != 0);
    }
    return any ? std::optional(plan) : std::nullopt;
}

// Whether stepping rowid ranges of the outer table one after the other without ORDER BY, then
// sorting stably on the ORDER BY column and the returned tie columns, gives the rows in the order
// SQLite feeds its sorter with the ORDER BY; the tie columns, or nullopt when it does not.
std::optional<RangePlan> rangesKeepOrder(const SqliteDb &db, const OrderedQuery &q)
{
    const QByteArray unordered = unorderedSql(q);
    const QByteArray orderBy = orderColumn(q);
    if (unordered.isEmpty() || orderBy.isEmpty() || unordered.contains("WHERE") ||
        !unordered.startsWith("SELECT"))
        return std::nullopt;
    QStringList ordered = planOf(db, q.sql);
    if (ordered.size() < 2 || ordered.takeLast() != QStringLiteral("USE TEMP B-TREE FOR ORDER BY"))
        return std::nullopt;
    const QString scan = QStringLiteral("SCAN ") + QLatin1String(q.alias);
    const QString outer = ordered.takeFirst();
    std::optional<RangePlan> plan;
    if (outer == scan) {
        plan = RangePlan();
    } else {
        static const QRegularExpression byIndex(QStringLiteral("^ USING (?:COVERING )?INDEX (\\S+)$"));
        const auto m = byIndex.match(QStringView(outer).mid(scan.size()));
        if (!outer.startsWith(scan + QLatin1Char(' ')) || !m.hasMatch())
            return std::nullopt;
        plan = indexColumns(db, m.captured(1), orderBy);
    }
    if (!plan)
        return std::nullopt;
    QStringList ranged = planOf(db, rangedSql(q, *plan, 1, 2));
    const QString search = QStringLiteral("SEARCH %1 USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)")
                               .arg(QLatin1String(q.alias));
    if (ranged.isEmpty() || ranged.takeFirst() != search || ranged != ordered)
        return std::nullopt;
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
