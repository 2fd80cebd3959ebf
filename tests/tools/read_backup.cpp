// Reads one backup folder and prints what it holds as JSON: device, encrypted, errors, then each
// category's rows in order. With --summary only the device, the errors and the row count of each
// category. An encrypted backup is unlocked with the password in LUMARET_PASSWORD.
//
// Usage: read_backup [--summary] BACKUP_FOLDER
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/backup/decrypted_cache.h"
#include "services/reading/backup_reader.h"

#include <QCoreApplication>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>

using json = nlohmann::ordered_json;
using namespace lumaret;

namespace {

// Declared ahead because the overloads call each other: a field may hold a list or another set of
// fields.
json toJson(const QVariant &v);

json toJson(const RowFields &fields)
{
    // Starting from object() makes an empty field list print as {} and not null. ordered_json
    // keeps the fields in the order they are added.
    json o = json::object();
    for (const auto &f : fields)
        o[f.first.toStdString()] = toJson(f.second);
    return o;
}

json toJson(const QVariant &v)
{
    // Checked first: RowFields is no built-in type, so the switch below would send it to the
    // default and lose its structure.
    if (v.canConvert<RowFields>() && v.typeId() == qMetaTypeId<RowFields>())
        return toJson(v.value<RowFields>());
    switch (v.typeId()) {
    case QMetaType::Double: return v.toDouble();
    case QMetaType::Bool: return v.toBool();
    case QMetaType::QVariantList: {
        json a = json::array();
        for (const QVariant &item : v.toList())
            a.push_back(toJson(item));
        return a;
    }
    // Integers end up here too and print as strings, 42 as "42"; a null value gives an empty
    // string.
    default: return v.toString().toStdString();
    }
}

template <typename Row>
json rows(const QList<Row> &list)
{
    json a = json::array();
    for (const Row &r : list)
        a.push_back(toJson(r.fields()));
    return a;
}

json report(const ReportData &d, bool summary)
{
    json out;
    json device = json::object();
    for (auto it = d.device.cbegin(); it != d.device.cend(); ++it)
        device[it.key().toStdString()] = it.value().toStdString();
    out["device"] = device;
    out["encrypted"] = d.encrypted;
    json errors = json::object();
    for (auto it = d.errors.cbegin(); it != d.errors.cend(); ++it)
        errors[it.key().toStdString()] = it.value().toStdString();
    out["errors"] = errors;
    if (summary) {
        json counts = json::object();
        for (const QString &key : kCategoryKeys)
            counts[key.toStdString()] = d.count(key);
        out["counts"] = counts;
        return out;
    }
    out["sms"] = rows(d.sms);
    out["whatsapp"] = rows(d.whatsapp);
    out["calls"] = rows(d.calls);
    out["contacts"] = rows(d.contacts);
    out["notes"] = rows(d.notes);
    out["calendar"] = rows(d.calendar);
    out["safari"] = rows(d.safari);
    out["photos"] = rows(d.photos);
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Taken out wherever it stands, even if repeated, so that the folder is the one argument left.
    const bool summary = args.removeAll(QStringLiteral("--summary")) > 0;
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: read_backup [--summary] BACKUP_FOLDER\n");
        return 2;
    }
    // The decrypted copies go with the run, however it ends.
    struct RemoveCopies {
        // Declared outside the try, so it runs after data and keys are gone and after a caught
        // error is printed. An exit() call inside main would skip it.
        ~RemoveCopies() { removePrivateFilesOfProcess(); }
    } removeCopies;
    try {
        const QString path = args.first();
        std::optional<BackupKeys> keys;
        const auto dir = findBackupDir(path);
        // Without the variable, keys stays empty and readBackupData is still called, left to deal
        // with an encrypted folder. A variable set to an empty string counts as set.
        if (dir && isEncryptedBackup(*dir) && qEnvironmentVariableIsSet("LUMARET_PASSWORD")) {
            keys = unlockBackup(*dir, qEnvironmentVariable("LUMARET_PASSWORD"),
                                BackupCrypto::cacheDirFor(*dir));
        }
        const ReportData data = readBackupData(path, keys);
        // The JSON text is complete before printing starts, so an exception on the way leaves
        // standard output empty.
        std::printf("%s\n", report(data, summary).dump(2).c_str());
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "read_backup: %s\n", e.what());
        return 1;
    }
}
