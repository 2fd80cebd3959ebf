/*
 * Reads the phone's call history into rows: locate() finds the database, then parseCalls() steps
 * through the query and turns each record's loosely typed cells into a direction, a number and a
 * duration text. Only damage or a database that cannot be found or opened is an error; other query
 * failures give an empty list.
 */
#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/other_readers.h"
#include "parsers/reader_sql.h"

#include "parsers/variant_cells.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

#include <cmath>

namespace lumaret {

namespace {

// Null, a zero number, the empty text and the text "0" are false. Other values are true, even the
// text "0.0".
bool _truthy(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (variantIsNumber(v))
        return v.toDouble() != 0;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        return !s.isEmpty() && s != QLatin1String("0");
    }
    return true;
}

QString _decodeAddress(const QVariant &v) { return trimText(variantText(v)); }

std::optional<QString> locate(Manifest &manifest)
{
    // A database listed here but not on disk also falls through to the pattern search, which
    // throws if it finds no other match.
    if (auto path = manifest.filePath(QStringLiteral("HomeDomain"),
                                      QStringLiteral("Library/CallHistoryDB/CallHistory.storedata")))
        return path;
    // The pattern covers the usual place too: listed there but missing is damage.
    const auto file = locateDatabaseLike(manifest, QStringLiteral("%CallHistory.storedata"));
    if (!file)
        return std::nullopt;
    return manifest.local(file->path);
}

}  // namespace

// Gives minutes and two-digit seconds, with no hours: 3725 becomes "62:05". Null gives "0:00", and
// a value that is no usable number gives an empty text.
QString _fmtDuration(const QVariant &seconds)
{
    qint64 total = 0;
    if (seconds.isNull()) {
        total = 0;
    } else if (seconds.typeId() == QMetaType::LongLong || seconds.typeId() == QMetaType::Int) {
        total = seconds.toLongLong();
    } else {
        const auto n = variantNumber(seconds);
        // The bound lies just under the largest qint64 (about 9.22e18), so the cast below cannot
        // overflow.
        if (!n || !std::isfinite(*n) || std::abs(*n) > 9.2e18)
            return {};
        total = qint64(std::trunc(*n));
    }
    const qint64 minutes = total / 60;
    const qint64 rest = ((total % 60) + 60) % 60;
    return QString::number(minutes) + QLatin1Char(':') +
           QStringLiteral("%1").arg(rest, 2, 10, QLatin1Char('0'));
}

QList<CallRow> parseCalls(Manifest &manifest)
{
    const auto path = locate(manifest);
    if (!path)
        return {};
    // A database that cannot be opened fails the category; a query it cannot answer does not.
    const SqliteDb db = openRo(*path, sql::callTables);
    try {
        QList<CallRow> rows;
        SqlStatement st = db.prepare(sql::calls);
        const int date = st.column("date"), duration = st.column("duration"),
                  originated = st.column("originated"), answered = st.column("answered"),
                  address = st.column("address");
        while (st.next()) {
            CallRow row;
            row.datetime = appleStamp(st.value(date));
            // The originated flag is looked at first, so an outgoing call that nobody answered is
            // outgoing, not missed.
            row.direction = _truthy(st.value(originated))  ? stored::outgoing
                            : _truthy(st.value(answered)) ? stored::incoming
                                                          : stored::missed;
            row.number = _decodeAddress(st.value(address));
            row.duration = _fmtDuration(st.value(duration));
            rows.append(std::move(row));
        }
        return rows;
    } catch (...) {
        // When this returns, the rows already read are dropped too: the caller gets a full list or
        // an empty one, not a part.
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
