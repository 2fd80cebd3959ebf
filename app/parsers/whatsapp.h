#pragma once

#include "parsers/rows.h"

namespace lumaret {

class Manifest;

// WhatsApp messages with their media, oldest first. Locating and opening ChatStorage.sqlite may
// throw; once it is open, any failure gives an empty list. Runs on the backup reader's worker.
QList<WhatsappRow> parseWhatsapp(Manifest &manifest);

// The media kind of a WhatsApp message type, or "" when the type carries none.
QString whatsappMediaKind(qint64 type);

}  // namespace lumaret
