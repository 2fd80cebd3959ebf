// Writes the seed corpora of the fuzz targets, from the same fixtures the tests use, into
// FOLDER/<target>/: make_fuzz_seeds fuzz/corpus
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "phone_database_slots.h"
#include "services/backup/backup_crypto.h"
#include "support/archived_text.h"
#include "support/fixture_backup.h"
#include "support/fixture_crypto.h"
#include "support/gzip_bytes.h"
#include "support/note_store_bytes.h"
#include "support/plist_writer.h"
#include "support/sample_backup.h"

using namespace lumaret;
using namespace lumaret::test;

namespace {

// Set once by main before the first seed is written. While it is empty, seed() would build paths
// that start at the file system root.
QString g_root;

// Creates the target's folder when needed and replaces a file of the same name, so a second run
// overwrites its own seeds but leaves other files in the folder alone. A failure ends the whole
// program with status 1, so callers have nothing to check.
void seed(const char *target, const char *name, const QByteArray &bytes) {
    const QString dir = g_root + QLatin1Char('/') + QLatin1String(target);
    QDir().mkpath(dir);
    QFile out(dir + QLatin1Char('/') + QLatin1String(name));
    // The write is tried after a successful open, and its count is compared with the full size so
    // that a short write also counts as a failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.fileName()));
        std::exit(1);
    }
}

// A file that cannot be opened gives the same empty result as an empty file; databaseSeeds relies
// on this to notice that a database is not where it looked first.
QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The password must stay equal to the one databaseSeeds passes to unlockBackup.
EncryptionOptions fastKeys() {
    EncryptionOptions o;
    o.password = QStringLiteral("pw");
    return o;
}

void plistSeeds() {
    const FixtureKeys keys = FixtureKeys::generate(fastKeys());
    seed("bplist", "manifest_plist",
         writeBinaryPlist(PlistNode::dict(
             {{"BackupKeyBag", PlistNode::data_(keys.keybag)},
              {"ManifestKey", PlistNode::data_(keys.manifestKeyRecord)},
              {"IsEncrypted", PlistNode::boolean_(true)},
              {"Date", PlistNode::date(7.0e8)},
              {"Lockdown", PlistNode::dict({{"ProductVersion", PlistNode::str("17.4")},
                                            {"UniqueDeviceID", PlistNode::str("00008030")}})}})));
    seed("bplist", "manifest_plist_many_objects",
         manyObjectsPlist({{"BackupKeyBag", keys.keybag}, {"ManifestKey", keys.manifestKeyRecord}},
                          4096));
    // The last argument is 44 bytes: the number 3 again as four bytes, then 40 filler bytes, the
    // length RFC 3394 gives a wrapped 32-byte key.
    seed("bplist", "file_encrypted",
         mbFileArchive("Library/SMS/sms.db", 4096, 3, le32(3) + QByteArray(40, 'k')));
    seed("bplist", "file_plain", mbFileArchive("Media/DCIM/IMG_0001.HEIC", 100, 4, std::nullopt));
    // The root is an array, not a dictionary, so the target's walk takes its other container
    // branch. 1LL << 40 does not fit in 32 bits, and the emoji needs a surrogate pair in UTF-16.
    seed("bplist", "kinds",
         writeBinaryPlist(
             PlistNode::array({PlistNode::int_(-1), PlistNode::real_(0.5),
                               PlistNode::str(QString::fromUtf8("é🙂")), PlistNode::uid(7),
                               PlistNode::null(), PlistNode::int_(1LL << 40)})));
}

void bodySeeds() {
    seed("archived_text", "message", archivedBody(QStringLiteral("On se voit à 18h ?")));
    // A length of 300 does not fit in one byte, unlike that of the message above.
    seed("archived_text", "long_message", archivedBody(QString(300, QLatin1Char('m'))));
    seed("archived_text", "note_gzip", gzipBytes("Courses\n\n\tpain, lait\x01 café\n"));
    // E2 82 is a three-byte UTF-8 sequence cut short by the space, so it calls for a replacement
    // character; the four bytes after the space are a complete emoji.
    seed("archived_text", "note_plain", "Liste\xE2\x82 \xF0\x9F\x99\x82 fin");
    const QString withAttachment =
        QString::fromUtf8("Été\n") + QChar(0xFFFC) + QStringLiteral("\nfin 🙂");
    // The first number of each run is its length in UTF-16 units, and together they must cover the
    // text: 4 for "Été" and its newline, 1 for the attachment character U+FFFC, 7 for the rest,
    // where the emoji counts as two.
    const QList<NoteRun> runs = {{4, 1, {}, {}},
                                 {1, 0, QStringLiteral("A1B2"), QStringLiteral("public.jpeg")},
                                 {7, 103, {}, {}}};
    seed("archived_text", "note_store", noteStoreMessage(withAttachment, runs));
    seed("archived_text", "note_store_gzip", noteStoreData(withAttachment, runs));
}

void keybagSeeds() {
    seed("keybag", "keybag", FixtureKeys::generate(fastKeys()).keybag);
    EncryptionOptions sha1Only = fastKeys();
    // The keybag target derives a key when ITER and DPIC are both at most 16, so round counts
    // decide how far a seed gets.
    sha1Only.passcodeRounds = 0;
    seed("keybag", "keybag_sha1_only", FixtureKeys::generate(sha1Only).keybag);
}

void databaseSeeds(const QString &scratch) {
    SampleSize size = tinySampleSize();
    FixtureBackup plain(scratch + QStringLiteral("/plain"));
    writeSampleBackup(plain, size);
    seed("catalogue", "plain", fileBytes(plain.dir() + QStringLiteral("/Manifest.db")));
    FixtureBackup enc(scratch + QStringLiteral("/enc"), fastKeys());
    enc.writeManifestPlist(true);
    writeSampleBackup(enc, size);
    const BackupKeys keys = unlockBackup(enc.dir(), QStringLiteral("pw"), scratch + "/cache");
    // The catalogue target also stores its input as the already decrypted copy in the cache, so
    // the seed has to be readable SQLite, not the encrypted file. The key comes from unlockBackup,
    // which needs the finished backup.
    decryptFile(enc.dir() + QStringLiteral("/Manifest.db"),
                scratch + QStringLiteral("/enc-catalogue.db"), keys.manifestKey);
    seed("catalogue", "encrypted", fileBytes(scratch + QStringLiteral("/enc-catalogue.db")));

    int slot = 0;
    for (const auto &s : fuzz::kPhoneDatabaseSlots) {
        const QString id = FixtureBackup::fileIdFor(QString::fromLatin1(s.domain),
                                                    QString::fromLatin1(s.relativePath));
        QByteArray db = fileBytes(plain.storedPath(id));
        if (db.isEmpty())  // the sample keeps Safari's history where current phones do
            db = fileBytes(plain.storedPath(FixtureBackup::fileIdFor(
                QStringLiteral("HomeDomain"), QString::fromLatin1(s.relativePath))));
        // A database found in neither place gets no seed, but the slot number still advances,
        // because the target uses the first byte as an index into the same table. Slot 2, for
        // example, starts with byte 2 and reaches parseCalls.
        if (!db.isEmpty())
            seed("phone_databases", qPrintable(QStringLiteral("slot%1").arg(slot)),
                 char(slot) + db);
        ++slot;
    }
}

void textSeeds() {
    seed("message_format", "plural", "\x02{n, plural, =0{aucun} one{# message} other{# messages}}");
    seed("message_format", "select", "\x01{a, select, sms{SMS} whatsapp{WhatsApp} other{{a}}}");
    seed("message_format", "grouped", "\x0B{count} sur {n}");
    // 0x09 holds the bit pairs 01 and 10, from the lowest: a is text and n an integer. The target
    // passes "other" for a, so formatting gives "-" while the inner plural is still parsed.
    seed("message_format", "nested",
         "\x09{a, select, x{{n, plural, one{un} other{{n}}}} other{-}}");
    // There is no control byte here: the whole input is the answer. The last citation number is
    // too large for 32 bits.
    seed("answer_markup", "answer",
         "# Résumé\n- **Alex** propose un rendez-vous [#12]\n"
         "  * détail [#3, #15]\n12. point\n\n• fin [#99999999999]");
    // The first byte 5 makes pieces of 1 + 5 = 6 bytes, so the first bar reaches the parser as
    // "[=====" and then the five spaces with "]".
    seed("tool_output", "progress", "\x05[=====     ]  45% Finished\r[==========] 100%\n");
    seed("tool_output", "lockdown",
         "\x01TotalDataCapacity: 128000000000\nTotalDataAvailable: 64000000000\n"
         "DeviceName: iPhone\n: skipped\nNoSpace:x\n");
    seed("tool_output", "version", "\x00ideviceinfo 1.3.0-190-gd9b3f4c");
    // The literal is split because E is a hexadecimal digit: joined, the escape would read as
    // \x02E.
    seed("tool_output", "lockdown_error",
         "\x02"
         "ERROR: Could not connect to lockdownd: Password protected (-17)");
    // QByteArrayLiteral keeps the zero byte, where a plain C string would end. The low bit of the
    // first byte is set, so the status is 200.
    seed("service_reply", "answer", QByteArrayLiteral("\x01\x00{\"answer\":\"Personne A propose [#2]\"}"));
    seed("service_reply", "error", "\x01\x93{\"error\":\"too_long\"}");
    seed("service_reply", "evidence",
         QByteArrayLiteral("\x01\x00{\"items\":[{\"id\":2,\"theme\":\"Menaces\",\"why\":\"Personne "
         "A\",\"force\":3}]}"));
    // Arrays nested 100,000 deep: far beyond what any reader may walk or print recursively.
    const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
    seed("service_reply", "answer_nested_deep", QByteArrayLiteral("\x01\x00{\"answer\":") + deep + "}");
    // The first byte is even here, so the status comes from both bytes: 0x0200, which is 512.
    seed("service_reply", "error_nested_deep", QByteArrayLiteral("\x02\x00{\"error\":") + deep + "}");
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    g_root = QString::fromLocal8Bit(argv[1]);
    // Holds the sample backups and the decrypted catalogue, and is deleted with its contents when
    // main returns.
    QTemporaryDir scratch;
    plistSeeds();
    bodySeeds();
    keybagSeeds();
    databaseSeeds(scratch.path());
    textSeeds();
    return 0;
}
