#pragma once

#include <QByteArray>
#include <QString>

namespace lumaret::test {

// The attributedBody blob that current phones store for a message: a typedstream archive of an
// NSMutableAttributedString holding text, with one message-part attribute.
QByteArray archivedBody(const QString &text);

}  // namespace lumaret::test
