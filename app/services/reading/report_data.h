#pragma once

#include "parsers/rows.h"
#include "services/backup/backup_types.h"

#include <QMap>

#include <exception>

namespace lumaret {

// Everything read from one backup: the eight category lists, the device fields, one error code
// per category whose reader failed, and whether the backup is encrypted. A plain value: copied
// from the reading worker to the UI thread.
struct ReportData {
    QList<SmsRow> sms;
    QList<CallRow> calls;
    QList<ContactRow> contacts;
    QList<WhatsappRow> whatsapp;
    QList<NoteRow> notes;
    QList<CalendarRow> calendar;
    QList<SafariRow> safari;
    QList<PhotoRow> photos;
    BackupInfo device;
    QMap<QString, QString> errors;  // category key -> "sqlite N" or the error type's name
    // category key -> what its reader threw: the precise cause (a file's path in the backup,
    // the reason) that the window puts in its own language.
    QMap<QString, std::exception_ptr> errorCauses;
    bool encrypted = false;

    // Row count of a category by its key ("sms", "whatsapp", ...); 0 for an unknown key.
    qsizetype count(const QString &category) const;
};

// The category keys in display order.
inline const QStringList kCategoryKeys = {"sms",   "whatsapp", "calls",  "contacts",
                                          "notes", "calendar", "safari", "photos"};

}  // namespace lumaret
