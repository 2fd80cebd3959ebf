// Reading a large synthetic backup: wall time and peak memory of readBackupData for the plain and
// the encrypted form, beside the time SQLite alone takes to run the readers' queries (every row
// stepped, nothing built). Each measurement runs in a child process of its own so that peak
// memory belongs to that measurement alone.
//
// Usage: bench_read_backup [--sizes 100000,250000,...] [--repeats N] [--python]
//                          [--indexes sample,bare,phone] [--plain] [DATA_FOLDER]
//        (default: bench-data beside the binary; the backups are kept between runs, built on first
//        use; default sizes 100k, 250k, 500k and 1.25M messages, 5 runs each). --python adds a
//        straightforward reader for comparison: straightforward_reader.py (python3) running the
//        same queries. --indexes picks the indexes of the message databases, one table row each:
//        "sample" (the default: the few the readers' joins use, in DATA_FOLDER/N), "bare" (none
//        but the primary keys, in DATA_FOLDER/N-bare) or "phone" (the phones' full set, among them
//        WhatsApp's date index, in DATA_FOLDER/N-phone). --plain leaves out the encrypted form.
#include "parsers/reader_sql.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/backup/manifest.h"
#include "services/reading/backup_reader.h"
#include "support/fixture_backup.h"
#include "support/peak_memory.h"
#include "support/phone_databases.h"
#include "support/sample_backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cstdio>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kPassword = QStringLiteral("bench password");

long peakKiB() { return peakResidentKiB(); }

std::optional<BackupKeys> keysFor(const QString &dir)
{
    if (!isEncryptedBackup(dir))
        return std::nullopt;
    return unlockBackup(dir, kPassword, BackupCrypto::cacheDirFor(dir));
}

// Child: one whole read.
int childRead(const QString &dir)
{
    const auto keys = keysFor(dir);
    if (keys)
        QDir(keys->cacheDir).removeRecursively();  // decrypt afresh: part of the read's cost
    const long before = peakKiB();
    QElapsedTimer t;
    t.start();
    const ReportData d = readBackupData(dir, keys);
    const qint64 ms = t.elapsed();
    std::printf("%lld %ld %ld %lld\n", ms, before, peakKiB(), qlonglong(d.sms.size() + d.whatsapp.size()));
    return d.errors.isEmpty() ? 0 : 1;
}

qint64 stepAll(const QString &path, const QString &sql)
{
    const SqliteDb db = openRo(path, {});
    SqlStatement st = db.prepare(sql);
    qint64 n = 0;
    while (st.next())
        ++n;
    return n;
}

// The readers' queries and the databases they run on (decrypted beforehand in the encrypted form).
QList<QPair<QString, QString>> readerQueries(Manifest &m)
{
    const QString sms = *m.filePath("HomeDomain", phone::smsPath);
    const QString wa = m.local(m.find("%ChatStorage.sqlite", QString("AppDomainGroup-group.net.whatsapp.%")).first().path);
    const QString notes = m.local(m.find("%NoteStore.sqlite", phone::notesDomain).first().path);
    return {
        {sms, sql::smsAttachments},
        {sms, sql::smsMessages},
        {wa, sql::whatsappMessages},
        {*m.filePath("HomeDomain", phone::callsPath), sql::calls},
        {*m.filePath("HomeDomain", phone::contactsPath), sql::contacts},
        {notes, sql::notes},
        {*m.filePath("HomeDomain", phone::calendarPath), sql::calendarEvents},
        {*m.filePath("HomeDomain", phone::safariPath), sql::safariVisits},
        {*m.filePath(phone::photosDomain, phone::photosPath), sql::photoAssets("ZASSET")},
    };
}

// Child: the readers' queries alone, every row stepped, nothing built.
int childSqlite(const QString &dir)
{
    Manifest m(dir, keysFor(dir));
    const auto queries = readerQueries(m);
    QElapsedTimer t;
    t.start();
    qint64 rows = 0;
    for (const auto &[path, sql] : queries)
        rows += stepAll(path, sql);
    m.find("Media/DCIM/%", QString("CameraRollDomain"));
    std::printf("%lld 0 %ld %lld\n", t.elapsed(), peakKiB(), rows);
    return 0;
}

// Child: the same queries as JSON, for the straightforward reader beside this program.
int childQueries(const QString &dir)
{
    Manifest m(dir, keysFor(dir));
    QJsonArray list;
    for (const auto &[path, sql] : readerQueries(m))
        list.append(QJsonObject{{"path", path}, {"sql", sql}});
    std::fputs(QJsonDocument(list).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

// Times of one measurement over its repeats, and the highest peak memory seen.
struct Result {
    double best = 1e18;
    double worst = 0;
    double peakMiB = 0;
};

// Runs a measuring program repeats times; each run prints "ms 0 peakKiB rows".
Result runTimed(const QString &program, const QStringList &args, int repeats)
{
    Result r;
    for (int i = 0; i < repeats; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        p.waitForFinished(-1);
        const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).split(' ');
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || f.size() < 4) {
            std::fprintf(stderr, "%s %s failed\n", qPrintable(program), qPrintable(args.join(' ')));
            std::exit(1);
        }
        r.best = qMin(r.best, f[0].toDouble());
        r.worst = qMax(r.worst, f[0].toDouble());
        r.peakMiB = qMax(r.peakMiB, f[2].toDouble() / 1024);
    }
    return r;
}

Result runChild(const QString &mode, const QString &dir, int repeats)
{
    return runTimed(QCoreApplication::applicationFilePath(), {mode, dir}, repeats);
}

// The straightforward reader: Python's sqlite3 module running the same queries on the same
// databases, every row made a dict.
Result runStraightforward(const QString &dir, int repeats)
{
    QProcess q;
    q.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    q.start(QCoreApplication::applicationFilePath(), {"--queries", dir});
    q.waitForFinished(-1);
    QTemporaryFile queries;
    if (q.exitCode() != 0 || !queries.open() || queries.write(q.readAllStandardOutput()) <= 0 ||
        !queries.flush()) {
        std::fprintf(stderr, "the queries of %s could not be listed\n", qPrintable(dir));
        std::exit(1);
    }
    const QString script = QStringLiteral(LUMARET_BENCH_SOURCE_DIR "/services/reading/straightforward_reader.py");
    return runTimed(QStringLiteral("python3"), {script, queries.fileName()}, repeats);
}

struct IndexChoice {
    const char *name;
    MessageIndexes indexes;
};
const IndexChoice kIndexChoices[] = {
    {"sample", MessageIndexes::Sample},
    {"bare", MessageIndexes::Bare},
    {"phone", MessageIndexes::Phone},
};

QList<IndexChoice> parseIndexes(const QString &list)
{
    QList<IndexChoice> out;
    for (const QString &name : list.split(QLatin1Char(','))) {
        const auto *known = std::find_if(std::begin(kIndexChoices), std::end(kIndexChoices),
                                         [&name](const IndexChoice &c) { return name == QLatin1String(c.name); });
        if (known == std::end(kIndexChoices)) {
            std::fprintf(stderr, "unknown indexes \"%s\" (sample, bare or phone)\n", qPrintable(name));
            std::exit(2);
        }
        out.append(*known);
    }
    return out;
}

QList<int> parseSizes(const QString &list)
{
    QList<int> sizes;
    for (const QString &n : list.split(QLatin1Char(',')))
        sizes.append(n.toInt());
    return sizes;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--read")
        return childRead(args[2]);
    if (args.size() == 3 && args[1] == "--sqlite")
        return childSqlite(args[2]);
    if (args.size() == 3 && args[1] == "--queries")
        return childQueries(args[2]);
    const auto flag = [&args](const char *name) {
        const qsizetype at = args.indexOf(QLatin1String(name));
        if (at > 0)
            args.remove(at);
        return at > 0;
    };
    const bool python = flag("--python");
    const bool plainOnly = flag("--plain");
    QList<IndexChoice> indexes = {kIndexChoices[0]};

    QList<int> sizes = {100000, 250000, 500000, 1250000};
    int repeats = 5;
    for (qsizetype i = 1; i + 1 < args.size();) {
        if (args[i] == "--sizes")
            sizes = parseSizes(args[i + 1]);
        else if (args[i] == "--repeats")
            repeats = qMax(1, args[i + 1].toInt());
        else if (args[i] == "--indexes")
            indexes = parseIndexes(args[i + 1]);
        else {
            ++i;
            continue;
        }
        args.remove(i, 2);
    }
    const QString data = args.size() > 1 ? args[1] : QCoreApplication::applicationDirPath() + "/bench-data";

    std::printf("messages: 4 in 5 SMS/iMessage (1/3 archived), 1 in 5 WhatsApp; %d runs each, "
                "%d cores\n", repeats, QThread::idealThreadCount());
    std::printf("%10s %-7s %-10s %10s %16s %12s %12s %11s", "messages", "indexes", "form", "read (ms)",
                "spread (ms)", "sqlite (ms)", "read/sqlite", "peak (MiB)");
    std::printf(python ? " %12s %12s\n" : "\n", "python (ms)", "read/python");
    for (const int n : sizes) {
        for (const IndexChoice &choice : indexes) {
            QString folder = QStringLiteral("%1/%2").arg(data).arg(n);
            if (choice.indexes != MessageIndexes::Sample)
                folder += QLatin1Char('-') + QLatin1String(choice.name);
            SampleSize size = benchSampleSize(n);
            size.indexes = choice.indexes;
            for (const bool enc : {false, true}) {
                if (enc && plainOnly)
                    continue;
                const QString dir = folder + (enc ? "/encrypted" : "/plain");
                ensureLargeBackup(dir, enc ? std::optional(kPassword) : std::nullopt, size);
                const Result read = runChild("--read", dir, repeats);
                const Result sqlite = runChild("--sqlite", dir, repeats);
                std::printf("%10d %-7s %-10s %10.0f %7.0f - %6.0f %12.0f %12.2f %11.1f", n, choice.name,
                            enc ? "encrypted" : "plain", read.best, read.best, read.worst,
                            sqlite.best, read.best / sqlite.best, read.peakMiB);
                if (python) {
                    const Result straight = runStraightforward(dir, repeats);
                    std::printf(" %12.0f %12.2f", straight.best, read.best / straight.best);
                }
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
    return 0;
}
