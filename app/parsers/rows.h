#pragma once

#include "parsers/shared_text.h"
#include "services/reading/local_stamp.h"

#include <QList>
#include <QString>
#include <QPair>
#include <QVariant>

#include <optional>

namespace lumaret {

using RowFields = QList<QPair<QString, QVariant>>;

// Records read from a backup. fields() gives each record's string-keyed form, keys in their
// defined order (optional keys only when set; "media" as a list of the items' fields). Repeated texts (directions, kinds,
// conversation keys) share one buffer across rows, so a large backup costs little memory.

// Stored French values, written by the readers and compared against by the screens.
namespace stored {
inline const QString sent = QStringLiteral("envoyé");
inline const QString received = QStringLiteral("reçu");
inline const QString outgoing = QStringLiteral("sortant");
inline const QString incoming = QStringLiteral("entrant");
inline const QString missed = QStringLiteral("manqué");
inline const QString photo = QStringLiteral("Photo");
inline const QString video = QStringLiteral("Vidéo");
inline const QString voiceMessage = QStringLiteral("Message vocal");
inline const QString file = QStringLiteral("Fichier");
inline const QString noName = QStringLiteral("(sans nom)");
inline const QString noTitle = QStringLiteral("(sans titre)");
// The body of a note left unread (NoteRow::bodyUnread), which the screens put in words.
inline const QString bodyUnread = QStringLiteral("(texte non lu)");
}  // namespace stored

// A message's stored direction (stored::sent or stored::received), one copy for every row.
const SharedText &messageDirection(bool sent);

// The placeholder text of a message that has media of this kind but no text.
QString mediaPlaceholder(const QString &kind);

struct MediaItem {
    QString kind;  // "audio", "image", "video" or "file"
    QString path;  // local path (a cache path in an encrypted backup); "" when not in the backup
    QString ext;
    QString name;
    std::optional<double> duration;  // seconds; WhatsApp media only, set when > 0
    RowFields fields() const;
    friend bool operator==(const MediaItem &, const MediaItem &) = default;
};

// Messages are the bulk of a large backup: their repeated texts are SharedText.
struct SmsRow {
    LocalStamp datetime;
    SharedText direction;
    SharedText contact;
    SharedText handle;
    QString text;
    QList<MediaItem> media;
    std::optional<SharedText> name;
    RowFields fields() const;
};

struct WhatsappRow {
    LocalStamp datetime;
    SharedText direction;
    SharedText chat;
    std::optional<SharedText> number;
    QString text;
    QList<MediaItem> media;
    std::optional<SharedText> name;
    RowFields fields() const;
};

struct CallRow {
    LocalStamp datetime;
    QString direction;
    QString number;
    QString duration;
    std::optional<QString> name;
    RowFields fields() const;
};

struct ContactRow {
    QString name;
    QString phones;
    QString emails;
    RowFields fields() const;
};

struct CalendarRow {
    LocalStamp datetime;
    QString title;
    QString location;
    QString calendar;
    RowFields fields() const;
};

// Why a note's body is not shown whole. Nothing of a body not read is shown, least of all its
// bytes decoded as they come: the screens put the reason in words.
enum class NoteBodyFault : quint8 {
    None,
    Budget,    // not read: what the notes held besides their text passed the read's bound
    TooLarge,  // not read: its text lies past what is inflated of one note
    Damaged,   // not read: its data is neither a note nor text that can be shown
    Cut,       // read in part: the body is its text up to where the data stopped, ending on a
               // character boundary
};

struct NoteRow {
    LocalStamp datetime;
    QString title;
    QString body;  // stored::bodyUnread when bodyUnread
    // The body was not read (bodyFault says why; a note flagged without a fault passed the
    // read's bound): it may hold text that is not shown. Among the fields as "unread" only when
    // set, and a cut body as "cut".
    bool bodyUnread = false;
    NoteBodyFault bodyFault = NoteBodyFault::None;
    RowFields fields() const;
};

struct SafariRow {
    LocalStamp datetime;
    QString title;
    QString url;
    RowFields fields() const;
};

struct PhotoRow {
    LocalStamp datetime;
    QString filename;
    QString path;
    QString ext;
    QString type;
    QString dimensions;
    QString favorite;
    QString geo;
    RowFields fields() const;
};

}  // namespace lumaret
