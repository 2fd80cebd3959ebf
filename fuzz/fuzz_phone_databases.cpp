// The category readers over a phone database: the first byte of the input chooses the database,
// the rest is its file, stored in a plain backup whose catalogue names all eight.
#include <QFile>

#include "fuzz_target.h"
#include "parsers/other_readers.h"
#include "parsers/sms.h"
#include "parsers/whatsapp.h"
#include "phone_database_slots.h"
#include "scratch_folder.h"
#include "services/backup/manifest.h"
#include "services/base/fs_error.h"
#include "support/fixture_backup.h"

using namespace lumaret;

namespace {

struct Backup {
    fuzz::ScratchFolder scratch;
    QStringList stored;  // the stored file of each slot
    QString dir;

    Backup() {
        test::FixtureBackup b(scratch.path() + QStringLiteral("/backup"));
        for (const auto &slot : fuzz::kPhoneDatabaseSlots) {
            const QString id = b.addFile(QString::fromLatin1(slot.domain),
                                         QString::fromLatin1(slot.relativePath), "x");
            stored << b.storedPath(id);
        }
        b.writeManifestDb();
        dir = b.dir();
    }
};

void read(Manifest &m, int slot) {
    switch (slot) {
        case 0:
            (void)parseSms(m);
            break;
        case 1:
            (void)parseWhatsapp(m);
            break;
        case 2:
            (void)parseCalls(m);
            break;
        case 3:
            (void)parseContacts(m);
            break;
        case 4:
            (void)parseNotes(m);
            break;
        case 5:
            (void)parseCalendar(m);
            break;
        case 6:
            (void)parseSafari(m);
            break;
        default:
            (void)parsePhotos(m);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const Backup backup;
    if (size < 1)
        return 0;
    const int slot = data[0] % 8;
    QFile out(backup.stored[slot]);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    out.write(reinterpret_cast<const char *>(data + 1), qint64(size - 1));
    out.close();
    Manifest m(backup.dir, std::nullopt);
    try {
        read(m, slot);
    } catch (const SqliteError &) {
        // Opening a database that is not one may fail; the backup reader records it.
    }
    m.close();
    return 0;
}
