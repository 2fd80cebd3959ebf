#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <utility>

namespace lumaret {

// Key and value lines of one lockdown query.
using LockdownValues = QMap<QString, QString>;

// A phone's storage in bytes; used + free == total and free <= total.
struct StorageInfo {
    qint64 total = 0;
    qint64 used = 0;
    qint64 free = 0;
    friend bool operator==(const StorageInfo &, const StorageInfo &) = default;
};

// One connected phone.
struct DeviceSummary {
    QString name;   // "iPhone" when the phone gives none
    QString ios;    // "?" when unknown
    QString udid;   // "" when unknown
    QString model;  // "" when unknown
    std::optional<StorageInfo> storage;  // nullopt unless both capacity and free space are known
    std::optional<bool> encrypts;        // nullopt when the phone does not say or udid is empty
};

// The result of one scan for phones.
struct DeviceScan {
    QList<DeviceSummary> devices;  // the readable phones, in the order idevice_id lists them
    std::optional<QString> problemTitle;
    std::optional<QString> problemDetail;
    bool toolMissing = false;  // no usable device tools: missing, or too old when toolTooOld
    bool toolTooOld = false;
    std::optional<QString> problemUdid;  // a connected phone that could not be read
};

// Title and detail of why a connected phone cannot be read.
struct LockdownExplanation {
    QString title;
    QString detail;
};

struct PairResult {
    bool success = false;
    QString text;  // the tool's own output, for display
};

// Rows of the device details: (French label key, text), only the known, non-empty values.
using DetailRows = QList<std::pair<QString, QString>>;

struct DeviceDetailSections {
    DetailRows battery;
    DetailRows storage;
    DetailRows hardware;
    DetailRows system;
};

}  // namespace lumaret
