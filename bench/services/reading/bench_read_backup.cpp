// Reading a large synthetic backup: wall time and peak memory of readBackupData for the plain and
// the encrypted form, beside the time SQLite alone takes to run the readers' queries (every row
// stepped, nothing built). Each measurement runs in a child process of its own so that peak
// memory belongs to that measurement alone.
//
// Usage: bench_read_backup [DATA_FOLDER]   (default: bench-data beside the binary; kept between
//        runs, built on first use)
#include "parsers/reader_sql.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/backup/manifest.h"
#include "services/reading/backup_reader.h"
#include "support/fixture_backup.h"
#include "support/phone_databases.h"
#include "support/sample_backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

using namespace lumaret;
using namespace lumaret::test;

namespace {

const QString kPassword = QStringLiteral("bench password");

// Peak resident memory of this process since it started (VmHWM resets on exec, unlike the
// rusage figure, which a child inherits from its parent's fork).
long peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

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
    const SqliteDb db = openRo(path);
    SqlStatement st = db.prepare(sql);
    qint64 n = 0;
    while (st.next())
        ++n;
    return n;
}

// Child: the readers' queries alone, on databases already readable (decrypted beforehand in the
// encrypted form, outside the timing).
int childSqlite(const QString &dir)
{
    Manifest m(dir, keysFor(dir));
    const QString sms = *m.filePath("HomeDomain", phone::smsPath);
    const QString wa = m.local(m.find("%ChatStorage.sqlite", QString("AppDomainGroup-group.net.whatsapp.%")).first().path);
    const QString calls = *m.filePath("HomeDomain", phone::callsPath);
    const QString contacts = *m.filePath("HomeDomain", phone::contactsPath);
    const QString notes = m.local(m.find("%NoteStore.sqlite", phone::notesDomain).first().path);
    const QString calendar = *m.filePath("HomeDomain", phone::calendarPath);
    const QString safari = *m.filePath("HomeDomain", phone::safariPath);
    const QString photos = *m.filePath(phone::photosDomain, phone::photosPath);
    QElapsedTimer t;
    t.start();
    qint64 rows = 0;
    rows += stepAll(sms, sql::smsAttachments);
    rows += stepAll(sms, sql::smsMessages);
    rows += stepAll(wa, sql::whatsappMessages);
    rows += stepAll(calls, sql::calls);
    rows += stepAll(contacts, sql::contacts);
    rows += stepAll(notes, sql::notes);
    rows += stepAll(calendar, sql::calendarEvents);
    rows += stepAll(safari, sql::safariVisits);
    rows += stepAll(photos, sql::photoAssets("ZASSET"));
    m.find("Media/DCIM/%", QString("CameraRollDomain"));
    std::printf("%lld 0 %ld %lld\n", t.elapsed(), peakKiB(), rows);
    return 0;
}

struct Result {
    double ms = 0;
    double peakMiB = 0;
    double baseMiB = 0;
};

Result runChild(const QString &mode, const QString &dir, int repeats)
{
    Result best{1e18, 0, 0};
    for (int i = 0; i < repeats; ++i) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), {mode, dir});
        p.waitForFinished(-1);
        const QStringList f = QString::fromLatin1(p.readAllStandardOutput()).split(' ');
        if (p.exitCode() != 0 || f.size() < 4) {
            std::fprintf(stderr, "%s failed\n", qPrintable(mode));
            std::exit(1);
        }
        if (f[0].toDouble() < best.ms)
            best = {f[0].toDouble(), f[2].toDouble() / 1024, f[1].toDouble() / 1024};
    }
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "--read")
        return childRead(args[2]);
    if (args.size() == 3 && args[1] == "--sqlite")
        return childSqlite(args[2]);

    const QString data = args.size() > 1 ? args[1] : QCoreApplication::applicationDirPath() + "/bench-data";
    const QString plain = data + "/plain", encrypted = data + "/encrypted";
    ensureLargeBackup(plain, std::nullopt);
    ensureLargeBackup(encrypted, kPassword);

    std::printf("200,000 SMS/iMessage (1/3 archived, 5,000 attachments), 50,000 WhatsApp, 5,000 contacts\n");
    std::printf("%-10s %14s %14s %16s %16s\n", "form", "read (ms)", "sqlite (ms)", "read/sqlite", "peak (MiB)");
    for (const auto &[name, dir] : {std::pair{"plain", plain}, std::pair{"encrypted", encrypted}}) {
        const Result read = runChild("--read", dir, 3);
        const Result sqlite = runChild("--sqlite", dir, 3);
        std::printf("%-10s %14.0f %14.0f %16.2f %16.1f\n", name, read.ms, sqlite.ms,
                    read.ms / sqlite.ms, read.peakMiB);
    }
    return 0;
}
