#include "parsers/other_readers.h"
#include "parsers/reader_sql.h"

#include "parsers/cells.h"
#include "parsers/database_location.h"
#include "parsers/media.h"
#include "parsers/variant_cells.h"
#include "services/backup/manifest.h"
#include "services/base/text_utils.h"

namespace lumaret {

namespace {

// The asset table's query, current name first. nullopt when neither table can be queried.
std::optional<SqlStatement> queryAssets(const SqliteDb &db)
{
    for (const char *table : {"ZASSET", "ZGENERICASSET"}) {
        try {
            return db.prepare(sql::photoAssets(table));
        } catch (const SqliteError &e) {
            if (isDamagedDatabase(e))
                throw;
        }
    }
    return std::nullopt;
}

QHash<QString, QString> fileIndex(Manifest &manifest)
{
    QHash<QString, QString> index;
    try {
        for (const BackupFile &f : manifest.find(QStringLiteral("Media/DCIM/%"),
                                                 QStringLiteral("CameraRollDomain")))
            index.insert(f.relativePath, f.path);
    } catch (...) {
        // Without the index the photos are still listed, without files.
    }
    return index;
}

bool _truthy(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (variantIsNumber(v))
        return v.toDouble() != 0;
    return !variantText(v).isEmpty();
}

// A coordinate, or nullopt for "no place": null, empty, or the -180 marker.
std::optional<double> coordinate(const QVariant &v)
{
    if (v.isNull() || (!variantIsNumber(v) && variantText(v).isEmpty()))
        return std::nullopt;
    const double d = variantNumber(v).value_or(0);
    if (d == -180)
        return std::nullopt;
    return d;
}

bool dimensionSet(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (variantIsNumber(v))
        return v.toDouble() != 0;
    return !variantText(v).isEmpty();
}

PhotoRow toRow(const SqlStatement &st, const QHash<QString, QString> &index)
{
    PhotoRow row;
    row.filename = trimText(variantText(st.value(st.column("filename"))));
    const QString dir = trimText(variantText(st.value(st.column("dir"))));
    const QString rel = dir.isEmpty() ? QStringLiteral("Media/") + row.filename
                                      : QStringLiteral("Media/") + dir + QLatin1Char('/') + row.filename;
    row.path = index.value(rel);
    const auto lat = coordinate(st.value(st.column("lat")));
    const auto lon = coordinate(st.value(st.column("lon")));
    if (lat && lon)
        row.geo = QString::number(*lat, 'f', 5) + QStringLiteral(", ") + QString::number(*lon, 'f', 5);
    const QVariant width = st.value(st.column("width"));
    const QVariant height = st.value(st.column("height"));
    if (dimensionSet(width) && dimensionSet(height))
        row.dimensions = variantText(width) + QChar(0x00D7) + variantText(height);
    row.favorite = _truthy(st.value(st.column("favorite"))) ? QString(QChar(0x2605)) : QString();
    row.type = cellIsOne(st, st.column("kind")) ? stored::video : stored::photo;
    row.ext = fileExt(row.filename);
    row.datetime = appleStamp(st.value(st.column("created")));
    return row;
}

}  // namespace

QList<PhotoRow> parsePhotos(Manifest &manifest)
{
    const auto path = locateDatabase(manifest, QStringLiteral("CameraRollDomain"),
                                        QStringLiteral("Media/PhotoData/Photos.sqlite"));
    if (!path)
        return {};
    const SqliteDb db = openRo(*path, sql::photoTables);
    try {
        auto st = queryAssets(db);
        if (!st)
            return {};
        const auto index = fileIndex(manifest);
        QList<PhotoRow> rows;
        while (st->next()) {
            if (trimText(variantText(st->value(st->column("filename")))).isEmpty())
                continue;
            rows.append(toRow(*st, index));
        }
        return rows;
    } catch (...) {
        rethrowIfDamaged();
        return {};
    }
}

}  // namespace lumaret
