/*
 * Drives the idevicebackup2 tool to back up a phone, restore it and switch its backup encryption
 * off. Each job first takes the phone's lock, then finds the tool, runs it with any password in
 * its environment, and turns the outcome into an exception or a result. A backup also keeps a
 * record beside the data: it is written before the backup command starts and cleared only after
 * exit code 0, so the order of those steps matters. While the tool runs, its output feeds both the
 * progress parser and the search for an error line to show.
 */
#include "device_backup.h"

#include "l10n/app_localizations.h"
#include "services/backup/backup_service.h"
#include "services/device/phone_job_lock.h"
#include "services/device/progress_parser.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

namespace lumaret {

namespace {

const QString kBackupTool = QStringLiteral("idevicebackup2");
// Passwords travel in these variables and not as arguments, since a command line can be read in
// the process list.
const QString kPasswordVariable = QStringLiteral("BACKUP_PASSWORD");
const QString kNewPasswordVariable = QStringLiteral("BACKUP_PASSWORD_NEW");

// Works on its own copy, so a password added for one run does not stay in the shared options.
QProcessEnvironment withVariable(QProcessEnvironment env, const QString &name, const QString &value)
{
    env.insert(name, value);
    return env;
}

bool hasManifest(const QString &dir)
{
    return QFileInfo(QDir(dir).filePath(QStringLiteral("Manifest.db"))).isFile();
}

// The backup the tool has just written. The phone's own folder when its udid is known; otherwise
// the folder whose Manifest.db changed last, so that another phone's older backup is never
// taken for this one.
QString newBackupFolder(const QString &root, const QString &udid)
{
    if (!udid.isEmpty() && hasManifest(QDir(root).filePath(udid)))
        return QDir(root).filePath(udid);
    QString newest;
    QDateTime newestTime;
    // The strict comparison keeps the first folder met when two times are equal: root, then its
    // subfolders by name.
    auto consider = [&](const QString &dir) {
        const QFileInfo manifest(QDir(dir).filePath(QStringLiteral("Manifest.db")));
        if (manifest.isFile() && (newest.isEmpty() || manifest.lastModified() > newestTime)) {
            newest = dir;
            newestTime = manifest.lastModified();
        }
    };
    consider(root);
    const auto entries = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        consider(entry.filePath());
        // Also looks one level down in a folder of the same name, as in root/X/X.
        consider(QDir(entry.filePath()).filePath(entry.fileName()));
    }
    // With no Manifest.db found anywhere, root itself is the answer.
    return newest.isEmpty() ? root : newest;
}

}  // namespace

// Callers keep the returned lock in a local variable for the whole job; dropping it early would
// let another job on the same phone start while the tool still runs. busyText is the message for a
// phone already taken.
PhoneJobLock DeviceBackup::lockPhone(const QString &udid, PhoneJobKind kind,
                                     const QString &busyText) const
{
    const DeviceToolOptions &options = _queries.locator().options();
    const QString dir = options.phoneLockDir ? *options.phoneLockDir : PhoneJobLock::defaultDir();
    return PhoneJobLock::take(dir, udid, busyText, kind);
}

// Chunks may end in mid-line, so the unfinished tail waits in _pending: "ERR" followed by "OR:
// x\n" is judged as one line. A carriage return ends a line too, which keeps redrawn progress
// apart from the message after it. The empty line inside "\r\n" matches nothing and does no harm.
void ToolErrorLine::feed(const QByteArray &chunk)
{
    constexpr qsizetype kMaxLine = 4096;
    _pending += chunk;
    qsizetype start = 0;
    for (qsizetype i = 0; i < _pending.size(); ++i) {
        if (_pending[i] == '\r' || _pending[i] == '\n') {
            take(_pending.mid(start, i - start));
            start = i + 1;
        }
    }
    _pending.remove(0, start);
    // A line longer than any real message is kept by its end only.
    if (_pending.size() > kMaxLine)
        _pending = _pending.right(kMaxLine);
}

// A later match replaces an earlier one, and other lines leave it alone. The search ignores case,
// but the text is kept as the tool wrote it, cut to its last 300 bytes.
void ToolErrorLine::take(const QByteArray &line)
{
    const QByteArray trimmed = line.trimmed();
    const QByteArray lower = trimmed.toLower();
    if (lower.contains("error") || lower.contains("failed") || lower.contains("failure"))
        _last = trimmed.right(300);
}

// Judges the unterminated tail as well, on a copy, so that asking changes nothing and feeding can
// go on.
QString ToolErrorLine::line() const
{
    ToolErrorLine rest = *this;
    rest.take(_pending);
    return QString::fromUtf8(rest._last);
}

// Expects output already in lower case, as the patterns are. The first sign found wins: the
// timeout, then a password message, then a domain error, then the exit code. Empty when the tool
// exited with 0 and said nothing recognised.
std::optional<QString> encryptionOffReason(const QString &lowerOutput, bool timedOut, int exitCode)
{
    if (timedOut)
        return QStringLiteral("delai");
    for (const char *wrong : {"invalid password", "incorrect", "wrong password"})
        if (lowerOutput.contains(QLatin1String(wrong)))
            return QStringLiteral("mot_de_passe");
    static const QRegularExpression domainError(QStringLiteral("([a-z]+errordomain)/(\\d+)"));
    const auto m = domainError.match(lowerOutput);
    // Only the number comes from the output: "mberrordomain/12" gives "MBErrorDomain/12".
    if (m.hasMatch())
        return QStringLiteral("MBErrorDomain/") + m.captured(2);
    if (exitCode != 0)
        return QStringLiteral("code_") + QString::number(exitCode);
    return std::nullopt;
}

QString findMyMessage(const AppLocalizations &texts)
{
    return texts.backupFindMyMessage();
}

QString findMyMessage()
{
    return findMyMessage(l10n::tr());
}

// Returns the tool's exit code and leaves its meaning to the caller. A cancelled run throws
// instead, before errorLine is filled. Both onProgress and errorLine may be empty.
int DeviceBackup::_runWithProgress(const QString &toolPath, const QStringList &arguments,
                                   const QProcessEnvironment &environment,
                                   const ProgressCallback &onProgress, const CancelFlag &cancel,
                                   QString *errorLine) const
{
    ProcessRequest request;
    request.program = toolPath;
    request.arguments = arguments;
    request.environment = environment;
    request.timeout = _queries.locator().options().jobTimeout;
    request.cancel = cancel;
    ProgressParser parser;
    ToolErrorLine error;
    const ProcessResult r =
        _queries.locator().runner().runInTerminal(request, [&](const QByteArray &chunk) {
            error.feed(chunk);
            for (int percent : parser.feed(chunk))
                if (onProgress)
                    onProgress(percent);
        });
    if (r.cancelled)
        throw DeviceJobCancelled();
    if (errorLine)
        *errorLine = error.line();
    return r.exitCode;
}

// Switches backup encryption on with password as the new one. Failing to start the tool and a
// refusal by the tool are reported as different exceptions.
void DeviceBackup::_setEncryption(const QString &toolPath, const QString &udid,
                                  const QString &password) const
{
    QProcessEnvironment secret;
    secret.insert(kNewPasswordVariable, password);
    const ProcessResult r =
        _queries.runTool(toolPath, udidArguments(udid) << QStringLiteral("encryption") << QStringLiteral("on"),
                         _queries.locator().options().encryptionOnTimeout, secret);
    if (!r.started)
        throw ProcessStartError(r.startError, toolPath);
    const QString output = QString::fromUtf8(r.standardOutput + r.standardError).toLower();
    // A phone whose encryption is already on makes the tool fail, yet that is the state wanted;
    // the output is in lower case by now, so "Already" matches too.
    if (r.exitCode != 0 && !output.contains(QLatin1String("already")))
        throw DeviceJobError(_queries.locator().texts().backupEncryptionFailed());
}

// Returns the folder of the finished backup and throws in every other case. Without a udid the
// unfinished-run record is neither checked, written nor cleared, and the folder is found by its
// Manifest.db time.
QString DeviceBackup::createBackup(const QString &backupRoot, const QString &password,
                                   const ProgressCallback &onProgress, const QString &udid,
                                   const CancelFlag &cancel) const
{
    const PhoneJobLock lock = lockPhone(udid, PhoneJobKind::Backup, _queries.locator().texts().backupPhoneBusy());
    const QString path = _queries.locator().tool(kBackupTool);
    QDir().mkpath(backupRoot);
    // Before any tool runs, the encryption switch included: a record that cannot be written
    // must leave the phone as it was.
    if (!udid.isEmpty() && runRecordKind(backupRoot, udid) == RunRecordKind::Other)
        throw recordRefused(backupRoot, udid);
    QProcessEnvironment env = _queries.locator().options().environment;
    // Encryption must be on before the backup starts; the same password then goes to the backup
    // run under the other variable.
    if (!password.isEmpty()) {
        _setEncryption(path, udid, password);
        env = withVariable(env, kPasswordVariable, password);
    }
    const QStringList args = udidArguments(udid)
                             << QStringLiteral("backup") << QStringLiteral("--full") << backupRoot;
    // The phone's folder counts as unfinished from the tool's first write until it succeeds, so
    // a run that fails, is cancelled or outlives this process is never listed as a good backup.
    if (!udid.isEmpty())
        recordRunStart(backupRoot, udid);
    QString toolSaid;
    // A cancel throws from here, which skips the clearing below and leaves the record in place.
    const int code = _runWithProgress(path, args, env, onProgress, cancel, &toolSaid);
    if (code != 0) {
        const AppLocalizations &texts = _queries.locator().texts();
        throw BackupError(code,
                          toolSaid.isEmpty() ? texts.backupFailed(code)
                                             : texts.backupFailedWithError(code, toolSaid),
                          toolSaid);
    }
    if (!udid.isEmpty())
        clearRunUnfinished(backupRoot, udid);
    return newBackupFolder(backupRoot, udid);
}

// Builds the error without throwing it, for both the early check and the write itself.
DeviceJobError DeviceBackup::recordRefused(const QString &backupRoot, const QString &udid) const
{
    return DeviceJobError(_queries.locator().texts().backupRecordNotAFile(
        QDir::toNativeSeparators(unfinishedRunRecord(backupRoot, udid))));
}

// Throws unless the record was written, so the backup command never starts without one. NotAFile
// is handled again here because the path may have changed since createBackup looked.
void DeviceBackup::recordRunStart(const QString &backupRoot, const QString &udid) const
{
    switch (markRunUnfinished(backupRoot, udid, QDateTime::currentDateTimeUtc())) {
    case RunRecordWrite::Written:
        return;
    case RunRecordWrite::NotAFile:
        throw recordRefused(backupRoot, udid);
    case RunRecordWrite::Failed:
        break;
    }
    throw DeviceJobError(
        _queries.locator().texts().backupRecordFailed(QDir::toNativeSeparators(backupRoot)));
}

// Throws at the first condition not met. The folder is examined before the phone is asked
// anything, and nothing here changes either.
void DeviceBackup::checkRestore(const QString &backupDir, const QString &udid,
                                const QString &password) const
{
    const AppLocalizations &texts = _queries.locator().texts();
    if (!hasManifest(backupDir))
        throw DeviceJobError(texts.backupInvalid(backupDir));
    // Restoring erases the phone first: never for a copy that did not finish.
    if (backupGap(backupDir, backupDir) != BackupGap::None)
        throw DeviceJobError(texts.backupIncomplete(backupDir));
    if (!_queries.listDevices().contains(udid))
        throw DeviceJobError(texts.backupDeviceNotConnected());
    // Only a definite true stops the restore.
    if (_queries.findMyEnabled(udid) == true)
        throw DeviceJobError(texts.backupFindMyMessage());
    // Checks that a password is given, not that it is the right one.
    if (password.isEmpty() && isEncryptedBackup(backupDir))
        throw DeviceJobError(texts.backupPasswordRequired());
}

void DeviceBackup::restoreBackup(const QString &backupDir, const QString &udid,
                                 const ProgressCallback &onProgress, const QString &password,
                                 const CancelFlag &cancel, const QString &sourceUdid) const
{
    const AppLocalizations &texts = _queries.locator().texts();
    const PhoneJobLock lock = lockPhone(udid, PhoneJobKind::Restore, texts.backupPhoneBusy());
    // Cleaning drops a trailing slash, without which fileName() would be empty for "/b/X/".
    const QFileInfo folder(QDir::cleanPath(backupDir));
    // A restore onto another phone reads a folder that a backup of its own phone would write into
    // and that a deletion would erase: it is held as that phone is, until the tool has ended.
    const QString source = sourceUdid.isEmpty() ? folder.fileName() : sourceUdid;
    std::optional<PhoneJobLock> sourceLock;
    // When source and target are the same phone, the lock above already covers the folder.
    if (source != udid)
        sourceLock.emplace(lockPhone(source, PhoneJobKind::Restore, texts.backupSourceBusy()));
    // Runs with the locks held, so another job that takes them cannot alter the folder between
    // these checks and the restore.
    checkRestore(backupDir, udid, password);
    const QString path = _queries.locator().tool(kBackupTool);
    QStringList args{QStringLiteral("-u"), udid};
    // The tool gets the parent folder and finds the backup by name, by default the target's udid.
    // Restoring /b/A onto B gives "-u B -s A restore --system /b".
    if (folder.fileName() != udid)
        args << QStringLiteral("-s") << folder.fileName();
    args << QStringLiteral("restore") << QStringLiteral("--system") << folder.path();
    QProcessEnvironment env = _queries.locator().options().environment;
    if (!password.isEmpty())
        env = withVariable(env, kPasswordVariable, password);
    QString toolSaid;
    const int code = _runWithProgress(path, args, env, onProgress, cancel, &toolSaid);
    if (code != 0) {
        throw DeviceJobError(toolSaid.isEmpty() ? texts.backupRestoreFailed(code)
                                                : texts.backupRestoreFailedWithError(code, toolSaid));
    }
}

// Throws when the phone is busy, the tool cannot start or the run is cancelled; any other failure
// comes back as a short reason code in the result.
EncryptionOffResult DeviceBackup::disableBackupEncryptionDetailed(const QString &udid,
                                                                  const QString &password,
                                                                  const CancelFlag &cancel) const
{
    const PhoneJobLock lock = lockPhone(udid, PhoneJobKind::Encryption, _queries.locator().texts().backupPhoneBusy());
    const QString path = _queries.locator().tool(kBackupTool);
    ProcessRequest request;
    request.program = path;
    request.arguments = {QStringLiteral("-u"), udid, QStringLiteral("encryption"), QStringLiteral("off")};
    request.environment = withVariable(_queries.locator().options().environment, kPasswordVariable, password);
    request.timeout = _queries.locator().options().encryptionOffTimeout;
    // The reason is searched for in standardOutput alone, so error messages have to be merged into
    // it.
    request.mergeOutput = true;
    request.cancel = cancel;
    const ProcessResult r = _queries.locator().runner().run(request);
    if (!r.started)
        throw ProcessStartError(r.startError, path);
    if (r.cancelled)
        throw DeviceJobCancelled();
    // The phone's own answer decides, not the exit code: a run that timed out or failed still
    // counts as done if encryption is now off.
    if (_queries.willEncryptBackups(udid) == false)
        return {true, std::nullopt};
    const QString output = QString::fromLatin1(r.standardOutput).toLower();
    const auto reason = encryptionOffReason(output, r.timedOut, r.exitCode);
    // The fallback covers a tool that exited with 0 and gave no known sign, while the phone did
    // not confirm the change.
    return {false, reason.value_or(QStringLiteral("toujours_actif"))};
}

}  // namespace lumaret
