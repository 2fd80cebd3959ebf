// The keybag of Manifest.plist and the RFC 3394 key unwrap. Derivation runs only for small round
// counts: a keybag may ask for 100,000,000 rounds, which is allowed but not worth fuzzing.
#include "fuzz_target.h"
#include "services/backup/backup_crypto.h"
#include "services/backup/keybag.h"

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    // The first bytes double as a key-encryption key of each AES size for the unwrap.
    for (int kekSize : {16, 24, 32}) {
        if (bytes.size() >= kekSize)
            (void)aesUnwrap(bytes.left(kekSize), QByteArrayView(bytes).sliced(kekSize));
    }
    try {
        const Keybag bag = parseKeybag(bytes);
        if (bag.attribute(QStringLiteral("ITER")) > 16 ||
            bag.attribute(QStringLiteral("DPIC")) > 16)
            return 0;
        const QByteArray passwordKey = derivePasswordKey(bag, QByteArrayLiteral("password"));
        (void)unwrapClassKeys(bag, passwordKey);
    } catch (const UnsupportedBackup &) {
    } catch (const WrongBackupPassword &) {
    } catch (const CryptoError &) {
    }
    return 0;
}
