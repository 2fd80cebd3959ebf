#pragma once

#include <QList>
#include <QString>

namespace lumaret::sql {

// The queries the category readers run on the phone's databases, exactly as they run them.
extern const char *const smsMessages;
extern const char *const smsAttachments;
// smsMessages without its chats, and what it leaves out, each read once: the join rows in the
// order the phone's index on their message id gives them, and the chats.
extern const char *const smsMessagesWithoutChats;
extern const char *const smsMessageChats;
extern const char *const smsChats;
extern const char *const whatsappMessages;
extern const char *const calls;
extern const char *const contacts;
extern const char *const calendarEvents;
// With the lock flag, and as older stores without it are read.
extern const char *const notes;
extern const char *const notesWithoutLock;
// One note body again, by the data row the notes queries give.
extern const char *const noteData;
extern const char *const safariVisits;
// The photo library's asset query on table ("ZASSET", or "ZGENERICASSET" on older phones).
QString photoAssets(const char *table);

// Every table that the queries above name, per database: each must be an ordinary table of the
// file before any of them is prepared (SqliteDb::requireOrdinaryTables).
extern const QList<const char *> smsTables;
extern const QList<const char *> whatsappTables;
extern const QList<const char *> callTables;
extern const QList<const char *> contactTables;
extern const QList<const char *> calendarTables;
extern const QList<const char *> noteTables;
extern const QList<const char *> safariTables;
extern const QList<const char *> photoTables;

}  // namespace lumaret::sql
