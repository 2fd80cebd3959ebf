/*
 * Reads a backup in two worker steps joined on the UI thread. start() looks for the folder,
 * _onFolder fetches the keys and launches the read and indexing, and _onRead hands over the index.
 * An exception in either worker is rethrown by the future's result() and ends in _fail, which
 * turns it into an event and a text. The workers capture copies and never the loader, so it can be
 * destroyed while they run; the shared cancel flag is what links them to it.
 */
#include "report_loader.h"

#include "l10n/app_localizations.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/base/fs_error.h"
#include "services/base/memory_trim.h"
#include "services/base/worker.h"
#include "services/reading/backup_reader.h"
#include "widgets/ui/failure_text.h"

#include <QCoreApplication>


namespace lumaret {

namespace {

// These are compared word for word with the message of a FileSystemError, so they must stay
// identical to what the reader throws. They are not shown: readErrorText replaces them with
// catalogue texts.
const QString kEncryptedMessage = QStringLiteral("Sauvegarde chiffrée");
const QString kNoBackupMessage = QStringLiteral("Aucune sauvegarde trouvée");

// The reader's file-system failure with this exact message.
bool isFileSystemFailure(const std::exception_ptr &error, const QString &message)
{
    // An exception_ptr can only be examined by rethrowing it, and it must not be null. Any other
    // exception type counts as no match.
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemError &e) {
        return e.message() == message;
    } catch (...) {
        return false;
    }
}

}  // namespace

EventProperties readEventProperties(const ReportIndex &index)
{
    const ReportData &data = index.data();
    EventProperties p{{QStringLiteral("chiffree"), data.encrypted}};
    // "erreurs" is the number of failed categories, while "erreur" details only the first: two
    // failures give 2 and a single "key : text" pair.
    if (!data.errors.isEmpty()) {
        p.append({QStringLiteral("erreurs"), data.errors.size()});
        p.append({QStringLiteral("erreur"),
                  data.errors.firstKey() + QStringLiteral(" : ") + data.errors.first()});
    }
    p.append({QStringLiteral("sms"), data.sms.size()});
    p.append({QStringLiteral("whatsapp"), data.whatsapp.size()});
    p.append({QStringLiteral("appels"), data.calls.size()});
    p.append({QStringLiteral("contacts"), data.contacts.size()});
    p.append({QStringLiteral("conversations"), qsizetype(index.convos(u"sms")->keys.size())});
    return p;
}

// Outside the encrypted case the event carries what failureTypeName returns, not the text shown to
// the user.
EventProperties readFailureProperties(const std::exception_ptr &error)
{
    const bool encrypted = isFileSystemFailure(error, kEncryptedMessage);
    return {{QStringLiteral("chiffree"), encrypted},
            {QStringLiteral("erreur"),
             encrypted ? QStringLiteral("chiffree") : failureTypeName(error)}};
}

QString readErrorText(const std::exception_ptr &error)
{
    if (isFileSystemFailure(error, kEncryptedMessage))
        return l10n::tr().reportEncryptedBackup();
    if (isFileSystemFailure(error, kNoBackupMessage))
        return l10n::tr().reportNoBackupFound();
    return failureText(error);
}

// A text of 300 units is returned unchanged; one of 301 keeps its first 300 and gains the
// ellipsis.
QString cutErrorText(const QString &text)
{
    constexpr qsizetype kMax = 300;
    return text.size() > kMax ? text.left(kMax) + QStringLiteral("…") : text;
}

ReportLoader::ReportLoader(QString path, EventSink events, KeyLookup keys, QObject *parent)
    : QObject(parent), _path(std::move(path)), _events(std::move(events)), _keys(std::move(keys))
{
    if (!_events) {
        _events = [](const QString &name, const EventProperties &properties) {
            Telemetry::instance().send(name, properties);
        };
    }
    if (!_keys)
        _keys = [](const QString &folder) { return BackupCrypto::keysFor(folder); };
    // The lambda holds its own copy of the cancel flag, which shares its state with _cancel, and
    // the connection ends with the loader.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [cancel = _cancel] { cancel.cancel(); });
    // Connected before start() sets a future, so no finish can be missed.
    connect(&_folderWatcher, &QFutureWatcherBase::finished, this, &ReportLoader::_onFolder);
    connect(&_readWatcher, &QFutureWatcherBase::finished, this, &ReportLoader::_onRead);
}

ReportLoader::~ReportLoader()
{
    // The workers finish on their own, soon once cancelled; nothing here waits for them.
    _cancel.cancel();
    // Cut off first, so that a worker finishing now cannot reach a slot of a loader being torn
    // down.
    _folderWatcher.disconnect(this);
    _readWatcher.disconnect(this);
}

void ReportLoader::start()
{
    // The flag is never reset, even after a failure: trying again takes a new loader.
    if (_started)
        return;
    _started = true;
    const QString path = _path;
    _folderWatcher.setFuture(runInWorker([path] { return findBackupDir(path); }));
}

void ReportLoader::_onFolder()
{
    std::optional<BackupKeys> keys;
    try {
        // Without a folder the keys stay empty and the read still runs, so its own outcome is the
        // one reported. An exception from the key lookup is caught here as well.
        if (const std::optional<QString> folder = _folderWatcher.result())
            keys = _keys(*folder);
    } catch (...) {
        _fail(std::current_exception());
        return;
    }
    const QString path = _path;
    // The catalogue is looked up here because tr() belongs to the UI thread; the worker only uses
    // the pointer.
    const AppLocalizations *texts = &l10n::tr();
    _readWatcher.setFuture(runInWorker([path, keys = std::move(keys), texts, cancel = _cancel] {
        // Must be in place before the read begins, so that its queries can be cancelled.
        const QueryCancelScope scope(cancel);
        std::shared_ptr<const ReportIndex> index = ReportIndex::build(readBackupData(path, keys), *texts);
        // What the read held besides the rows it hands on (statements, pages, buffers) is free
        // now: the window keeps only the index.
        returnFreedMemory();
        return index;
    }));
}

void ReportLoader::_onRead()
{
    std::shared_ptr<const ReportIndex> index;
    try {
        index = _readWatcher.result();
    } catch (...) {
        _fail(std::current_exception());
        return;
    }
    Q_EMIT loaded(index);
    try {
        // An exception while the event is made or sent takes the failure path too, so failed can
        // follow loaded for the same read.
        _events(QStringLiteral("lecture_sauvegarde"), readEventProperties(*index));
    } catch (...) {
        _fail(std::current_exception());
    }
}

void ReportLoader::_fail(const std::exception_ptr &error)
{
    _events(QStringLiteral("lecture_echec"), readFailureProperties(error));
    Q_EMIT failed(readErrorText(error));
}

}  // namespace lumaret
