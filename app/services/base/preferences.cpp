#include "preferences.h"

#include "services/base/fs_error.h"
#include "services/base/regular_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

void commitValue(PreferencesStore &store, const QString &key, const QVariant &value)
{
    const QVariant previous = store.value(key);
    store.setValue(key, value);
    try {
        store.sync();
    } catch (...) {
        if (previous.isValid())
            store.setValue(key, previous);
        else
            store.remove(key);
        throw;
    }
}

void keepValue(PreferencesStore &store, const QString &key, const QVariant &value)
{
    store.setValue(key, value);
    store.sync();
}

namespace {

// Far beyond any real preferences file (a few short values).
constexpr qint64 kMaxPreferencesBytes = 4 * 1024 * 1024;

// Whether what stands at path is not ours to read: anything but a regular file (a pipe would
// hold the reading up for ever, a device feed it without end), a file far larger than
// preferences ever are, or bytes other than UTF-8 text without NUL. Nothing there, or a file
// that may not be opened, is left to QSettings.
bool unreadablePreferences(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QByteArray bytes;
    try {
        // The user may keep the file elsewhere behind a link; QSettings writes through it too.
        bytes = readRegularFile(path, kMaxPreferencesBytes, Links::Follow);
    } catch (const FileSystemError &e) {
        return e.message() != QLatin1String("lecture impossible");
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return bytes.contains('\0') || decoder.hasError();
}

// Why nothing can be written beside the preferences: the errno of a small test write in their
// folder, 0 when it succeeds. Without flush the block is not forced to the disk, which still finds
// a refused folder and, on the usual file systems, a full disk.
int writeProblem(const QString &folder, bool flush = true)
{
    if (!QDir().mkpath(folder))
        return errno != 0 ? errno : EACCES;
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/.write-test-") +
                                               QString::number(::getpid()));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    const QByteArray block(4096, ' ');
    int error = 0;
    if (::write(fd, block.constData(), size_t(block.size())) != block.size() ||
        (flush && ::fsync(fd) != 0))
        error = errno != 0 ? errno : EIO;
    ::close(fd);
    ::unlink(probe.constData());
    return error;
}

}  // namespace

namespace {

std::mutex keptAsideMutex;
QString firstKeptAside;

// What this process set in one preferences file since it was last saved whole (an invalid value
// for a key removed), and whether a save of it failed since. QSettings keeps unsaved values only
// while one of its objects holds the file, and a save that fails may leave them unwritten for
// good: these are written again by the next save that lands.
struct Unsaved {
    QHash<QString, QVariant> values;
    bool failed = false;
    bool retrying = false;
    int stores = 0;  // live SettingsPreferences on the file
};
std::mutex unsavedMutex;
QHash<QString, Unsaved> unsavedByFile;
std::chrono::milliseconds saveRetryInterval{3000};

void retrySaveLater(const QString &file);

// Schedules the next try of file's save unless one is scheduled. The caller holds unsavedMutex.
void scheduleRetry(const QString &file, Unsaved &unsaved)
{
    if (!std::exchange(unsaved.retrying, true))
        retrySaveLater(file);
}

// Tries the save of file again later on the application's thread, through a store of its own:
// the store that failed may be gone by then. Tries stop once a save lands, or once no store of
// the file is left (the run is ending).
void retrySaveLater(const QString &file)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QTimer::singleShot(saveRetryInterval, app, [file] {
        {
            const std::lock_guard lock(unsavedMutex);
            const auto unsaved = unsavedByFile.find(file);
            if (unsaved == unsavedByFile.end())
                return;
            unsaved->retrying = false;
            if (!unsaved->failed || unsaved->stores == 0)
                return;
        }
        SettingsPreferences store(file);
        if (store.saveProblem()) {
            const std::lock_guard lock(unsavedMutex);
            scheduleRetry(file, unsavedByFile[file]);
            return;
        }
        try {
            store.sync();
        } catch (const PreferencesError &) {
            // The failed save has scheduled the next try.
        }
    });
}

void noteUnsaved(const QString &file, const QString &key, const QVariant &value)
{
    const std::lock_guard lock(unsavedMutex);
    unsavedByFile[file].values.insert(key, value);
}

}  // namespace

QString SettingsPreferences::keptAsideThisRun()
{
    const std::lock_guard lock(keptAsideMutex);
    return firstKeptAside;
}

void SettingsPreferences::setSaveRetryInterval(std::chrono::milliseconds interval)
{
    saveRetryInterval = interval;
}

QString SettingsPreferences::defaultPath()
{
    // Where QSettings keeps organisation and application "Lumaret", named without constructing
    // one: a QSettings reads its files as soon as it exists.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Lumaret/Lumaret.conf");
}

SettingsPreferences::SettingsPreferences() : SettingsPreferences(defaultPath()) {}

SettingsPreferences::SettingsPreferences(const QString &path) : _path(path)
{
    {
        const std::lock_guard lock(unsavedMutex);
        ++unsavedByFile[_path].stores;
    }
    // Checked before QSettings opens the file, which it does at once and waiting. What cannot be
    // moved out of the way (its folder refuses changes, so nothing could be saved there either)
    // is left unread, and the values live in memory.
    if (unreadablePreferences(path) && !keepAside(path))
        return;
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (_settings->status() != QSettings::FormatError)
        return;
    _settings.reset();
    keepAside(path);
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Whatever was made of the unreadable bytes is not a preference.
    _settings->clear();
}

SettingsPreferences::~SettingsPreferences()
{
    const std::lock_guard lock(unsavedMutex);
    const auto unsaved = unsavedByFile.find(_path);
    // What waits unsaved outlives the store that set it.
    if (--unsaved->stores == 0 && unsaved->values.isEmpty())
        unsavedByFile.erase(unsaved);
}

bool SettingsPreferences::keepAside(const QString &path)
{
    const QString aside =
        path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // rename() moves a pipe or a link as it is; only a regular file is worth a copy.
    const bool moved =
        std::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0;
    if (!moved && !(isRegularFileNoFollow(path) && QFile::copy(path, aside)))
        return false;
    _keptAside = aside;
    const std::lock_guard lock(keptAsideMutex);
    if (firstKeptAside.isEmpty())
        firstKeptAside = aside;
    return moved;
}

QVariant SettingsPreferences::value(const QString &key) const
{
    {
        // Set by this process and not saved yet, perhaps by an instance gone since.
        const std::lock_guard lock(unsavedMutex);
        const auto file = unsavedByFile.constFind(_path);
        if (file != unsavedByFile.cend() && file->values.contains(key))
            return file->values.value(key);
    }
    return _settings ? _settings->value(key) : _unsaved.value(key);
}

void SettingsPreferences::setValue(const QString &key, const QVariant &value)
{
    noteUnsaved(_path, key, value);
    if (_settings)
        _settings->setValue(key, value);
    else
        _unsaved.insert(key, value);
}

void SettingsPreferences::remove(const QString &key)
{
    noteUnsaved(_path, key, QVariant());
    if (_settings)
        _settings->remove(key);
    else
        _unsaved.remove(key);
}

bool SettingsPreferences::hasUnsaved() const
{
    const std::lock_guard lock(unsavedMutex);
    return unsavedByFile.value(_path).failed;
}

void SettingsPreferences::sync()
{
    if (_settings && _settings->status() == QSettings::AccessError) {
        // QSettings keeps the first failure for its whole life, so a save that lands after the
        // folder was mended would still read as failed. A fresh one on the same file shares the
        // values not yet written (Qt keeps one copy per file while any QSettings holds it), so
        // it is made before the old one goes.
        auto fresh = std::make_unique<QSettings>(_path, QSettings::IniFormat);
        _settings.swap(fresh);
    }
    const std::lock_guard lock(unsavedMutex);
    Unsaved &unsaved = unsavedByFile[_path];
    if (_settings) {
        for (auto it = unsaved.values.cbegin(); it != unsaved.values.cend(); ++it) {
            if (it->isValid())
                _settings->setValue(it.key(), *it);
            else
                _settings->remove(it.key());
        }
        _settings->sync();
    }
    if (!_settings || _settings->status() != QSettings::NoError) {
        unsaved.failed = true;
        scheduleRetry(_path, unsaved);
        const QString folder = QFileInfo(_path).absolutePath();
        throw PreferencesError("the preferences file could not be saved: " + _path.toStdString(),
                               writeProblem(folder), folder);
    }
    unsaved.values.clear();
    unsaved.failed = false;
}

std::optional<PreferencesError> SettingsPreferences::saveProblem() const
{
    // _path, not the QSettings' own name: a file that could be neither read nor moved aside has
    // no QSettings at all.
    const QString &file = _path;
    const QString folder = QFileInfo(file).absolutePath();
    int error = writeProblem(folder, false);
    // The file is replaced through a new one beside it, yet a file that may not be written is not
    // replaced either. Only asked, never opened: it may be anything.
    if (error == 0 && QFileInfo::exists(file) &&
        ::faccessat(AT_FDCWD, QFile::encodeName(file).constData(), W_OK, AT_EACCESS) != 0)
        error = errno;
    if (error == 0)
        return std::nullopt;
    return PreferencesError("the preferences file cannot be saved: " + file.toStdString(), error,
                            folder);
}

}  // namespace lumaret
