#pragma once

#include "parsers/rows.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace lumaret {

// Which items of the photo library are shown.
enum class PhotoFilter { All, Photo, Video, Fav };

// The map service whose web address a photo's place opens, with the query parameters `ll`
// (latitude,longitude) and `q`. The preference of this key replaces it.
inline constexpr char kMapServicePreference[] = "maps.baseAddress";
inline constexpr char kDefaultMapService[] = "https://maps.apple.com/";

bool isVideoPhoto(const PhotoRow &row);
// The file is in the backup.
bool photoPresent(const PhotoRow &row);
// A record's local date and time, or none without a date or for an impossible one.
std::optional<QDateTime> stampDate(LocalStamp stamp);
// The item's local date and time, or none.
std::optional<QDateTime> photoDate(const PhotoRow &row);

// Rows are indexes into the report's list of photos (`all`); an index names one item for as long
// as the report lives, whatever its filters.

// The rows that the filter keeps, in their order.
QList<qint32> filteredPhotos(const QList<PhotoRow> &all, const QList<qint32> &rows,
                             PhotoFilter filter);

struct PhotoCounts {
    qsizetype all = 0;
    qsizetype videos = 0;
    qsizetype photos() const { return all - videos; }
};
PhotoCounts countPhotos(const QList<PhotoRow> &all, const QList<qint32> &rows);

// Consecutive shown rows with the same month label ("Unknown date" without a date), in the
// rows' order: two runs of one month apart from each other are two groups.
struct PhotoMonth {
    QString label;
    QList<qint32> rows;
};
QList<PhotoMonth> photoMonths(const QList<PhotoRow> &all, const QList<qint32> &shown);

// The heading of a month group: its label with a capital first letter, " · ", and the count.
QString photoMonthHeading(const PhotoMonth &month);

// The name of a folder export's folder: the catalogue's name for the device, each run of
// slashes, backslashes and colons made one "-".
QString photoExportFolderName(const QString &deviceName);
// parent/name, or parent/"name (n)" with the first n from 2 whose folder does not exist yet.
QString freePhotoExportFolder(const QString &parent, const QString &name);

// File names of one export run: a name already used in the run, whatever its letter case, gets
// " (n)" before its extension, n from 2. A name the backup gave that cannot be a file name of the
// folder (empty, ".", "..", a path ending in "/", too long) becomes `fallback` with its extension.
class PhotoExportNames final {
public:
    QString take(const QString &filename, const QString &fallback = QStringLiteral("photo"));

private:
    QSet<QString> _used;
};

// The place of a photo ("lat, lon") on the map service.
QUrl photoPlaceUrl(const QUrl &mapService, const QString &geo);

}  // namespace lumaret
