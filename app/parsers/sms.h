#pragma once

#include "parsers/rows.h"

namespace lumaret {

class Manifest;
class SqliteDb;
class SqlStatement;

// SMS and iMessage messages with their attachments, oldest first. Locating and opening sms.db
// may throw (the caller records the category's error); once it is open, any failure gives an
// empty list. Runs on the backup reader's worker.
QList<SmsRow> parseSms(Manifest &manifest);

// Attachments per message id. Never throws: a failure keeps what was gathered so far.
QHash<qint64, QList<MediaItem>> _attachments(Manifest &manifest, const SqliteDb &db);

}  // namespace lumaret
