#pragma once

#include <QVariant>

#include <optional>

namespace lumaret {

// Total conversions of cell values held as QVariant (null, qint64, double, QString or
// QByteArray, as SqlStatement::value gives them).

// Plain text form: "" for null, decimal digits for integers, UTF-8 for blobs.
QString variantText(const QVariant &v);
// A number, or a text parsed as one; nullopt otherwise.
std::optional<double> variantNumber(const QVariant &v);
bool variantIsNumber(const QVariant &v);

}  // namespace lumaret
