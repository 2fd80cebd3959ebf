// The remote service's replies to a question and to an evidence request, with a status of 200 or
// of any value the first two bytes give.
#include "fuzz_target.h"
#include "services/assistant/assistant_exchange.h"

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const AliasList aliases = {{QStringLiteral("Personne A"), QStringLiteral("Alex")},
                                      {QStringLiteral("Moi"), QStringLiteral("Moi")}};
    if (size < 2)
        return 0;
    const int status = (data[0] & 1) ? 200 : (data[0] << 8 | data[1]);
    const ServiceReply reply{
        status, QByteArray(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2))};
    (void)readQuestionReply(reply, aliases);
    (void)readEvidenceReply(reply, aliases);
    return 0;
}
