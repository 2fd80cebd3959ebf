#pragma once

#include "services/base/message_error.h"
#include "services/device/cancel_flag.h"
#include "services/device/imobiledevice.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace lumaret {

// The backup tool ended with a non-zero exit code. message() (and what()) is the catalogue's
// backup-failed text of that code, with the tool's own last error line when it printed one.
class BackupError final : public MessageError {
public:
    BackupError(int code, const QString &message, const QString &toolMessage = {})
        : MessageError(message), code(code), toolMessage(toolMessage)
    {
    }
    int code;
    QString toolMessage;  // "ERROR: Device disconnected", or empty
};

// The last line of a tool's output that reports an error ("ERROR: ...", "... failed ..."), as the
// tool wrote it; lines end at carriage returns and line feeds, the unfinished last one included.
// Keeps a bounded tail, so any amount of output costs little. Not thread-safe.
class ToolErrorLine final {
public:
    void feed(const QByteArray &chunk);
    QString line() const;

private:
    void take(const QByteArray &line);
    QByteArray _pending;
    QByteArray _last;
};

// A backup job that stopped with a catalogue text: a restore check that failed, a restore that the
// tool ended with an error, or encryption that could not be switched on. The screens show
// message() as it is.
class DeviceJobError final : public MessageError {
public:
    using MessageError::MessageError;
};

// The caller cancelled the job; the tool was stopped.
class DeviceJobCancelled final : public std::runtime_error {
public:
    DeviceJobCancelled() : std::runtime_error("cancelled") {}
};

// Receives each new percentage (0..100, each larger than the one before).
using ProgressCallback = std::function<void(int percent)>;

// Outcome of switching backup encryption off: success, or a short reason code ("delai",
// "mot_de_passe", "MBErrorDomain/<n>", "code_<exit code>", "toujours_actif").
struct EncryptionOffResult {
    bool success = false;
    std::optional<QString> reason;
};

// The backup tool's own failure codes in its output, lower-cased; nullopt when none applies.
std::optional<QString> encryptionOffReason(const QString &lowerOutput, bool timedOut, int exitCode);

// The restore dialog's text about Find My, in texts' language or the one shown.
QString findMyMessage(const AppLocalizations &texts);
QString findMyMessage();

// Backup, restore and the encryption switch through idevicebackup2. Passwords reach the tool only
// through its environment (BACKUP_PASSWORD, BACKUP_PASSWORD_NEW), never its arguments. Every call
// blocks until the tool ends: call it from a worker thread (DeviceService does). The progress
// callback runs on that worker thread.
class PhoneJobLock;
enum class PhoneJobKind;

class DeviceBackup final {
public:
    explicit DeviceBackup(DeviceQueries queries) : _queries(std::move(queries)) {}

    // Backup, restore and the encryption switch each hold the phone's PhoneJobLock for their whole
    // run, and throw PhoneBusyError, starting no tool, while another process holds it.

    // Backs the phone up into backupRoot (created if needed), switching its encryption on first when
    // password is not empty; returns the new backup's folder. The record of an unfinished run,
    // holding its start, is written before the backup tool starts; when it cannot be, or its
    // name holds a link, a folder or a pipe, no tool starts at all. Throws ToolError,
    // DeviceJobError (encryption, run record), BackupError (tool exit code), ProcessStartError
    // or DeviceJobCancelled.
    QString createBackup(const QString &backupRoot, const QString &password,
                         const ProgressCallback &onProgress, const QString &udid = {},
                         const CancelFlag &cancel = {}) const;

    // Restores backupDir (the folder holding Manifest.db) onto the phone udid after checking the
    // folder (which must hold a finished backup), the connection, Find My and the password. The
    // folder read is held as well as the phone written: the lock of sourceUdid, the name of its
    // device folder in the library (backupDir's own name when empty), is taken too when it is
    // another phone's, so that no backup writes into it, no deletion erases it and no other restore
    // reads it meanwhile; PhoneBusyError says so when another process holds it. Throws
    // DeviceJobError with the failed check's or the tool's text, ToolError, ProcessStartError or
    // DeviceJobCancelled.
    void restoreBackup(const QString &backupDir, const QString &udid,
                       const ProgressCallback &onProgress, const QString &password = {},
                       const CancelFlag &cancel = {}, const QString &sourceUdid = {}) const;

    // Never throws for the phone's or the tool's failure (see EncryptionOffResult); throws
    // ToolError, ProcessStartError or DeviceJobCancelled.
    EncryptionOffResult disableBackupEncryptionDetailed(const QString &udid, const QString &password,
                                                        const CancelFlag &cancel = {}) const;

    // Switches encryption on with password; "already" on counts as success. Throws DeviceJobError.
    void _setEncryption(const QString &toolPath, const QString &udid, const QString &password) const;

    // Runs the tool on a pseudo-terminal, reporting its progress; returns its exit code, and in
    // *errorLine (when given) the tool's last error line.
    int _runWithProgress(const QString &toolPath, const QStringList &arguments,
                         const QProcessEnvironment &environment, const ProgressCallback &onProgress,
                         const CancelFlag &cancel, QString *errorLine = nullptr) const;

private:
    PhoneJobLock lockPhone(const QString &udid, PhoneJobKind kind, const QString &busyText) const;
    DeviceJobError recordRefused(const QString &backupRoot, const QString &udid) const;
    void recordRunStart(const QString &backupRoot, const QString &udid) const;
    void checkRestore(const QString &backupDir, const QString &udid, const QString &password) const;

    DeviceQueries _queries;
};

}  // namespace lumaret
