#pragma once

#include <QMap>
#include <QString>

namespace lumaret {

// The device fields of a backup's Info.plist: "Device Name", "Product Version" and
// "Last Backup Date", or empty when Info.plist is missing or not UTF-8 text.
using BackupInfo = QMap<QString, QString>;

// One backup of the local library.
struct BackupSummary {
    QString udid;         // the device folder's name inside "backup"
    QString path;         // the folder that holds Manifest.db
    QString device_name;  // "iPhone" when Info.plist says nothing
    QString ios;          // "" when unknown
    QString date;         // Last Backup Date, else Manifest.db's time as ISO 8601 UTC, else ""
    qint64 size = 0;      // bytes below path
    bool encrypted = false;
    friend bool operator==(const BackupSummary &, const BackupSummary &) = default;
};

}  // namespace lumaret
