#pragma once

#include "services/assistant/assistant_payload.h"
#include "services/evidence/evidence_messages.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace lumaret {

// One conversation offered to the evidence builder, made by the report and never changed: its
// category ("sms" or "whatsapp"), key, title and every message, oldest first, without the
// report's filters. Each message's `ref` is the report's own reference to the row.
struct EvidenceSource {
    QString cat;
    QString key;
    QString title;
    EvidenceMessages messages;

    bool whatsapp() const { return cat == QStringLiteral("whatsapp"); }
    // How the preselection names the source: category, "|" and key.
    QString identity() const { return cat + u'|' + key; }
    // "WhatsApp" or "SMS".
    QString label() const
    {
        return whatsapp() ? QStringLiteral("WhatsApp") : QStringLiteral("SMS");
    }
};

// Where a payload id points: a chosen source (index into the chosen list) and a message of it
// (index into its messages).
struct EvidenceRef {
    qsizetype source = -1;
    qsizetype message = -1;

    friend bool operator==(const EvidenceRef &, const EvidenceRef &) = default;
};

// The days of the dossier's period, both included; none on a side leaves that side open.
// Whole calendar days of local time, so a day with a change of clock is still one day.
struct EvidencePeriod {
    std::optional<QDate> start;
    std::optional<QDate> end;

    bool open() const { return !start && !end; }
    // Every message is in without bounds; with one, a message whose date does not parse is out.
    bool contains(const QString &datetime) const;
    friend bool operator==(const EvidencePeriod &, const EvidencePeriod &) = default;
};

// The record's "yyyy-MM-dd HH:mm:ss" (a "T" in place of the blank works too) as a local date and
// time; nullopt when it does not parse.
std::optional<QDateTime> evidenceDateTime(const QString &datetime);

// The masked excerpt of the chosen sources sent to the service, and where each id points.
struct PreparedEvidence {
    AiPayload payload;
    QHash<qint64, EvidenceRef> byId;
};

// Messages of the chosen sources (in choosing order) inside the period, sorted by their
// "datetime" text; a received message without a handle is sent under its source's title, so
// that each conversation's correspondent gets an alias of its own. The first chosen source's
// title is the conversation's handle and title. Never throws; `chosen` must not be empty.
PreparedEvidence prepareEvidence(const QList<EvidenceSource> &chosen,
                                 const EvidencePeriod &period);

// How many messages of the chosen sources lie inside the period.
qsizetype evidenceMessageCount(const QList<EvidenceSource> &chosen, const EvidencePeriod &period);

}  // namespace lumaret
