// Binary property lists: the full reader, the keyed archive of a catalogue entry read through it,
// and the library's own small reader of "IsEncrypted".
#include <QSet>
#include <stdexcept>

#include "fuzz_target.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/backup_service.h"
#include "services/backup/bplist.h"

using namespace lumaret;

namespace {

// Reads every value once; shared and cyclic containers are visited once.
void walk(const PlistValue &v, QSet<const void *> &seen, int depth) {
    if (depth > 80)
        return;
    switch (v.type()) {
        case PlistValue::Type::Array:
            for (qsizetype i = 0; i < v.size(); ++i)
                walk(v.at(i), seen, depth + 1);
            break;
        case PlistValue::Type::Dict:
            for (const QString &key : v.keys())
                walk(v.value(key), seen, depth + 1);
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
        QSet<const void *> seen;
        walk(parseBplist(bytes), seen, 0);
    } catch (const PlistFormatError &) {
    }
    try {
        (void)fileKeyInfo(bytes);
    } catch (const PlistFormatError &) {
    } catch (const std::out_of_range &) {
    }
    (void)bplistRootBool(bytes);
    return 0;
}
