/*
 * Turns SQLite cells of any storage class into texts, numbers or flags, and tells damaged
 * databases from queries that merely do not fit the schema. Readers use the second half in their
 * catch blocks to choose between failing and returning an empty list.
 */
#include "cells.h"

#include "services/base/text_utils.h"

#include <QLocale>

#include <sqlite3.h>

namespace lumaret {

QString cellText(const SqlStatement &st, int col)
{
    using T = SqlStatement::Type;
    switch (st.type(col)) {
    case T::Null: return {};
    case T::Integer: return QString::number(st.integer(col));
    // Writes the fewest digits that read back as the same double, so 0.1 stays "0.1".
    case T::Real: return QString::number(st.real(col), 'g', QLocale::FloatingPointShortest);
    case T::Text: return st.text(col);
    case T::Blob: return QString::fromUtf8(st.blob(col));
    }
    return {};
}

std::optional<double> cellNumber(const SqlStatement &st, int col)
{
    using T = SqlStatement::Type;
    switch (st.type(col)) {
    case T::Integer: return double(st.integer(col));
    case T::Real: return st.real(col);
    case T::Text: {
        bool ok = false;
        // The whole trimmed text must be a number: " 12 " gives 12, "12 km" gives nullopt.
        const double v = trimText(st.text(col)).toDouble(&ok);
        return ok ? std::optional<double>(v) : std::nullopt;
    }
    case T::Null:
    case T::Blob: break;
    }
    return std::nullopt;
}

bool cellIsOne(const SqlStatement &st, int col)
{
    switch (st.type(col)) {
    case SqlStatement::Type::Integer: return st.integer(col) == 1;
    case SqlStatement::Type::Real: return st.real(col) == 1.0;
    default: return false;
    }
}

bool isDamagedDatabase(const SqliteError &error)
{
    // Extended result codes keep the primary code in their low byte: SQLITE_IOERR_READ is 266, and
    // 266 & 0xff is 10, SQLITE_IOERR.
    switch (error.code() & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_INTERRUPT: return true;
    default: return false;
    }
}

void rethrowIfDamaged()
{
    try {
        // Raises the caller's current exception again to learn its type; with none being handled,
        // this would end the program.
        throw;
    } catch (const SqliteError &e) {
        if (isDamagedDatabase(e))
            throw;
    } catch (...) {
    }
}

qsizetype rowCountHint(const SqliteDb &db, const char *table)
{
    try {
        SqlStatement st = db.prepare(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table));
        return st.next() ? qsizetype(st.integer(0)) : 0;
    } catch (const SqliteError &) {
        return 0;
    }
}

}  // namespace lumaret
