/*
 * Turns Safari's history database into one record per visit, newest first as the query orders
 * them. locate finds a local copy, openRo opens it with the list of expected tables, and the
 * visits are then stepped through. No database gives an empty list, while a damaged one raises an
 * error.
 */
#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/other_readers.h"
#include "parsers/reader_sql.h"

#include "parsers/variant_cells.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

namespace lumaret {

namespace {

// Current phones keep the history in the home domain; older ones in Safari's group container.
std::optional<QString> locate(Manifest &manifest)
{
    if (auto path = manifest.filePath(QStringLiteral("HomeDomain"),
                                      QStringLiteral("Library/Safari/History.db")))
        return path;
    const auto file = locateDatabaseLike(manifest, QStringLiteral("%History.db"),
                                         QStringLiteral("AppDomainGroup-group.com.apple.safari"));
    if (file)
        return manifest.local(file->path);
    // Checked last, so the group container is tried first. A history that is listed but could not
    // be obtained is an error, not an empty history.
    if (manifest.lists(QStringLiteral("HomeDomain"), QStringLiteral("Library/Safari/History.db")))
        throwMissingDatabase(QStringLiteral("HomeDomain"), QStringLiteral("Library/Safari/History.db"));
    return std::nullopt;
}

}  // namespace

QList<SafariRow> parseSafari(Manifest &manifest)
{
    const auto path = locate(manifest);
    if (!path)
        return {};
    const SqliteDb db = openRo(*path, sql::safariTables);
    std::optional<SqlStatement> st;
    // Only the prepare is covered: an error while stepping the rows below reaches the caller.
    try {
        st.emplace(db.prepare(sql::safariVisits));
    } catch (const SqliteError &e) {
        if (isDamagedDatabase(e))
            throw;
        return {};
    }
    const int time = st->column("visit_time"), title = st->column("title"),
              url = st->column("url");
    QList<SafariRow> rows;
    while (st->next()) {
        const QString u = trimText(variantText(st->value(url)));
        // A visit with no url left after trimming is dropped, but an empty title still gives a
        // row.
        if (u.isEmpty())
            continue;
        rows.append({appleStamp(st->value(time)), trimText(variantText(st->value(title))), u});
    }
    return rows;
}

}  // namespace lumaret
