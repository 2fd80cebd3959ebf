// What the device tools print: the progress bar of a backup fed in pieces (the first byte sets
// the piece size), the key and value lines of a lockdown query, a version banner and a lockdown
// error text.
#include "fuzz_target.h"
#include "l10n/app_localizations.h"
#include "services/device/imobiledevice.h"
#include "services/device/progress_parser.h"
#include "services/device/tool_locator.h"

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::unique_ptr<AppLocalizations> texts =
        lookupAppLocalizations(QStringLiteral("en"));
    const QByteArray bytes = fuzz::bytesOf(data, size);
    if (!bytes.isEmpty()) {
        const qsizetype piece = 1 + quint8(bytes[0]) % 64;
        ProgressParser progress;
        for (qsizetype at = 1; at < bytes.size(); at += piece)
            (void)progress.feed(bytes.mid(at, piece));
    }
    const LockdownValues values = parseLockdownOutput(bytes);
    (void)storageFromDiskUsage(values);
    (void)parseToolVersion(bytes);
    (void)_explainLockdown(QString::fromUtf8(bytes), *texts);
    return 0;
}
