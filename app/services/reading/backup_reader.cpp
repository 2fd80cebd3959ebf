#include "backup_reader.h"

#include "parsers/other_readers.h"
#include "parsers/sms.h"
#include "parsers/whatsapp.h"
#include "services/backup/backup_service.h"
#include "services/backup/manifest.h"
#include "services/base/fs_error.h"
#include "services/base/sqlite_db.h"
#include "services/base/text_utils.h"
#include "services/base/worker.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <QThread>

#include <sqlite3.h>

#include <cxxabi.h>
#include <malloc.h>

#include <cstdlib>
#include <functional>
#include <typeinfo>

namespace lumaret {

namespace {

QString typeName(const std::type_info &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    const qsizetype colons = name.lastIndexOf(QLatin1String("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

// The read's threads allocate millions of small texts that outlive them. glibc gives threads up
// to eight allocation arenas per core, and the temporaries freed between those texts stay
// scattered over all of them; as many arenas as cores keep that waste small. Set once, for the
// whole process (it only bounds arenas made from then on). Blocks of 4 MiB and more (sort keys,
// whole lists) are mapped on their own and go back to the system when freed:
// glibc would otherwise raise that threshold to 32 MiB after the first large free, and such
// buffers then leave holes in the arenas beside the long-lived texts. (A lower threshold maps
// the reading threads' small buffers too, and their page faults slow the read.)
void limitAllocationArenas()
{
    static const bool limited = [] {
        mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        return mallopt(M_ARENA_MAX, qMax(2, QThread::idealThreadCount())) == 1;
    }();
    Q_UNUSED(limited);
}

// A category's failures: its short code (logs, usage events) and what was thrown (for the
// window, which names the file and the reason).
struct CategoryFailures {
    QMap<QString, QString> codes;
    QMap<QString, std::exception_ptr> causes;
};

// Runs one reader; its failure becomes the category's error code and an empty list.
template <typename Row>
QList<Row> guarded(const QString &category, CategoryFailures &failures,
                   const std::function<QList<Row>()> &reader)
{
    try {
        return reader();
    } catch (...) {
        failures.codes.insert(category, _errorCode(std::current_exception()));
        failures.causes.insert(category, std::current_exception());
        return {};
    }
}

// Rows share a few handles or chats between them: each distinct one is looked up once per slice
// of rows, and the slices are named side by side.
template <typename Row, typename Key>
void nameRows(QList<Row> &rows, const QHash<QString, QString> &index, Key Row::*field)
{
    constexpr qsizetype kSlice = 65536;
    Row *data = rows.data();
    const qsizetype n = rows.size();
    QList<qsizetype> starts;
    for (qsizetype start = 0; start < n; start += kSlice)
        starts.append(start);
    parallelEach(starts.size(), [&starts, data, n, &index, field](qsizetype slice) {
        const qsizetype start = starts[slice];
        // One copy of each name per slice, shared by its rows.
        QHash<QString, typename decltype(Row::name)::value_type> names;
        for (qsizetype i = start; i < qMin(n, start + kSlice); ++i) {
            Row &row = data[i];
            if (!row.name.value_or(QString()).isEmpty())
                continue;
            auto known = names.constFind(row.*field);
            if (known == names.constEnd())
                known = names.insert(row.*field, index.value(_phoneKey(row.*field)));
            row.name = *known;
        }
    });
}

// The readers share nothing but the catalogue, whose connection SQLite serialises, so they run
// side by side; each result lands in its own slot and errors are gathered in table order, which
// makes the outcome the same as one reader after the other.
void readCategories(Manifest &manifest, ReportData &data)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    CategoryFailures errors[8];
    auto start = [&](int slot, const char *key, auto reader, auto &target) {
        return QtConcurrent::run(&pool, withQueryCancel([&manifest, &errors, &target, slot, key,
                                                         reader] {
            using Row = typename std::decay_t<decltype(target)>::value_type;
            target = guarded<Row>(QString::fromLatin1(key), errors[slot],
                                  [&manifest, reader] { return reader(manifest); });
        }));
    };
    // Longest first, so the small ones fill in around it.
    QList<QFuture<void>> jobs = {
        start(0, "sms", parseSms, data.sms),
        start(3, "whatsapp", parseWhatsapp, data.whatsapp),
        start(1, "calls", parseCalls, data.calls),
        start(2, "contacts", parseContacts, data.contacts),
        start(4, "notes", parseNotes, data.notes),
        start(5, "calendar", parseCalendar, data.calendar),
        start(6, "safari", parseSafari, data.safari),
        start(7, "photos", parsePhotos, data.photos),
    };
    for (QFuture<void> &job : jobs)
        job.waitForFinished();
    for (const CategoryFailures &e : errors) {
        data.errors.insert(e.codes);
        data.errorCauses.insert(e.causes);
    }
}

}  // namespace

qsizetype ReportData::count(const QString &category) const
{
    if (category == QLatin1String("sms")) return sms.size();
    if (category == QLatin1String("whatsapp")) return whatsapp.size();
    if (category == QLatin1String("calls")) return calls.size();
    if (category == QLatin1String("contacts")) return contacts.size();
    if (category == QLatin1String("notes")) return notes.size();
    if (category == QLatin1String("calendar")) return calendar.size();
    if (category == QLatin1String("safari")) return safari.size();
    if (category == QLatin1String("photos")) return photos.size();
    return 0;
}

QString _errorCode(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SqliteError &e) {
        return QStringLiteral("sqlite ") + QString::number(e.code());
    } catch (...) {
        return failureTypeName(error);
    }
}

QString failureTypeName(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return typeName(typeid(e));
    } catch (...) {
        return QStringLiteral("Exception");
    }
}

QString _phoneKey(const QString &text)
{
    QString digits;
    digits.reserve(text.size());
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits.size() > 9 ? digits.right(9) : digits;
}

QHash<QString, QString> _contactIndex(const QList<ContactRow> &contacts)
{
    QHash<QString, QString> index;
    for (const ContactRow &c : contacts) {
        const QString name = trimText(c.name);
        if (name.isEmpty() || name == stored::noName)
            continue;
        for (const QString &piece : c.phones.split(QLatin1Char(','))) {
            const QString key = _phoneKey(piece);
            if (!key.isEmpty() && !index.contains(key))
                index.insert(key, name);
        }
    }
    return index;
}

void _enrich(ReportData &data)
{
    const auto index = _contactIndex(data.contacts);
    if (index.isEmpty())
        return;
    nameRows(data.sms, index, &SmsRow::handle);
    nameRows(data.calls, index, &CallRow::number);
    nameRows(data.whatsapp, index, &WhatsappRow::chat);
}

ReportData readBackupData(const QString &path, const std::optional<BackupKeys> &keys)
{
    const auto dir = findBackupDir(path);
    if (!dir)
        throw FileSystemError(QStringLiteral("Aucune sauvegarde trouvée"), path);
    const bool encrypted = isEncryptedBackup(*dir);
    if (encrypted && !keys)
        throw FileSystemError(QStringLiteral("Sauvegarde chiffrée"), path);
    limitAllocationArenas();

    ReportData data;
    Manifest manifest(*dir, encrypted ? keys : std::nullopt);
    try {
        readCategories(manifest, data);
    } catch (...) {
        manifest.close();
        throw;
    }
    const bool catalogueOverran = manifest.overran();
    manifest.close();
    // Every category looks its files up in the catalogue: one that never finishes a query makes
    // the whole backup unreadable, not eight categories each in error.
    if (catalogueOverran)
        throw SqliteError(SQLITE_INTERRUPT, QStringLiteral("Manifest.db: queries without end"));
    if (const auto cancel = QueryCancelScope::current(); cancel && cancel->isCancelled())
        throw SqliteError(SQLITE_INTERRUPT, QStringLiteral("read cancelled"));
    _enrich(data);
    data.device = _readBackupInfo(*dir);
    data.encrypted = encrypted;
    return data;
}

}  // namespace lumaret
