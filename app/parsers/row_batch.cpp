/*
 * Copies statement rows into a flat list of cells plus one byte arena, then converts cells on
 * request. capture adds one cell per kept column, so row r, column c sits at r times the column
 * count plus c. The accessors change nothing and can run on several threads, provided no capture
 * or clear runs meanwhile.
 */
#include "row_batch.h"

#include <QLocale>

#include <limits>

namespace lumaret {

void RowBatch::capture(const SqlStatement &st)
{
    using T = SqlStatement::Type;
    // Accessors count positions in _columns, not statement columns: with {1, 2}, accessor column 0
    // is statement column 1.
    for (int col : _columns) {
        Cell c;
        c.type = st.type(col);
        switch (c.type) {
        case T::Integer: c.integer = st.integer(col); break;
        case T::Real: c.real = st.real(col); break;
        case T::Text:
        case T::Blob: {
            const QByteArrayView b = c.type == T::Text ? st.rawText(col) : st.rawBlob(col);
            // An offset rather than a pointer, because the arena may move as it grows.
            c.offset = _arena.size();
            c.length = qint32(qMin<qsizetype>(b.size(), std::numeric_limits<qint32>::max()));
            _arena.append(b.data(), c.length);
            break;
        }
        case T::Null: break;
        }
        _cells.push_back(c);
    }
}

qint64 RowBatch::integer(qsizetype row, int c) const
{
    const Cell &x = cell(row, c);
    switch (x.type) {
    case SqlStatement::Type::Integer: return x.integer;
    case SqlStatement::Type::Real: return qint64(x.real);
    // The whole text must be an integer: "12" gives 12, but "12.5" gives 0.
    case SqlStatement::Type::Text: return bytes(row, c).toByteArray().toLongLong();
    default: return 0;
    }
}

double RowBatch::real(qsizetype row, int c) const
{
    const Cell &x = cell(row, c);
    switch (x.type) {
    case SqlStatement::Type::Integer: return double(x.integer);
    case SqlStatement::Type::Real: return x.real;
    default: return 0;
    }
}

QByteArrayView RowBatch::bytes(qsizetype row, int c) const
{
    const Cell &x = cell(row, c);
    if (x.type != SqlStatement::Type::Text && x.type != SqlStatement::Type::Blob)
        return {};
    // The view points into the arena, so it must not be used after the next capture or clear.
    return QByteArrayView(_arena.constData() + x.offset, x.length);
}

QVariant RowBatch::value(qsizetype row, int c) const
{
    switch (type(row, c)) {
    case SqlStatement::Type::Integer: return QVariant::fromValue(cell(row, c).integer);
    case SqlStatement::Type::Real: return cell(row, c).real;
    case SqlStatement::Type::Text: return QString::fromUtf8(bytes(row, c));
    case SqlStatement::Type::Blob: return bytes(row, c).toByteArray();
    case SqlStatement::Type::Null: break;
    }
    return {};
}

QString RowBatch::text(qsizetype row, int c) const
{
    switch (type(row, c)) {
    case SqlStatement::Type::Integer: return QString::number(cell(row, c).integer);
    case SqlStatement::Type::Real:
        return QString::number(cell(row, c).real, 'g', QLocale::FloatingPointShortest);
    case SqlStatement::Type::Text:
    case SqlStatement::Type::Blob: return QString::fromUtf8(bytes(row, c));
    case SqlStatement::Type::Null: break;
    }
    return {};
}

// Stricter than integer(): the text "1" gives false here, though integer() reads it as 1.
bool RowBatch::isOne(qsizetype row, int c) const
{
    switch (type(row, c)) {
    case SqlStatement::Type::Integer: return cell(row, c).integer == 1;
    case SqlStatement::Type::Real: return cell(row, c).real == 1.0;
    default: return false;
    }
}

}  // namespace lumaret
