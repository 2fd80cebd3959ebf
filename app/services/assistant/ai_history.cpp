#include "ai_history.h"

#include "services/assistant/ai_history_json.h"
#include "services/assistant/json_array_elements.h"
#include "services/base/atomic_file.h"
#include "services/base/bounded_json.h"
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"
#include "services/base/serial_lanes.h"
#include "services/base/worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumaret {

namespace {

constexpr unsigned kFolderMode = 0700;
constexpr qsizetype kMaxNameLength = 200;
// Far beyond any real history (an entry is a question, an answer and a few cited messages);
// a larger file is treated as unreadable rather than read whole into memory.
constexpr qint64 kMaxHistoryBytes = 64 * 1024 * 1024;
// What a history may hold in values (as jsonArrayElements counts them), so that reading one up to
// kMaxHistoryBytes stays within a few hundred megabytes whatever its shape: a value costs up to
// about a hundred bytes once built, an empty object a fraction of that in the file. Real
// histories are text: thousands of answers with their cited messages hold a few hundred values
// each. A history with more is unreadable, like one that is no JSON.
constexpr std::size_t kMaxHistoryValues = 1'500'000;
// What one entry may hold in values. A real entry is a question, an answer and the messages it
// cites, a few values each: ten thousand cited messages stay well inside. A larger one is skipped
// unread; several workers may each hold one entry's values at once, so this bounds them together.
constexpr std::size_t kMaxEntryValues = 200'000;
// A history is read in slices of at least this many entries, one per core.
constexpr qsizetype kElementsPerSlice = 256;

struct StoredHistory {
    bool exists = false;
    bool readable = true;
    QList<AiHistoryEntry> entries;  // newest first
    // Elements of a readable file that gave no entry; the file is kept aside before it is
    // replaced, so that they are not lost.
    qsizetype skipped = 0;
};

bool pathExists(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Newest first, as newerThan orders them. Each entry's instant is taken once: turning a local
// time into an instant costs a time-zone lookup, too dear for every comparison of a long history.
QList<AiHistoryEntry> newestFirst(QList<AiHistoryEntry> entries)
{
    struct Key {
        qint64 ms;
        int micros;
        qsizetype index;
    };
    QList<Key> keys;
    keys.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        keys.append({entries[i].at.toMSecsSinceEpoch(), entries[i].atMicros, i});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.ms != b.ms ? a.ms > b.ms : a.micros > b.micros;
    });
    QList<AiHistoryEntry> sorted;
    sorted.reserve(entries.size());
    for (const Key &key : keys)
        sorted.append(std::move(entries[key.index]));
    return sorted;
}

void readEntries(const history_json::Json &array, StoredHistory &stored)
{
    for (const auto &element : array) {
        if (std::optional<AiHistoryEntry> entry = history_json::fromJson(element))
            stored.entries.append(std::move(*entry));
        else
            ++stored.skipped;
    }
    stored.entries = newestFirst(std::move(stored.entries));
}

// The entries of the elements' texts, read on several workers in slices of the array, in order.
// An element that is no entry (not JSON, past a bound, not an entry's shape, or given null as too
// large) is skipped and counted: one bad entry costs only itself.
void readElements(const QList<QByteArrayView> &elements, StoredHistory &stored)
{
    struct Slice {
        qsizetype begin = 0;
        qsizetype end = 0;
        qsizetype skipped = 0;
        QList<AiHistoryEntry> entries;
    };
    const qsizetype count = elements.size();
    const qsizetype slices =
        std::clamp<qsizetype>(count / kElementsPerSlice, 1, std::max(1, QThread::idealThreadCount()));
    QList<Slice> parts;
    for (qsizetype i = 0; i < slices; ++i)
        parts.append({count * i / slices, count * (i + 1) / slices, 0, {}});
    // The calling worker reads slices too, and only idle threads help, so this never waits on a
    // pool that is full.
    parallelEach(parts.size(), [&parts, &elements](qsizetype s) {
        Slice &slice = parts[s];
        for (qsizetype i = slice.begin; i < slice.end; ++i) {
            const QByteArrayView text = elements[i];
            std::optional<AiHistoryEntry> entry;
            if (!text.isNull()) {
                entry = history_json::fromJson(parseBoundedJson(
                    text, nullptr, kMaxJsonDepth - 1, JsonKeep{{}, kMaxEntryValues}));
            }
            if (entry)
                slice.entries.append(std::move(*entry));
            else
                ++slice.skipped;
        }
    });
    QList<AiHistoryEntry> entries;
    entries.reserve(count);
    for (Slice &slice : parts) {
        stored.skipped += slice.skipped;
        entries.append(std::move(slice.entries));
    }
    stored.entries = newestFirst(std::move(entries));
}

StoredHistory readStored(const QString &file)
{
    StoredHistory stored;
    stored.exists = pathExists(file);
    if (!stored.exists)
        return stored;
    // Only a regular file of its own, measured once open: a pipe in its place is never waited
    // on, and a link to a device is not followed to read it without end.
    QByteArray bytes;
    try {
        bytes = readRegularFile(file, kMaxHistoryBytes);
    } catch (const FileSystemError &) {
        stored.readable = false;
        return stored;
    }
    // A long history is read in parallel slices of its array. One past the bound of values is
    // unreadable at once; anything else unusual about the text is left to the whole-file parse
    // below, which decides what it means.
    // The byte-order mark some editors write is no part of the text.
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    bool tooLarge = false;
    if (const auto elements = jsonArrayElements(text, kMaxHistoryValues, &tooLarge,
                                                kMaxEntryValues)) {
        readElements(*elements, stored);
        return stored;
    }
    if (tooLarge) {
        stored.readable = false;
        return stored;
    }
    // Only a text that is no plain array comes here, and none can be a history: a quarter of the
    // bound is ample to find out, and keeps what is built small.
    const auto json =
        parseBoundedJson(bytes, nullptr, kMaxJsonDepth, JsonKeep{{}, kMaxHistoryValues / 4});
    if (json.is_discarded() || !json.is_array()) {
        stored.readable = false;
        return stored;
    }
    readEntries(json, stored);
    return stored;
}

// Keeps a history that cannot be read whole under a name no history file can have, so that
// whatever it held can still be recovered by hand: moved out of the way when nothing of it was
// read, else linked there, the file staying in place until a new one replaces it.
QString keepAside(const QString &file, bool move)
{
    QString aside = file + QStringLiteral(".unreadable");
    for (int n = 2; pathExists(aside); ++n)
        aside = file + QStringLiteral(".unreadable-") + QString::number(n);
    const QByteArray from = QFile::encodeName(file);
    const QByteArray to = QFile::encodeName(aside);
    if ((move ? std::rename(from.constData(), to.constData())
              : ::link(from.constData(), to.constData()))
        != 0)
        throw FileSystemError(QStringLiteral("historique illisible impossible à mettre de côté"),
                              file);
    return aside;
}

// The file's text is put together an entry at a time, so that only one entry is ever held as
// JSON besides the entries themselves and the text.
void writeStored(const QString &file, const QList<AiHistoryEntry> &entries)
{
    ensureFolder(QFileInfo(file).absolutePath(), kFolderMode);
    QByteArray text("[");
    for (const AiHistoryEntry &entry : entries) {
        if (text.size() > 1)
            text += ',';
        const QByteArray piece = history_json::dump(history_json::toJson(entry));
        text += piece;
    }
    text += ']';
    replaceFileAtomically(file, text);
}

// An exclusive lock on the lock file beside a history, held across processes (flock) for one
// read-change-replace: two copies of the program adding answers at once both keep theirs. The lock
// file itself is never removed, so every holder locks the same file.
class HistoryLock final {
public:
    explicit HistoryLock(const QString &file)
    {
        ensureFolder(QFileInfo(file).absolutePath(), kFolderMode);
        const QByteArray path = QFile::encodeName(file + QStringLiteral(".lock"));
        _fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (_fd < 0)
            throw FileSystemError(writeFailureText(errno), file);
        while (::flock(_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(_fd);
                throw FileSystemError(writeFailureText(error), file);
            }
        }
    }
    ~HistoryLock() { ::close(_fd); }  // closing releases the lock
    HistoryLock(const HistoryLock &) = delete;
    HistoryLock &operator=(const HistoryLock &) = delete;

private:
    int _fd = -1;
};

// Temporary files of writes that never finished (a crash, a power cut). Only called under the
// lock, when no other writer of this history can be in the middle of one.
void removeLeftovers(const QString &file)
{
    const QFileInfo info(file);
    const QStringList parts = QDir(info.absolutePath())
                                  .entryList({info.fileName() + QStringLiteral(".part*")},
                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : parts)
        QFile::remove(info.absolutePath() + u'/' + name);
}

// Keeps the file aside when it was not read whole; the name it was kept under, else empty.
QString keepUnread(const QString &file, const StoredHistory &stored)
{
    if (stored.exists && !stored.readable)
        return keepAside(file, true);
    if (stored.skipped > 0)
        return keepAside(file, false);
    return {};
}

// Reads the file, lets `change` edit its entries and writes the result, keeping a file not read
// whole aside first; under the history's lock.
template <typename Change>
void rewrite(const QString &file, Change change)
{
    const HistoryLock lock(file);
    removeLeftovers(file);
    StoredHistory stored = readStored(file);
    change(stored.entries);
    keepUnread(file, stored);
    writeStored(file, stored.entries);
}

QString safeName(const QString &backupPath)
{
    const QString clean = QDir::cleanPath(backupPath);
    QString name = clean.mid(clean.lastIndexOf(u'/') + 1);
    if (name == u"." || name == u"..")
        name.clear();
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                             (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' || u == u'-';
        if (!allowed)
            c = u'_';
    }
    return name.isEmpty() ? QStringLiteral("sauvegarde") : name.left(kMaxNameLength);
}

}  // namespace

QString AiHistory::_dir()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        base = (home.isEmpty() ? QDir::homePath() : home) + QStringLiteral("/.local/share");
    }
    return QDir::cleanPath(base + QStringLiteral("/Lumaret/ai_history"));
}

QString AiHistory::_file(const QString &backupPath)
{
    return _dir() + u'/' + safeName(backupPath) + QStringLiteral(".json");
}

QFuture<QList<AiHistoryEntry>> AiHistory::load(const QString &backupPath)
{
    const QString file = _file(backupPath);
    return SerialLanes::shared().run(file, [file] { return readStored(file).entries; });
}

QFuture<AiHistory::Read> AiHistory::read(const QString &backupPath)
{
    const QString file = _file(backupPath);
    return SerialLanes::shared().run(file, [file] {
        StoredHistory stored = readStored(file);
        const auto whole = [](const StoredHistory &s) {
            return !s.exists || (s.readable && s.skipped == 0);
        };
        if (whole(stored))
            return Read{stored.entries, QString(), 0};
        try {
            const HistoryLock lock(file);
            // Another program may have replaced it meanwhile.
            stored = readStored(file);
            if (whole(stored))
                return Read{stored.entries, QString(), 0};
            const QString aside = keepUnread(file, stored);
            // What was read stays the history; what was not is in the file kept aside.
            if (stored.readable)
                writeStored(file, stored.entries);
            return Read{stored.entries, aside, stored.readable ? stored.skipped : 0};
        } catch (const FileSystemError &) {
            return Read{stored.readable ? stored.entries : QList<AiHistoryEntry>(), QString(), 0};
        }
    });
}

QFuture<void> AiHistory::add(const QString &backupPath, const AiHistoryEntry &entry)
{
    const QString file = _file(backupPath);
    return SerialLanes::shared().run(file, [file, entry] {
        rewrite(file, [&entry](QList<AiHistoryEntry> &entries) { entries.prepend(entry); });
    });
}

QFuture<void> AiHistory::remove(const QString &backupPath, const QString &id)
{
    const QString file = _file(backupPath);
    return SerialLanes::shared().run(file, [file, id] {
        rewrite(file, [&id](QList<AiHistoryEntry> &entries) {
            entries.removeIf([&id](const AiHistoryEntry &e) { return e.id == id; });
        });
    });
}

QFuture<void> AiHistory::clear(const QString &backupPath)
{
    const QString file = _file(backupPath);
    return SerialLanes::shared().run(file, [file] {
        const HistoryLock lock(file);
        if (std::remove(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
            throw FileSystemError(QStringLiteral("suppression impossible"), file);
    });
}

QFuture<void> AiHistory::_save(const QString &backupPath, const QList<AiHistoryEntry> &entries)
{
    const QString file = _file(backupPath);
    return SerialLanes::shared().run(file, [file, entries] {
        rewrite(file, [&entries](QList<AiHistoryEntry> &stored) { stored = entries; });
    });
}

}  // namespace lumaret
