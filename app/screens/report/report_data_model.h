#pragma once

#include "screens/report/folded_texts.h"
#include "services/reading/report_data.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The data side of the report browser: one backup's rows with what the filters need precomputed
// once, and the views derived from them (filtered rows, conversations, per-kind counts). Views are
// lists of row indexes into the category's list of ReportData, never copies of rows.
//
// Everything here is QtCore only and pure: a ReportIndex never changes once built, so the derived
// views may be computed on any thread, several at once.

namespace lumaret {

class AppLocalizations;

// The message kinds in chip order.
inline const QStringList kMessageKinds = {QStringLiteral("all"),   QStringLiteral("text"),
                                          QStringLiteral("audio"), QStringLiteral("image"),
                                          QStringLiteral("video"), QStringLiteral("file")};

// True for the two messaging categories, "sms" and "whatsapp".
bool isMessageCategory(QStringView cat);

// The columns of a category, in the order the search and the exports use; empty for an unknown
// key.
QStringList reportColumns(QStringView cat);

// The filters of the report screen.
struct ReportFilters {
    QString cat = QStringLiteral("sms");
    QString search;
    std::optional<QDateTime> from;  // inclusive
    std::optional<QDateTime> to;    // its whole calendar day is inside
    QString kind = QStringLiteral("all");

    friend bool operator==(const ReportFilters &, const ReportFilters &) = default;
};

// One conversation of a messaging category.
struct Convo {
    QString key;       // the rows' "contact" (sms) or "chat" (whatsapp)
    QString title;     // display title
    QString subtitle;  // second line, "" when none
    bool isGroup = false;
    QList<qint32> messages;  // row indexes, in the order of the category's list; never empty

    qint32 last() const { return messages.constLast(); }
    friend bool operator==(const Convo &, const Convo &) = default;
};

// Messages per kind: the six kinds always, any other kind met in the media too.
using KindCounts = QMap<QString, qint64>;

// Bits of RowFacts::kinds.
enum KindBit : quint8 {
    kHasText = 1,
    kAudio = 2,
    kImage = 4,
    kVideo = 8,
    kFile = 16,
    kOtherKind = 32,  // a medium whose kind is none of the four
};

// What the filters read of one row, computed once.
struct CategoryIndex {
    QList<qint64> stamps;  // LocalStamp::packed(), 0 without a date
    FoldedTexts text;      // messaging only: the message's "text"
    FoldedTexts rest;      // the other categories: their columns, separated by kFoldSeparator
    // Messaging only: the columns shared by many messages. The contact or chat is the
    // conversation's key (ConvoIndex), the "datetime" is read from the stamp.
    FoldedLabels direction;
    FoldedLabels name;
    QList<quint8> kinds;   // messaging only: KindBit flags
    QList<qint32> byDate;  // row indexes newest first, undated last (contacts: list order)
};

// The conversations of one messaging category over all dates.
struct ConvoIndex {
    QList<qint32> convoOf;  // row -> index into keys
    QStringList keys;       // in order of first appearance
    QStringList foldedKeys;  // keys lower-cased, for the search
    QList<qint32> handleOf;  // sms: row -> handle id, -1 for an empty handle
    QList<Convo> all;        // named and sorted, as makeConvos without filters gives them
    KindCounts counts;       // kind counts over all dates
};

class ReportIndex final {
    struct PrivateTag {};

public:
    static constexpr QChar kFoldSeparator = u'\n';

    // Precomputes the filters' facts of every row and the conversations over all dates. Any
    // thread; texts (which must outlive the index) names groups. Takes some 100 ms for a backup
    // of a quarter of a million messages.
    static std::shared_ptr<const ReportIndex> build(ReportData data, const AppLocalizations &texts);
    explicit ReportIndex(PrivateTag) {}

    const ReportData &data() const { return _data; }
    // nullptr for an unknown category key.
    const CategoryIndex *category(QStringView cat) const;
    // nullptr but for "sms" and "whatsapp".
    const ConvoIndex *convos(QStringView cat) const;
    // Rows in the category's list; 0 for an unknown key.
    qsizetype count(QStringView cat) const { return _data.count(cat.toString()); }

    // Message fields by category ("sms" or "whatsapp") and row.
    const QString &messageText(QStringView cat, qint32 row) const;
    QString messageName(QStringView cat, qint32 row) const;
    LocalStamp messageStamp(QStringView cat, qint32 row) const;
    const QList<MediaItem> &messageMedia(QStringView cat, qint32 row) const;

    // The catalogue that names groups.
    const AppLocalizations &texts() const { return *_texts; }

private:
    ReportData _data;
    const AppLocalizations *_texts = nullptr;
    CategoryIndex _categories[8];
    ConvoIndex _sms;
    ConvoIndex _whatsapp;
};

// The date bounds of some filters as packed local stamps: a row stamp s is inside when
// low <= s <= high. Without bounds every row is inside, with one every undated row is outside.
struct DateBounds {
    bool any = false;
    qint64 low = 0;
    qint64 high = 0;
    bool contains(qint64 stamp) const { return !any || (stamp != 0 && stamp >= low && stamp <= high); }
};
DateBounds dateBounds(const ReportFilters &filters);

// The rows of filters.cat inside the dates whose columns or "name" contain the lower-cased search
// text, newest first (undated last; contacts in list order).
QList<qint32> filterRows(const ReportIndex &index, const ReportFilters &filters);

// The conversations of cat ("sms" or "whatsapp") from its rows inside the bounds, named, newest
// last message first: what ConvoIndex::all holds for no bounds.
QList<Convo> groupConvos(const ReportIndex &index, const QString &cat, const DateBounds &bounds);

// The conversations of cat ("sms" or "whatsapp"); with filtered, only within the dates, narrowed
// to the kind and kept by the search. Newest last message first.
QList<Convo> makeConvos(const ReportIndex &index, const QString &cat, const ReportFilters &filters,
                        bool filtered = true);

// Messages of filters.cat within the dates, per kind.
KindCounts kindCounts(const ReportIndex &index, const ReportFilters &filters);

// The messages of convo that the thread shows: all of them when the search is empty or in the
// title or key, else those whose text contains it.
QList<qint32> threadMessages(const ReportIndex &index, const Convo &convo,
                             const ReportFilters &filters);

// The conversation of openKey, else the first; nullptr for an empty list.
const Convo *openConvo(const QList<Convo> &convos, const std::optional<QString> &openKey);

// The first category, in display order, that has rows; "sms" when none has.
QString firstFilledCategory(const ReportData &data);

// Whether a message with these media has real text: no media, or a text that is not the
// placeholder of the first medium's kind.
bool hasRealText(const QString &text, const QList<MediaItem> &media);

}  // namespace lumaret
