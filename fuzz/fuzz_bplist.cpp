// Binary property lists: the full reader, the keyed archive of a catalogue entry read through it,
// and the small readers of one value of the top dictionary ("IsEncrypted", the key material).
#include <QSet>
#include <stdexcept>

#include "fuzz_target.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/backup/bplist.h"

using namespace lumaret;

namespace {

// Reads the values below v. Shared containers make the tree a graph whose paths can be
// exponentially many, so the walk stops after a fixed number of visits.
void walk(const PlistValue &v, int &visits, int depth)
{
    if (depth > 80 || ++visits > 20000)
        return;
    switch (v.type()) {
    case PlistValue::Type::Array:
        for (qsizetype i = 0; i < v.size(); ++i)
            walk(v.at(i), visits, depth + 1);
        break;
    case PlistValue::Type::Dict:
        for (const QString &key : v.keys())
            walk(v.value(key), visits, depth + 1);
        break;
    default:
        (void)v.toString();
        (void)v.toDateTime();
        (void)v.data().size();
        (void)v.toReal();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        int visits = 0;
        walk(parseBplist(bytes), visits, 0);
    } catch (const PlistFormatError &) {
    }
    try {
        (void)fileKeyInfo(bytes);
    } catch (const PlistFormatError &) {
    } catch (const std::out_of_range &) {
    }
    try {
        (void)bplistRootData(bytes, QStringLiteral("BackupKeyBag"));
    } catch (const PlistFormatError &) {
    }
    (void)bplistRootBool(bytes);
    return 0;
}
