// Message and note bodies: the archived-text decoder of iMessage bodies and the note body reader
// (gzip, the stored note message's protocol-buffer walk, UTF-8 with replacements, the shown
// 2,000 units, the budget of inflated bytes).
#include "fuzz_target.h"
#include "parsers/note_store.h"
#include "parsers/other_readers.h"
#include "parsers/typedstream.h"
#include "services/base/utf8.h"

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)decodeAttributedBody(bytes);
    (void)_extractBody(bytes);
    (void)_noteBody(bytes);
    // A budget that runs out inside many bodies.
    NoteInflation inflation{qint64(size) * 3, {}};
    (void)_noteBody(bytes, inflation);
    (void)noteStoreText(bytes);
    (void)Utf8Decoder::decode(bytes);
    return 0;
}
