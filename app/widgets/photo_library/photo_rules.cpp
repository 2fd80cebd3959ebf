/*
 * Derives what the photo library shows and how it names things: dates, filtered rows, counts,
 * month groups, export names and the map link. Lists are passed as indexes into `all`, which must
 * be in range since they are not checked. The functions keep no results between calls; only
 * PhotoExportNames remembers, for one run, the names it has given out.
 */
#include "photo_rules.h"

#include "l10n/app_localizations.h"
#include "services/base/file_names.h"
#include "widgets/ui/formatters.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

namespace lumaret {

bool isVideoPhoto(const PhotoRow &row) { return row.type == stored::video; }

bool photoPresent(const PhotoRow &row) { return !row.path.isEmpty(); }

std::optional<QDateTime> stampDate(LocalStamp stamp)
{
    if (stamp.isEmpty())
        return std::nullopt;
    // The stamp is a decimal yyyyMMddHHmmss number, taken apart by division and remainder:
    // 20240315143005 / 10000000000 gives 2024, / 100000000 % 100 gives 3, and % 100 gives 5
    // seconds. A month 13 or an hour 25 fails the validity check below.
    const qint64 packed = stamp.packed();
    const QDate date(int(packed / 10000000000LL), int(packed / 100000000 % 100),
                     int(packed / 1000000 % 100));
    const QTime time(int(packed / 10000 % 100), int(packed / 100 % 100), int(packed % 100));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

std::optional<QDateTime> photoDate(const PhotoRow &row)
{
    return stampDate(row.datetime);
}

QList<qint32> filteredPhotos(const QList<PhotoRow> &all, const QList<qint32> &rows,
                             PhotoFilter filter)
{
    if (filter == PhotoFilter::All)
        return rows;
    QList<qint32> shown;
    shown.reserve(rows.size());
    for (qint32 i : rows) {
        const PhotoRow &row = all[i];
        const bool keep = filter == PhotoFilter::All ||
                          (filter == PhotoFilter::Photo && !isVideoPhoto(row)) ||
                          (filter == PhotoFilter::Video && isVideoPhoto(row)) ||
                          (filter == PhotoFilter::Fav && !row.favorite.isEmpty());
        if (keep)
            shown.append(i);
    }
    return shown;
}

PhotoCounts countPhotos(const QList<PhotoRow> &all, const QList<qint32> &rows)
{
    PhotoCounts counts;
    counts.all = rows.size();
    for (qint32 i : rows)
        counts.videos += isVideoPhoto(all[i]) ? 1 : 0;
    return counts;
}

QList<PhotoMonth> photoMonths(const QList<PhotoRow> &all, const QList<qint32> &shown)
{
    QList<PhotoMonth> months;
    qint64 lastMonth = -1;
    for (qint32 i : shown) {
        const std::optional<QDateTime> when = photoDate(all[i]);
        // yyyyMM, or 0 for "no date": formatting a label once per month, not once per row.
        const qint64 month = when ? all[i].datetime.dayKey() / 100 : 0;
        if (months.isEmpty() || month != lastMonth) {
            const QString label = when ? fmtMonthYear(*when)
                                       : l10n::tr().photosUnknownDate();
            // A new key alone does not start a group: if its label equals the last one's, the rows
            // join that group, so neighbouring headings never repeat.
            if (months.isEmpty() || months.last().label != label)
                months.append({label, {}});
            lastMonth = month;
        }
        months.last().rows.append(i);
    }
    return months;
}

QString photoMonthHeading(const PhotoMonth &month)
{
    QString label = month.label;
    if (!label.isEmpty())
        label[0] = label[0].toUpper();
    return label + QStringLiteral(" · ") + fmtCount(month.rows.size());
}

QString photoExportFolderName(const QString &deviceName)
{
    static const QRegularExpression separators(QStringLiteral("[/\\\\:]+"));
    const QString name =
        l10n::tr().photosExportFolder(deviceName).replace(separators, QStringLiteral("-"));
    // Room is kept for the " (n)" of a folder that exists already.
    return exportFileName(name, l10n::tr().photosExportFolder(QStringLiteral("iPhone")),
                          kMaxFileNameBytes - 12);
}

QString freePhotoExportFolder(const QString &parent, const QString &name)
{
    QString root = QDir(parent).filePath(name);
    // Any existing entry counts as taken, a plain file too. The folder is only named here, not
    // created.
    for (int n = 2; QFileInfo::exists(root); ++n)
        root = QDir(parent).filePath(QStringLiteral("%1 (%2)").arg(name).arg(n));
    return root;
}

// Names are compared in lower case but returned as written: after "IMG.JPG", "img.jpg" becomes
// "img (2).jpg". Numbered names are remembered too, so a later "img (2).jpg" becomes "img (2)
// (2).jpg".
QString PhotoExportNames::take(const QString &filename, const QString &fallback)
{
    // Room is kept for the " (n)" of a repeated name.
    const QString name = exportFileName(filename, fallback, kMaxFileNameBytes - 12);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place does not start an extension, so such a name gets its number at the end.
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    QString chosen = name;
    for (int n = 2; _used.contains(chosen.toLower()); ++n)
        chosen = QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext);
    _used.insert(chosen.toLower());
    return chosen;
}

QUrl photoPlaceUrl(const QUrl &mapService, const QString &geo)
{
    QString ll = geo;
    ll.remove(QRegularExpression(QStringLiteral("\\s")));
    QUrl url = mapService;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("ll"), ll);
    query.addQueryItem(QStringLiteral("q"), QStringLiteral("Photo"));
    // Replaces any query the service's address already had. The place "48.85, 2.35" goes in as
    // "48.85,2.35".
    url.setQuery(query);
    return url;
}

}  // namespace lumaret
