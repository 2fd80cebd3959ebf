/*
 * Turns database cells held as QVariant into text or numbers according to the stored type; null
 * gives empty text and no number.
 */
#include "variant_cells.h"

#include "services/base/text_utils.h"

#include <QLocale>

namespace lumaret {

bool variantIsNumber(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::LongLong || t == QMetaType::Int || t == QMetaType::Double;
}

QString variantText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return {};
    case QMetaType::Double:
        // Writes the shortest digits that read back as the same double, so 0.1 stays "0.1".
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return v.isNull() ? QString() : v.toString();
    }
}

std::optional<double> variantNumber(const QVariant &v)
{
    if (variantIsNumber(v))
        return v.toDouble();
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        // The whole trimmed text has to parse: "12" gives 12, while "12 km" gives nullopt.
        const double d = trimText(v.toString()).toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

}  // namespace lumaret
