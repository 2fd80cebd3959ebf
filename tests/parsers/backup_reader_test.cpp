#include "parsers/ordered_scan.h"
#include "parsers/reader_sql.h"
#include "parsers/sms.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/manifest.h"
#include "services/backup/native_crypto.h"
#include "services/base/fs_error.h"
#include "services/base/private_temp.h"
#include "services/base/regular_file.h"
#include "services/base/sqlite_db.h"
#include "services/base/worker.h"
#include "services/reading/backup_reader.h"
#include "support/fixture_backup.h"
#include "support/name_exchange.h"
#include "support/phone_databases.h"
#include "support/scarce_pool.h"
#include "support/sample_backup.h"
#include "support/special_files.h"
#include "support/sqlite_writer.h"
#include "support/temp_home.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <thread>

#include <fcntl.h>

using namespace lumaret;
using namespace lumaret::test;

namespace {

SampleSize smallSample()
{
    SampleSize s;
    s.smsMessages = 120;
    s.smsAttachments = 6;
    s.whatsappMessages = 60;
    s.contacts = 10;
    return s;
}

BackupKeys unlock(const FixtureBackup &b, const QString &password)
{
    return unlockBackup(b.dir(), password, BackupCrypto::cacheDirFor(b.dir()));
}

// Every field of every row, paths reduced to their file id, so that a plain backup and its
// encrypted twin (whose media paths point into the cache) compare equal.
QStringList flatten(const ReportData &d)
{
    QStringList out;
    auto add = [&out](const QString &cat, const RowFields &fields) {
        QStringList parts;
        for (const auto &f : fields) {
            QString v = f.second.toString();
            if (f.first == QLatin1String("path"))
                v = QFileInfo(v).fileName();
            if (f.first == QLatin1String("media")) {
                QStringList media;
                for (const QVariant &m : f.second.toList())
                    for (const auto &mf : m.value<RowFields>())
                        media << mf.first + "=" + (mf.first == "path" ? QFileInfo(mf.second.toString()).fileName() : mf.second.toString());
                v = media.join(',');
            }
            parts << f.first + "=" + v;
        }
        out << cat + ": " + parts.join(" | ");
    };
    for (const auto &r : d.sms) add("sms", r.fields());
    for (const auto &r : d.whatsapp) add("whatsapp", r.fields());
    for (const auto &r : d.calls) add("calls", r.fields());
    for (const auto &r : d.contacts) add("contacts", r.fields());
    for (const auto &r : d.notes) add("notes", r.fields());
    for (const auto &r : d.calendar) add("calendar", r.fields());
    for (const auto &r : d.safari) add("safari", r.fields());
    for (const auto &r : d.photos) add("photos", r.fields());
    return out;
}

// Points the system temporary folder somewhere else for one scope.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const QString &folder) : _saved(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~ScopedTempFolder() { qputenv("TMPDIR", _saved); }

private:
    QByteArray _saved;
};

// A catalogue that names nothing: read in place of the real one, it empties every category.
void writeForgedCatalogue(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    runSqlScript(path, "CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, "
                       "relativePath TEXT, flags INTEGER, file BLOB);");
}

QString failureText(const std::function<void()> &f)
{
    try {
        f();
    } catch (const FileSystemError &e) {
        return e.message();
    }
    return "no failure";
}

// The file a category's failure names: the path of a FileSystemError, the file of a CryptoError.
QString fileNamedBy(const ReportData &data, const QString &category)
{
    try {
        std::rethrow_exception(data.errorCauses.value(category));
    } catch (const FileSystemError &e) {
        return e.path();
    } catch (const CryptoError &e) {
        return e.file();
    } catch (...) {
    }
    return "no file named";
}

}  // namespace

TEST(BackupReader, RefusesFoldersWithoutBackupAndEncryptedOnesWithoutKeys)
{
    TempDir tmp;
    EXPECT_EQ(failureText([&] { readBackupData(tmp.mkdir("empty"), std::nullopt); }),
              QString::fromUtf8("Aucune sauvegarde trouvée"));

    FixtureBackup enc(tmp.path("enc"), EncryptionOptions{"pw"});
    enc.writeManifestPlist(true);
    enc.writeManifestDb();
    EXPECT_EQ(failureText([&] { readBackupData(enc.dir(), std::nullopt); }),
              QString::fromUtf8("Sauvegarde chiffrée"));

    // A catalogue of zeros is a damaged one, not an encrypted one: no password is asked for.
    FixtureBackup zeros(tmp.path("zeros"));
    zeros.writeManifestPlist(false);
    writeSampleBackup(zeros, smallSample());
    QFile db(zeros.dir() + "/Manifest.db");
    ASSERT_TRUE(db.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_TRUE(db.resize(100LL * 1000 * 1000 * 1000));
    db.close();
    const ReportData d = readBackupData(zeros.dir(), std::nullopt);
    EXPECT_FALSE(d.encrypted);
    EXPECT_TRUE(d.sms.isEmpty());
    EXPECT_EQ(d.errors.value("sms"), "sqlite 26");
}

TEST(BackupReader, PlainBackupReadsEveryCategoryAndIgnoresKeys)
{
    TempDir tmp;
    FixtureBackup plain(tmp.path("backup/P"));
    plain.writeInfo("Test Phone", "17.4", "2024-05-01T10:00:00Z");
    plain.writeManifestPlist(false);
    writeSampleBackup(plain, smallSample());
    FixtureBackup other(tmp.path("other"), EncryptionOptions{"pw"});
    other.writeManifestPlist(true);
    other.writeManifestDb();

    // Keys of some other backup must not matter for a plain one.
    const ReportData d = readBackupData(tmp.path("backup"), unlock(other, "pw"));
    EXPECT_TRUE(d.errors.isEmpty()) << d.errors.keys().join(",").toStdString();
    EXPECT_FALSE(d.encrypted);
    EXPECT_EQ(d.device.value("Device Name"), "Test Phone");
    EXPECT_EQ(d.sms.size(), 120);
    EXPECT_EQ(d.whatsapp.size(), 60);
    for (const QString &key : kCategoryKeys)
        EXPECT_GT(d.count(key), 0) << key.toStdString();
    // With contacts present every message and call carries a name, empty when nobody matches.
    for (const auto &r : d.sms)
        ASSERT_TRUE(r.name.has_value());
    for (const auto &r : d.calls)
        ASSERT_TRUE(r.name.has_value());
    EXPECT_TRUE(std::any_of(d.calls.begin(), d.calls.end(), [](const CallRow &r) { return !r.name->isEmpty(); }));
}

// A read runs on a thread of the shared pool: nothing in it may wait for work queued on that pool,
// or on one core (one pool thread), or with the pool's other threads busy, it never ends.
TEST(BackupReader, ReadsWithNoSharedThreadToSpare)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("P"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, smallSample());
    struct Case {
        const char *name;
        int threads, busy;
    };
    for (const Case c : {Case{"one thread", 1, 0}, Case{"two threads, one busy", 2, 1}}) {
        SCOPED_TRACE(c.name);
        ScarceSharedPool pool(c.threads, c.busy);
        QFuture<ReportData> read = runInWorker([dir = b.dir()] { return readBackupData(dir, std::nullopt); });
        ScarceSharedPool::finishOrEnd([&read] { return read.isFinished(); }, c.name);
        const ReportData d = read.result();
        EXPECT_TRUE(d.errors.isEmpty());
        EXPECT_EQ(d.sms.size(), 120);
        EXPECT_EQ(d.whatsapp.size(), 60);
        EXPECT_TRUE(std::all_of(d.sms.begin(), d.sms.end(), [](const SmsRow &r) { return r.name.has_value(); }));
    }
}

TEST(BackupReader, EncryptedTwinGivesTheSameRows)
{
    TempDir tmp;
    FixtureBackup plain(tmp.path("plain"));
    plain.writeInfo("Twin", "17.4", "2024-05-01T10:00:00Z");
    plain.writeManifestPlist(false);
    writeSampleBackup(plain, smallSample());

    FixtureBackup enc(tmp.path("enc"), EncryptionOptions{"correct horse"});
    enc.writeInfo("Twin", "17.4", "2024-05-01T10:00:00Z");
    enc.writeManifestPlist(true);
    writeSampleBackup(enc, smallSample());

    const ReportData p = readBackupData(plain.dir(), std::nullopt);
    const ReportData e = readBackupData(enc.dir(), unlock(enc, "correct horse"));
    EXPECT_TRUE(e.encrypted);
    EXPECT_TRUE(e.errors.isEmpty()) << e.errors.keys().join(",").toStdString();
    EXPECT_EQ(flatten(e), flatten(p));
    // Media are not decrypted while reading: their paths name cache copies still to be made.
    ASSERT_FALSE(e.photos.isEmpty());
    EXPECT_TRUE(e.photos.first().path.startsWith(BackupCrypto::cacheDirFor(enc.dir())));
    EXPECT_FALSE(QFileInfo::exists(e.photos.first().path));
}

TEST(BackupReader, UndecryptableDatabaseFailsOnlyItsCategory)
{
    TempDir tmp;
    FixtureBackup enc(tmp.path("enc"), EncryptionOptions{"pw"});
    enc.writeManifestPlist(true);
    SampleSize s = smallSample();
    s.whatsappMessages = 0;
    writeSampleBackup(enc, s);
    // Cut sms.db to a length that is no whole number of AES blocks.
    const QString sms = enc.storedPath(FixtureBackup::fileIdFor(phone::smsDomain, phone::smsPath));
    QFile f(sms);
    ASSERT_TRUE(f.resize(17));

    const ReportData d = readBackupData(enc.dir(), unlock(enc, "pw"));
    EXPECT_EQ(d.errors.value("sms"), "CryptoError");
    EXPECT_EQ(fileNamedBy(d, "sms"), "HomeDomain/Library/SMS/sms.db");
    EXPECT_EQ(d.errors.size(), 1);
    EXPECT_TRUE(d.sms.isEmpty());
    EXPECT_FALSE(d.calls.isEmpty());
    EXPECT_FALSE(d.contacts.isEmpty());
    EXPECT_FALSE(d.photos.isEmpty());
}

namespace {

// Each category with the database its reader opens.
struct CategoryDatabase {
    const char *cat;
    QString domain;
    QString path;
};

QList<CategoryDatabase> categoryDatabases()
{
    return {
        {"sms", phone::smsDomain, phone::smsPath},
        {"whatsapp", phone::whatsappDomain, phone::whatsappPath},
        {"calls", phone::smsDomain, phone::callsPath},
        {"contacts", phone::smsDomain, phone::contactsPath},
        {"notes", phone::notesDomain, phone::notesPath},
        {"calendar", phone::smsDomain, phone::calendarPath},
        {"safari", phone::smsDomain, phone::safariPath},
        {"photos", phone::photosDomain, phone::photosPath},
    };
}

}  // namespace

TEST(BackupReader, ADatabaseThatIsNoDatabaseFailsOnlyItsCategory)
{
    for (const CategoryDatabase &c : categoryDatabases()) {
        SCOPED_TRACE(c.cat);
        TempDir tmp;
        FixtureBackup b(tmp.path("b"));
        b.writeManifestPlist(false);
        writeSampleBackup(b, smallSample());
        QFile f(b.storedPath(FixtureBackup::fileIdFor(c.domain, c.path)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
        f.close();

        const ReportData d = readBackupData(b.dir(), std::nullopt);
        EXPECT_EQ(d.errors.value(c.cat), "sqlite 26");
        EXPECT_EQ(d.errors.size(), 1);
        EXPECT_EQ(d.count(c.cat), 0);
        EXPECT_EQ(d.count(c.cat == QLatin1String("calls") ? "contacts" : "calls") > 0, true);
    }
}

// A database the catalogue lists but the folder lacks, or holds empty, is damage that the
// report names; one the catalogue does not list is a category the phone never had.
TEST(BackupReader, AListedDatabaseTheFolderLacksFailsItsCategory)
{
    for (const CategoryDatabase &c : categoryDatabases()) {
        SCOPED_TRACE(c.cat);
        TempDir tmp;
        FixtureBackup b(tmp.path("b"));
        b.writeManifestPlist(false);
        writeSampleBackup(b, smallSample());
        const QString stored = b.storedPath(FixtureBackup::fileIdFor(c.domain, c.path));

        ASSERT_TRUE(QFile::resize(stored, 0));
        ReportData d = readBackupData(b.dir(), std::nullopt);
        EXPECT_EQ(d.errors.value(c.cat), "sqlite 26");
        EXPECT_EQ(d.errors.size(), 1);

        ASSERT_TRUE(QFile::remove(stored));
        d = readBackupData(b.dir(), std::nullopt);
        EXPECT_EQ(d.errors.value(c.cat), "FileSystemError");
        EXPECT_EQ(fileNamedBy(d, c.cat), c.domain + "/" + c.path) << "the file as the catalogue lists it";
        EXPECT_EQ(d.errors.size(), 1);
        EXPECT_EQ(d.count(c.cat), 0);
        EXPECT_GT(d.count(c.cat == QLatin1String("calls") ? "contacts" : "calls"), 0);
    }

    // The same in an encrypted backup, where the stored file is looked for before decrypting.
    TempDir tmp;
    FixtureBackup enc(tmp.path("enc"), EncryptionOptions{"pw"});
    enc.writeManifestPlist(true);
    SampleSize s = smallSample();
    s.whatsappMessages = 0;
    writeSampleBackup(enc, s);
    ASSERT_TRUE(QFile::remove(enc.storedPath(FixtureBackup::fileIdFor(phone::notesDomain,
                                                                      phone::notesPath))));
    const ReportData e = readBackupData(enc.dir(), unlock(enc, "pw"));
    EXPECT_EQ(e.errors.value("notes"), "FileSystemError");
    EXPECT_EQ(fileNamedBy(e, "notes"), phone::notesDomain + "/" + phone::notesPath);
    EXPECT_FALSE(e.errors.contains("whatsapp"));  // never listed: no WhatsApp on that phone
    EXPECT_EQ(e.errors.size(), 1);
    EXPECT_FALSE(e.sms.isEmpty());
}

TEST(BackupReader, BrokenCatalogueEntryIsAnSqliteErrorCode)
{
    TempDir tmp;
    FixtureBackup b(tmp.path("b"));
    b.writeManifestPlist(false);
    b.writeManifestDb();
    // A catalogue whose Files table lacks the columns the readers ask for.
    QFile::remove(b.dir() + "/Manifest.db");
    PhoneDb odd("CREATE TABLE Files (fileID TEXT);");
    odd.writeTo(b.dir() + "/Manifest.db");
    const ReportData d = readBackupData(b.dir(), std::nullopt);
    EXPECT_EQ(d.errors.value("sms"), "sqlite 1");
    EXPECT_EQ(d.errors.size(), 8);
}

TEST(ContactNames, PhoneKeysAndEnrichment)
{
    EXPECT_EQ(_phoneKey("+33 6 12 34 56 78"), "612345678");
    EXPECT_EQ(_phoneKey("06 12 34 56 78"), "612345678");
    EXPECT_EQ(_phoneKey("112"), "112");
    EXPECT_EQ(_phoneKey("anna.b2@example.org"), "2");
    EXPECT_EQ(_phoneKey(""), "");

    ReportData d;
    d.sms = {{{}, "", "c", "+33612345678", "t", {}, {}}, {{}, "", "c", "unknown", "t", {}, {}},
             {{}, "", "c", "+1", "t", {}, QString("Kept")}};
    d.calls = {{{}, "", "06 12 34 56 78", "0:01", {}}};
    d.whatsapp = {{{}, "", "33612345678", {}, "t", {}, {}}};
    ReportData none = d;
    _enrich(none);
    EXPECT_FALSE(none.sms[0].name.has_value());  // no contacts: nothing changes

    none.contacts = {{"(sans nom)", "+33612345678", ""}, {"No Number", "", ""}};
    _enrich(none);
    EXPECT_FALSE(none.sms[0].name.has_value());

    d.contacts = {{"  Camille ", "+33 6 12 34 56 78, +1 555", ""}, {"Second", "0612345678", ""}};
    _enrich(d);
    EXPECT_EQ(d.sms[0].name, "Camille");  // the first contact with the number wins
    EXPECT_EQ(d.sms[1].name, "");
    EXPECT_EQ(d.sms[2].name, "Kept");
    EXPECT_EQ(d.calls[0].name, "Camille");
    EXPECT_EQ(d.whatsapp[0].name, "Camille");
}

// A private folder that others could write into is not trusted: a decrypted catalogue planted
// there is never read, and a symbolic link inside a trusted one is never followed.
TEST(BackupReader, PlantedCopiesInThePrivateFolderAreNeverRead)
{
    TempDir tmp;
    const ScopedTempFolder temp(tmp.mkdir("tmp"));
    FixtureBackup enc(tmp.path("enc"), EncryptionOptions{"pw"});
    enc.writeManifestPlist(true);
    writeSampleBackup(enc, smallSample());
    const BackupKeys keys = unlock(enc, "pw");
    const QString copy = keys.cacheDir + "/Manifest.db";

    ASSERT_TRUE(QDir().mkpath(keys.cacheDir));
    const QString folder = privateTempPath();
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::WriteOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadOther));
    writeForgedCatalogue(copy);
    const ReportData loose = readBackupData(enc.dir(), keys);
    EXPECT_FALSE(loose.sms.isEmpty());
    EXPECT_FALSE(loose.contacts.isEmpty());
    // Group and others: no rights at all on the fresh folder.
    EXPECT_EQ(int(QFileInfo(folder).permissions() & 0x00FF), 0);

    // A copy that is a symbolic link, even in a folder of the right rights, is made anew.
    const QString outside = tmp.path("outside/Manifest.db");
    writeForgedCatalogue(outside);
    const qint64 outsideSize = QFileInfo(outside).size();
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(QFile::link(outside, copy));
    const ReportData linked = readBackupData(enc.dir(), keys);
    EXPECT_FALSE(linked.sms.isEmpty());
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(QFileInfo(outside).size(), outsideSize);
}

// A stored file that is a symbolic link, or lies in a two-character folder that is one, is not
// opened: nothing outside the backup is read.
TEST(BackupReader, StoredFilesBehindSymbolicLinksAreNotRead)
{
    TempDir tmp;
    FixtureBackup outside(tmp.path("outside"));
    outside.writeManifestPlist(false);
    writeSampleBackup(outside, smallSample());
    const ReportData real = readBackupData(outside.dir(), std::nullopt);
    ASSERT_FALSE(real.sms.isEmpty());
    ASSERT_FALSE(real.contacts.isEmpty());

    FixtureBackup b(tmp.path("hostile"));
    b.writeManifestPlist(false);
    writeSampleBackup(b, smallSample());
    // sms.db itself is a link; the address book's whole folder is one.
    const QString sms = FixtureBackup::fileIdFor("HomeDomain", "Library/SMS/sms.db");
    ASSERT_TRUE(QFile::remove(b.storedPath(sms)));
    ASSERT_TRUE(QFile::link(outside.storedPath(sms), b.storedPath(sms)));
    const QString book =
        FixtureBackup::fileIdFor("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
    const QString bookFolder = QFileInfo(b.storedPath(book)).path();
    ASSERT_TRUE(QDir(bookFolder).removeRecursively());
    ASSERT_TRUE(QFile::link(QFileInfo(outside.storedPath(book)).path(), bookFolder));

    // Listed in the catalogue but not readable as a file of the backup: both fail.
    const ReportData d = readBackupData(b.dir(), std::nullopt);
    EXPECT_TRUE(d.sms.isEmpty());
    EXPECT_TRUE(d.contacts.isEmpty());
    EXPECT_EQ(d.errors.value("sms"), "FileSystemError");
    EXPECT_EQ(d.errors.value("contacts"), "FileSystemError");

    // A catalogue that is a link is not read, and is said to be no regular file rather than
    // absent: whether it leads out of the folder or to a file beside it.
    FixtureBackup linkedCatalogue(tmp.path("linked"));
    ASSERT_TRUE(QFile::link(outside.dir() + "/Manifest.db", linkedCatalogue.dir() + "/Manifest.db"));
    FixtureBackup besideCatalogue(tmp.path("beside"));
    besideCatalogue.writeManifestPlist(false);
    writeSampleBackup(besideCatalogue, smallSample());
    ASSERT_TRUE(QFile::rename(besideCatalogue.dir() + "/Manifest.db",
                              besideCatalogue.dir() + "/Manifest.real.db"));
    ASSERT_TRUE(QFile::link("Manifest.real.db", besideCatalogue.dir() + "/Manifest.db"));
    for (const QString &dir : {linkedCatalogue.dir(), besideCatalogue.dir()}) {
        try {
            readBackupData(dir, std::nullopt);
            ADD_FAILURE() << "a linked catalogue was read";
        } catch (const FileSystemError &e) {
            EXPECT_EQ(e.message(), notRegularFileText());
            EXPECT_EQ(e.path(), dir + "/Manifest.db");
        }
    }
    FixtureBackup noCatalogue(tmp.path("none"));
    noCatalogue.writeManifestPlist(false);
    writeSampleBackup(noCatalogue, smallSample());
    ASSERT_TRUE(QFile::rename(noCatalogue.dir() + "/Manifest.db", noCatalogue.dir() + "/Other.db"));
    EXPECT_EQ(failureText([&] { Manifest(noCatalogue.dir(), std::nullopt); }),
              QStringLiteral("Manifest.db absent"));

    FixtureBackup enc(tmp.path("enc"), EncryptionOptions{"pw"});
    enc.writeManifestPlist(true);
    const QString secret = enc.addFile("HomeDomain", "Library/Notes/secret", "x");
    enc.writeManifestDb();
    ASSERT_TRUE(QFile::remove(enc.storedPath(secret)));
    ASSERT_TRUE(QFile::link(outside.storedPath(sms), enc.storedPath(secret)));
    EXPECT_EQ(failureText([&] { decryptedCopy(unlock(enc, "pw"), secret, std::nullopt); }),
              QStringLiteral("fichier absent de la sauvegarde"));
}

namespace {

// sms.db, in a backup of its own, as the phone of the other backup left it.
struct SwapTrap {
    TempDir tmp;
    FixtureBackup inside{tmp.path("inside")};
    FixtureBackup outside{tmp.path("outside")};
    QString id = FixtureBackup::fileIdFor(phone::smsDomain, phone::smsPath);
    QString smsFile = inside.storedPath(id);
    QString inner = QFileInfo(smsFile).path();  // the backup's two-character folder of sms.db
    QString swapIn = inner + QStringLiteral(".swap");  // a link beside it, to the same folder outside
    qsizetype insideRows = 0;
    qsizetype outsideRows = 0;

    // Writes both backups and lays the link.
    void lay(const SampleSize &insideSize, const SampleSize &outsideSize)
    {
        inside.writeManifestPlist(false);
        writeSampleBackup(inside, insideSize);
        outside.writeManifestPlist(false);
        writeSampleBackup(outside, outsideSize);
        ASSERT_TRUE(QFile::link(QFileInfo(outside.storedPath(id)).path(), swapIn));
    }
};

}  // namespace

// The two-character folder of sms.db is exchanged again and again with a link to the same folder
// of another backup, while the messages are read: a read gives the backup's own messages or fails,
// never the other backup's.
TEST(BackupReader, AFolderSwappedForALinkWhileReadingNeverLeadsOutside)
{
    SwapTrap t;
    SampleSize fewer = smallSample();
    fewer.smsMessages = 7;
    t.lay(smallSample(), fewer);
    {
        Manifest m(t.inside.dir(), std::nullopt);
        t.insideRows = parseSms(m).size();
        m.close();
        Manifest o(t.outside.dir(), std::nullopt);
        t.outsideRows = parseSms(o).size();
        o.close();
    }
    ASSERT_NE(t.insideRows, t.outsideRows);

    NameExchange exchange(t.inner, t.swapIn);
    int reads = 0;
    int ownRows = 0;
    int outsideReads = 0;
    int failures = 0;
    QElapsedTimer clock;
    clock.start();
    while (reads < 300 && clock.elapsed() < 3000) {
        ++reads;
        try {
            Manifest m(t.inside.dir(), std::nullopt);
            const qsizetype rows = parseSms(m).size();
            m.close();
            if (rows == t.insideRows)
                ++ownRows;
            else if (rows == t.outsideRows)
                ++outsideReads;
        } catch (const std::exception &) {
            ++failures;
        }
    }
    exchange.stop();

    EXPECT_GT(exchange.swaps(), 0);
    EXPECT_EQ(outsideReads, 0) << reads << " reads, " << ownRows << " of the backup's own, "
                               << failures << " failed";
    // The path itself does lead outside while the link is in place: only the walk keeps it in.
    ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(t.inner).constData(), AT_FDCWD,
                          QFile::encodeName(t.swapIn).constData(), RENAME_EXCHANGE),
              0);
    QFile through(t.smsFile);
    ASSERT_TRUE(through.open(QIODevice::ReadOnly));
    EXPECT_EQ(through.readAll(), readRegularFile(t.outside.storedPath(t.id), 1 << 30));
    Manifest m(t.inside.dir(), std::nullopt);
    EXPECT_THROW(parseSms(m), std::exception);
}

namespace {

// The contact and text of every message of the backup in dir, in the reader's order.
QStringList smsTexts(const QString &dir)
{
    Manifest m(dir, std::nullopt);
    const QList<SmsRow> rows = parseSms(m);
    m.close();
    QStringList out;
    for (const SmsRow &r : rows)
        out << r.contact.str() + QLatin1Char('|') + r.text;
    return out;
}

// How many rowid ranges the reader steps sms.db at path in, at once (1 when it reads the query
// as written).
qsizetype smsReadRanges(const QString &path)
{
    const SqliteDb db = SqliteDb::openReadOnly(path);
    qsizetype hint = 0;
    SqlStatement count = db.prepare("SELECT count(*) FROM message");
    if (count.next())
        hint = qsizetype(count.integer(0));
    for (const char *sql : {sql::smsMessages, sql::smsMessagesWithoutChats}) {
        if (const auto plan = parallelRanges(db, OrderedQuery{sql, "m", "message", {"date"}},
                                             maxRangesFor(hint)))
            return qsizetype(plan->ranges.size());
    }
    return 1;
}

}  // namespace

// sms.db as a phone keeps it, with its indexes and enough messages to be read in several rowid
// ranges at once, each on a connection of its own. While its two-character folder is exchanged
// again and again with a link to the same folder of another backup, every read gives exactly the
// backup's own messages or fails: never the other backup's, never ranges of both files mixed.
TEST(BackupReader, EveryRangeOfAParallelReadReadsTheFileFirstOpened)
{
    SwapTrap t;
    SampleSize ranged = smallSample();
    ranged.smsMessages = 5000;
    ranged.indexes = MessageIndexes::Phone;
    SampleSize fewer = ranged;
    fewer.smsMessages = 4700;
    t.lay(ranged, fewer);
    ASSERT_GT(smsReadRanges(t.smsFile), 1) << "the read must run in parallel ranges";
    const QStringList own = smsTexts(t.inside.dir());
    ASSERT_EQ(own.size(), 5000);
    ASSERT_NE(smsTexts(t.outside.dir()), own);

    // Each arrangement lasts about as long as a range takes to open, so that reads also find the
    // folder in place at their first open and exchanged at a later one.
    NameExchange exchange(t.inner, t.swapIn, std::chrono::microseconds(300));
    int reads = 0;
    int whole = 0;
    int failures = 0;
    int foreign = 0;
    QElapsedTimer clock;
    clock.start();
    // A few reads whatever the machine's load, then as many as four seconds allow.
    while (reads < 150 && (reads < 20 || clock.elapsed() < 4000)) {
        ++reads;
        try {
            if (smsTexts(t.inside.dir()) == own)
                ++whole;
            else
                ++foreign;
        } catch (const std::exception &) {
            ++failures;
        }
    }
    exchange.stop();

    EXPECT_GT(exchange.swaps(), 0);
    EXPECT_GT(whole, 0) << "some reads must meet the folder in place";
    EXPECT_EQ(foreign, 0) << reads << " reads, " << whole << " whole, " << failures << " failed";
}

// Anything but a regular file where the catalogue or a phone database belongs is refused at once
// (never waited on, never read without end): the catalogue as not an ordinary file, as a link is,
// a phone database as missing from the backup, as a link is.
TEST(BackupReader, APipeSocketDeviceOrLinkInAFilesPlaceIsRefused)
{
    for (const SpecialFile kind : {SpecialFile::Pipe, SpecialFile::Socket, SpecialFile::Device,
                                   SpecialFile::Link}) {
        SCOPED_TRACE(specialFileName(kind));
        TempDir tmp;
        FixtureBackup b(tmp.path("b"));
        b.writeManifestPlist(false);
        writeSampleBackup(b, smallSample());
        const QString sms = b.storedPath(FixtureBackup::fileIdFor(phone::smsDomain, phone::smsPath));
        const QString beside = tmp.write("beside.db", readRegularFile(sms, 1 << 30));
        ASSERT_TRUE(QFile::remove(sms));
        if (!makeSpecialFile(kind, sms, beside)) {
            ASSERT_EQ(kind, SpecialFile::Device) << "only a device node may be refused to us";
            continue;
        }
        const ReportData d = readBackupData(b.dir(), std::nullopt);
        EXPECT_EQ(d.errors.value("sms"), "FileSystemError");
        EXPECT_EQ(fileNamedBy(d, "sms"), phone::smsDomain + "/" + phone::smsPath);
        EXPECT_TRUE(d.sms.isEmpty());
        EXPECT_FALSE(d.contacts.isEmpty());

        const QString catalogue = b.dir() + "/Manifest.db";
        const QString kept = tmp.path("Manifest.kept.db");
        ASSERT_TRUE(QFile::rename(catalogue, kept));
        ASSERT_TRUE(makeSpecialFile(kind, catalogue, kept));
        try {
            readBackupData(b.dir(), std::nullopt);
            ADD_FAILURE() << "read";
        } catch (const FileSystemError &e) {
            EXPECT_EQ(e.message(), notRegularFileText());
            EXPECT_EQ(e.path(), catalogue);
        }
    }
}
