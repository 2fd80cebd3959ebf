/*
 * Reads the phone's calendar into rows, in the order the query returns them. No database, or a
 * query this schema cannot answer, gives an empty list; damage is thrown to the caller.
 */
#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/other_readers.h"
#include "parsers/reader_sql.h"

#include "parsers/variant_cells.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

namespace lumaret {

QList<CalendarRow> parseCalendar(Manifest &manifest)
{
    const auto path = locateDatabase(manifest, QStringLiteral("HomeDomain"),
                                        QStringLiteral("Library/Calendar/Calendar.sqlitedb"));
    if (!path)
        return {};
    const SqliteDb db = openRo(*path, sql::calendarTables);
    // An optional lets the statement outlive the try block, which covers only the prepare: errors
    // while stepping must not be turned into an empty list.
    std::optional<SqlStatement> st;
    try {
        st.emplace(db.prepare(sql::calendarEvents));
    } catch (const SqliteError &e) {
        if (isDamagedDatabase(e))
            throw;
        return {};
    }
    // Past the query, a failure (a damaged page while stepping) is this category's error.
    const int title = st->column("title"), start = st->column("start_date"),
              location = st->column("location"), calendar = st->column("calendar");
    QList<CalendarRow> rows;
    while (st->next()) {
        // An event whose title trims to nothing is left out, whatever else its row holds.
        const QString t = trimText(variantText(st->value(title)));
        if (t.isEmpty())
            continue;
        rows.append({appleStamp(st->value(start)), t, trimText(variantText(st->value(location))),
                     trimText(variantText(st->value(calendar)))});
    }
    return rows;
}

}  // namespace lumaret
