#pragma once

#include <QHash>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace lumaret {

// The preferences could not be saved. error is the errno that a write beside the preferences
// file met (ENOSPC for a full disk, EROFS or EACCES for a refused write), 0 when unknown; folder
// is the preferences' folder, empty when unknown.
class PreferencesError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    PreferencesError(const std::string &what, int error, const QString &folder)
        : std::runtime_error(what), error(error), folder(folder)
    {
    }
    int error = 0;
    QString folder;
};

// The user's preferences, one value per key. UI thread only; writes are kept across runs by the
// real store and forgotten by the one in memory.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // An invalid QVariant when the key was never written or was removed.
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Waits until the writes so far are saved; throws PreferencesError when they could not be.
    // Callers that must know a write landed call it after setValue.
    virtual void sync() {}
    // Why a save would fail now, found without changing the preferences; none when it would land.
    virtual std::optional<PreferencesError> saveProblem() const { return std::nullopt; }
    // Whether a save failed and what was set since still waits for the next sync() that lands.
    virtual bool hasUnsaved() const { return false; }
};

// Writes one value and waits until it is saved. When it cannot be, the key gets its earlier value
// back (or none) and PreferencesError is thrown.
void commitValue(PreferencesStore &store, const QString &key, const QVariant &value);

// Sets one value for the rest of the run and waits until it is saved. When it cannot be, the value
// stays set for the run and PreferencesError is thrown, for the caller to say so.
void keepValue(PreferencesStore &store, const QString &key, const QVariant &value);

// The preferences file of organisation and application "Lumaret", or the INI file at path. A file
// that cannot be read as preferences (random bytes, not text, far too large, or not a regular
// file: a pipe, a device) is first kept aside as "<file>.bad-<yyyyMMdd-HHmmss>" and the
// preferences start empty: it is never overwritten, nor waited on. When it cannot be moved
// aside, it is not read at all and nothing can be saved.
// Values set stay in memory for the process even when the file cannot be saved, shared by every
// instance on the same file: a save that fails keeps them, whichever instance set them (and even
// once it is gone), and the next save of any instance that lands writes them all. Until one
// does, and while a store of the file lives, the thread of the application object tries the save
// again every few seconds by itself.
class SettingsPreferences final : public PreferencesStore {
public:
    SettingsPreferences();
    explicit SettingsPreferences(const QString &path);
    ~SettingsPreferences() override;
    // The file of the preferences of organisation and application "Lumaret".
    static QString defaultPath();
    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    void sync() override;
    // Tries a small write in the preferences' folder, and whether their file may be written.
    std::optional<PreferencesError> saveProblem() const override;
    bool hasUnsaved() const override;

    // Where the unreadable file found at construction was moved, or empty.
    QString keptAside() const { return _keptAside; }
    // The first file kept aside by any instance of this process, or empty: the one who tells the
    // user is rarely the first to open the preferences. Any thread.
    static QString keptAsideThisRun();
    // How long after a failed save the next try comes (3 s unless set). UI thread, before any
    // save fails.
    static void setSaveRetryInterval(std::chrono::milliseconds interval);

private:
    // Moves what stands at path out of the way as "<path>.bad-<time>" (a regular file that cannot
    // be moved is copied there); _keptAside names it. False when it still stands at path.
    bool keepAside(const QString &path);

    QString _path;
    // None when the file at _path could be neither read nor moved: the values live in _unsaved
    // and every sync() fails.
    std::unique_ptr<QSettings> _settings;
    QHash<QString, QVariant> _unsaved;
    QString _keptAside;
};

// Preferences that live only as long as the object; for tests and throw-away runs.
class MemoryPreferences final : public PreferencesStore {
public:
    QVariant value(const QString &key) const override { return _values.value(key); }
    void setValue(const QString &key, const QVariant &value) override { _values.insert(key, value); }
    void remove(const QString &key) override { _values.remove(key); }

private:
    QHash<QString, QVariant> _values;
};

}  // namespace lumaret
