// The catalogue's message formatter: the first byte declares up to four parameters (two bits
// each: absent, text, integer, grouped integer), the rest is the text as UTF-8; a text that parses
// is formatted in French and in Polish (whose plural rules have the most forms).
#include "fuzz_target.h"
#include "l10n/message_format.h"

using namespace lumaret;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const MessageLocale fr(QStringLiteral("fr"));
    static const MessageLocale pl(QStringLiteral("pl"));
    if (size < 1)
        return 0;
    QList<ParamSpec> params;
    std::vector<MessageValue> args;
    const char *names[] = {"a", "n", "kind", "count"};
    for (int i = 0; i < 4; ++i) {
        const int code = (data[0] >> (2 * i)) & 3;
        if (code == 0)
            continue;
        const ParamType type = code == 1   ? ParamType::Text
                               : code == 2 ? ParamType::Int
                                           : ParamType::GroupedInt;
        params.append({QString::fromLatin1(names[i]), type});
        if (type == ParamType::Text)
            args.emplace_back(QStringLiteral("other"));
        else
            args.emplace_back(int(size) * (i % 2 ? -1 : 1000));
    }
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        const MessagePattern pattern = MessagePattern::parse(text, params);
        (void)pattern.format(fr, args);
        (void)pattern.format(pl, args);
        (void)pattern.usedParams();
    } catch (const MessageFormatError &) {
    }
    return 0;
}
