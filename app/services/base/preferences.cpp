#include "preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <mutex>
#include <fcntl.h>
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

// Preferences are written as UTF-8 text without NUL bytes; anything else is not ours to read.
bool unreadablePreferences(const QString &path, QSettings::Status status)
{
    if (status == QSettings::FormatError)
        return true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(4 * 1024 * 1024);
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

}  // namespace

QString SettingsPreferences::keptAsideThisRun()
{
    const std::lock_guard lock(keptAsideMutex);
    return firstKeptAside;
}

SettingsPreferences::SettingsPreferences()
    : SettingsPreferences(QSettings(QStringLiteral("Lumaret"), QStringLiteral("Lumaret")).fileName())
{
}

SettingsPreferences::SettingsPreferences(const QString &path)
    : _settings(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
    if (!QFileInfo::exists(path) || !unreadablePreferences(path, _settings->status()))
        return;
    const QString aside =
        path + QStringLiteral(".bad-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    _settings.reset();
    if (QFile::rename(path, aside) || QFile::copy(path, aside)) {
        _keptAside = aside;
        const std::lock_guard lock(keptAsideMutex);
        if (firstKeptAside.isEmpty())
            firstKeptAside = aside;
    }
    _settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    // Whatever was made of the unreadable bytes is not a preference.
    _settings->clear();
}

QVariant SettingsPreferences::value(const QString &key) const
{
    return _settings->value(key);
}

void SettingsPreferences::setValue(const QString &key, const QVariant &value)
{
    _settings->setValue(key, value);
}

void SettingsPreferences::remove(const QString &key)
{
    _settings->remove(key);
}

void SettingsPreferences::sync()
{
    _settings->sync();
    if (_settings->status() != QSettings::NoError) {
        const QString folder = QFileInfo(_settings->fileName()).absolutePath();
        throw PreferencesError("the preferences file could not be saved: " +
                                   _settings->fileName().toStdString(),
                               writeProblem(folder), folder);
    }
}

std::optional<PreferencesError> SettingsPreferences::saveProblem() const
{
    const QString file = _settings->fileName();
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
