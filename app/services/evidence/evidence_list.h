#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lumaret {

// One item of the dossier as the item list file names it.
struct EvidenceListRow {
    bool keep = false;
    int force = 3;
    std::optional<QString> date;  // ISO 8601 local, "yyyy-MM-ddTHH:mm:ss"; none when it does not parse
    QString source;               // "WhatsApp" or "SMS"
    QString conversation;
    QString author;
    QString text;
    QString theme;
    QString why;
};

// The item list file: a UTF-8 JSON array indented by two spaces, one object per row with the keys
// "keep", "force", "date", "source", "conversation", "author", "text", "theme", "why" in this order;
// its texts without bidirectional controls.
QByteArray evidenceListJson(const QList<EvidenceListRow> &rows);

}  // namespace lumaret
