// The light markup of the assistant's answers, as the remote service sends it.
#include "fuzz_target.h"
#include "widgets/assistant_panel/answer_markup.h"

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString answer = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)parseAnswer(answer);
    (void)citedNumbers(answer);
    (void)parseInline(answer);
    return 0;
}
