/*
 * Turns one backup's rows into a read-only index and answers the report's searches and date
 * filters from it. ReportIndex::build moves the rows in, then worker jobs fill stamps, lower-cased
 * texts, kind bits and date order, and number the conversations; grouped conversations and kind
 * counts come last, because they are computed from the finished index. filterRows cuts the date
 * order down to the wanted run, takes one hit flag per row from searchHits, and returns row
 * numbers. Needle and indexed texts are both folded with toLower, and matching relies on that.
 */
#include "report_data_model.h"

#include "l10n/app_localizations.h"
#include "services/base/worker.h"

#include <QHash>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <limits>

namespace lumaret {

namespace {

// The enumerators serve as positions in both kCategoryKeys and ReportIndex::_categories, so their
// order has to follow the key list.
enum CategorySlot { kSms, kWhatsapp, kCalls, kContacts, kNotes, kCalendar, kSafari, kPhotos };

// Gives -1 for an unknown key, which has to be ruled out before the result is used as an array
// position.
int slotOf(QStringView cat)
{
    for (int i = 0; i < kCategoryKeys.size(); ++i) {
        if (kCategoryKeys[i] == cat)
            return i;
    }
    return -1;
}

template <typename Text>
QString nameText(const std::optional<Text> &name)
{
    return name ? QString(*name) : QString();
}

// The searchable texts of a row of the categories other than messages, its columns then its
// "name". Messages are searched by column from the index (messageColumnHits).
QStringList searchParts(const CallRow &r)
{
    return {r.datetime.text(), r.direction, r.number, r.duration, nameText(r.name)};
}
QStringList searchParts(const ContactRow &r)
{
    return {r.name, r.phones, r.emails};
}
QStringList searchParts(const NoteRow &r)
{
    // An unread body holds no text of the note's to find.
    return {r.datetime.text(), r.title, r.bodyUnread ? QString() : r.body};
}
QStringList searchParts(const CalendarRow &r)
{
    return {r.datetime.text(), r.title, r.location};
}
QStringList searchParts(const SafariRow &r)
{
    return {r.datetime.text(), r.title, r.url};
}
QStringList searchParts(const PhotoRow &r)
{
    return {r.datetime.text(), r.filename, r.type, r.geo};
}

// Contacts carry no date. This plain overload is preferred to the template below, and its default
// stamp packs to 0, the value for undated rows throughout the index.
LocalStamp stampOf(const ContactRow &)
{
    return {};
}
template <typename Row>
LocalStamp stampOf(const Row &r)
{
    return r.datetime;
}

// No value means that the kind has no placeholder, which hasRealText takes to mean that the text
// is real.
std::optional<QString> placeholderOf(const QString &kind)
{
    if (kind == u"audio")
        return stored::voiceMessage;
    if (kind == u"image")
        return stored::photo;
    if (kind == u"video")
        return stored::video;
    if (kind == u"file")
        return stored::file;
    return std::nullopt;
}

quint8 kindBit(const QString &kind)
{
    if (kind == u"audio")
        return kAudio;
    if (kind == u"image")
        return kImage;
    if (kind == u"video")
        return kVideo;
    if (kind == u"file")
        return kFile;
    return kOtherKind;
}

// The bits are or-ed, so repeated kinds count once: a message with its own words, two images and a
// video gives 1 | 4 | 4 | 8 = 13.
template <typename Row>
quint8 kindsOf(const Row &r)
{
    quint8 bits = hasRealText(r.text, r.media) ? kHasText : 0;
    for (const MediaItem &m : r.media)
        bits |= kindBit(m.kind);
    return bits;
}

// Categories this large or larger are indexed and searched in slices of this many rows, side by
// side.
constexpr qsizetype kSliceRows = 65536;

// The last slice may be short: 150000 rows give the starts 0, 65536 and 131072, the last covering
// 18928 rows. No rows give an empty list.
QList<qsizetype> sliceStarts(qsizetype rows)
{
    QList<qsizetype> starts;
    for (qsizetype at = 0; at < rows; at += kSliceRows)
        starts.append(at);
    return starts;
}

// Rows [from, to) of a category: their stamps and kinds in place, their folded texts appended to
// text (a message's "text") or rest (the columns of the other categories).
template <typename Row>
void indexSlice(const QList<Row> &rows, qsizetype from, qsizetype to, qint64 *stamps, quint8 *kinds,
                FoldedTexts &text, FoldedTexts &rest)
{
    // Decided at compile time from the row type: only rows with media have text and kinds to fill.
    // For the others kinds is nullptr and must stay untouched.
    constexpr bool message = requires(const Row &r) { r.media; };
    if constexpr (message)
        text.reserve(to - from, (to - from) * 48);
    else
        rest.reserve(to - from, (to - from) * 48);
    for (qsizetype i = from; i < to; ++i) {
        const Row &r = rows[i];
        stamps[i] = stampOf(r).packed();
        if constexpr (message) {
            text.append(r.text.toLower());
            kinds[i] = kindsOf(r);
        } else {
            rest.append(searchParts(r).join(ReportIndex::kFoldSeparator).toLower());
        }
    }
    text.squeeze();
    rest.squeeze();
}

// Large categories are indexed in slices side by side; the slices' folded texts then join in
// order, their buffers moved.
template <typename Row>
void indexRows(const QList<Row> &rows, CategoryIndex &out, bool message, bool dated)
{
    const qsizetype n = rows.size();
    out.stamps.resize(n);
    if (message)
        out.kinds.resize(n);
    // Taking the raw pointers here detaches the lists once, before the slices run. Each slice then
    // writes only its own rows through them, so no locking is needed.
    qint64 *stamps = out.stamps.data();
    quint8 *kinds = message ? out.kinds.data() : nullptr;
    if (n <= kSliceRows) {
        indexSlice(rows, 0, n, stamps, kinds, out.text, out.rest);
    } else {
        const QList<qsizetype> starts = sliceStarts(n);
        std::vector<FoldedTexts> texts(size_t(starts.size())), rests(size_t(starts.size()));
        parallelEach(starts.size(), [&](qsizetype s) {
            const qsizetype at = starts[s];
            // The start is a multiple of kSliceRows, so this is the slice's place in texts and
            // rests: 131072 / 65536 = 2. Joining by place keeps the folded texts in row order,
            // whichever slice ends first.
            const size_t slice = size_t(at / kSliceRows);
            indexSlice(rows, at, qMin(n, at + kSliceRows), stamps, kinds, texts[slice], rests[slice]);
        });
        out.text.join(texts);
        out.rest.join(rests);
    }
    out.byDate.resize(n);
    for (qsizetype i = 0; i < n; ++i)
        out.byDate[i] = qint32(i);
    // The sort is stable, so rows with equal stamps keep their list order, and undated rows, whose
    // stamp is 0, sink to the end: stamps 5, 9, 0, 9 give the order 1, 3, 0, 2.
    if (dated) {
        const QList<qint64> &s = out.stamps;
        std::stable_sort(out.byDate.begin(), out.byDate.end(),
                         [&s](qint32 a, qint32 b) { return s[a] > s[b]; });
    }
}

// A message's "direction" and "name", as ids into their distinct values.
template <typename Row>
void indexLabels(const QList<Row> &rows, CategoryIndex &out)
{
    out.direction.reserve(rows.size());
    out.name.reserve(rows.size());
    for (const Row &r : rows) {
        out.direction.append(r.direction);
        out.name.append(nameText(r.name));
    }
    out.direction.finish();
    out.name.finish();
}

bool anyHit(const std::vector<char> &hits)
{
    return std::find(hits.begin(), hits.end(), 1) != hits.end();
}

// Sets hits[r] for every message whose "datetime", "direction", contact or chat, or "name"
// contains the needle: each distinct value is looked at once, then each row picks its answer.
void messageColumnHits(const CategoryIndex &ci, const ConvoIndex &convos, const QString &needle,
                       std::vector<char> &hits)
{
    // These vectors are indexed by value id, not by row. With 200000 messages in 300 conversations
    // the needle is compared with 300 keys, and each row then only looks up the flag of its
    // conversation.
    const std::vector<char> direction = labelHits(ci.direction.folded(), needle);
    const std::vector<char> party = labelHits(convos.foldedKeys, needle);
    const std::vector<char> name = labelHits(ci.name.folded(), needle);
    const StampNeedle date(needle);
    // No value outside the message text can match, so the pass over the rows is skipped and hits
    // keeps what the text scan found.
    if (!date.possible() && !anyHit(direction) && !anyHit(party) && !anyHit(name))
        return;
    const qint32 *directionOf = ci.direction.ids().constData();
    const qint32 *partyOf = convos.convoOf.constData();
    const qint32 *nameOf = ci.name.ids().constData();
    const qint64 *stamps = ci.stamps.constData();
    const qsizetype n = ci.stamps.size();
    const QList<qsizetype> starts = sliceStarts(n);
    parallelEach(starts.size(), [&](qsizetype s) {
        const qsizetype from = starts[s];
        const qsizetype to = qMin(n, from + kSliceRows);
        // Flags already set by the text scan survive the or. The slices write separate elements at
        // the same time, which works for a vector of char but not for vector<bool>, whose
        // neighbours share bytes.
        for (qsizetype r = from; r < to; ++r)
            hits[r] = hits[r] || direction[directionOf[r]] || party[partyOf[r]] || name[nameOf[r]];
        if (date.possible())
            date.scan(stamps + from, to - from, hits.data() + from);
    });
}

bool partsContain(const QStringList &parts, const QString &needle)
{
    return std::any_of(parts.begin(), parts.end(),
                       [&needle](const QString &p) { return p.toLower().contains(needle); });
}

// Whether a row (not a message) matches a needle that spans lines: each column alone, so that a
// match never joins two of them.
bool rowMatchesByColumn(const ReportData &d, int slot, qint32 row, const QString &needle)
{
    switch (slot) {
    case kCalls: return partsContain(searchParts(d.calls[row]), needle);
    case kContacts: return partsContain(searchParts(d.contacts[row]), needle);
    case kNotes: return partsContain(searchParts(d.notes[row]), needle);
    case kCalendar: return partsContain(searchParts(d.calendar[row]), needle);
    case kSafari: return partsContain(searchParts(d.safari[row]), needle);
    default: return partsContain(searchParts(d.photos[row]), needle);
    }
}

// One flag per row of the category: whether its columns or "name" contain the needle. Messages
// match column by column; the other categories' joined columns are scanned whole unless the needle
// could span two of them.
std::vector<char> searchHits(const ReportIndex &index, int slot, const QString &needle)
{
    const CategoryIndex &ci = *index.category(kCategoryKeys[slot]);
    std::vector<char> hits(size_t(ci.stamps.size()), 0);
    if (const ConvoIndex *convos = index.convos(kCategoryKeys[slot])) {
        ci.text.scan(needle, hits);
        messageColumnHits(ci, *convos, needle, hits);
        return hits;
    }
    if (needle.contains(ReportIndex::kFoldSeparator)) {
        for (qint32 r = 0; r < qint32(hits.size()); ++r)
            hits[r] = rowMatchesByColumn(index.data(), slot, r, needle);
        return hits;
    }
    ci.rest.scan(needle, hits);
    return hits;
}

// Numbers the conversations by first appearance: the row keys A, B, A give convoOf 0, 1, 0 and
// keys A, B. Handles get ids of their own in the same way. The sms flag must be true for the row
// type that has a handle, because handleOf is sized by the flag but written by the type.
template <typename Row>
void indexConvos(const QList<Row> &rows, ConvoIndex &out, bool sms)
{
    QHash<QString, qint32> keyIds;
    QHash<QString, qint32> handleIds;
    out.convoOf.resize(rows.size());
    if (sms)
        out.handleOf.resize(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row &r = rows[i];
        QString key;
        if constexpr (requires { r.contact; })
            key = r.contact;
        else
            key = r.chat;
        auto it = keyIds.constFind(key);
        if (it == keyIds.constEnd()) {
            it = keyIds.insert(key, qint32(out.keys.size()));
            out.keys.append(key);
        }
        out.convoOf[i] = *it;
        if constexpr (requires { r.handle; }) {
            if (r.handle.isEmpty()) {
                out.handleOf[i] = -1;
            } else {
                auto h = handleIds.constFind(r.handle);
                if (h == handleIds.constEnd())
                    h = handleIds.insert(r.handle, qint32(handleIds.size()));
                out.handleOf[i] = *h;
            }
        }
    }
    out.foldedKeys.reserve(out.keys.size());
    for (const QString &key : out.keys)
        out.foldedKeys.append(key.toLower());
}

}  // namespace

bool isMessageCategory(QStringView cat)
{
    return cat == u"sms" || cat == u"whatsapp";
}

QStringList reportColumns(QStringView cat)
{
    switch (slotOf(cat)) {
    case kSms: return {"datetime", "direction", "contact", "text"};
    case kWhatsapp: return {"datetime", "direction", "chat", "text"};
    case kCalls: return {"datetime", "direction", "number", "duration"};
    case kContacts: return {"name", "phones", "emails"};
    case kNotes: return {"datetime", "title", "body"};
    case kCalendar: return {"datetime", "title", "location"};
    case kSafari: return {"datetime", "title", "url"};
    case kPhotos: return {"datetime", "filename", "type", "geo"};
    default: return {};
    }
}

// Only the first medium's placeholder is compared. Without media the text counts as real even when
// empty, and so does any text beside a medium whose kind has no placeholder.
bool hasRealText(const QString &text, const QList<MediaItem> &media)
{
    if (media.isEmpty())
        return true;
    const std::optional<QString> placeholder = placeholderOf(media.first().kind);
    return !placeholder || text != *placeholder;
}

std::shared_ptr<const ReportIndex> ReportIndex::build(ReportData data, const AppLocalizations &texts)
{
    auto index = std::make_shared<ReportIndex>(PrivateTag{});
    index->_data = std::move(data);
    index->_texts = &texts;
    const ReportData &d = index->_data;
    CategoryIndex *c = index->_categories;
    // The categories and the conversations are indexed side by side.
    QThreadPool pool;
    pool.setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
    // The jobs need no locks because they write different members: for a messaging category
    // indexRows fills stamps, text, kinds and byDate, indexLabels fills direction and name, and
    // indexConvos fills the separate ConvoIndex. A new job must keep to that split.
    const QList<std::function<void()>> jobs = {
        [&] { indexRows(d.sms, c[kSms], true, true); },
        [&] { indexRows(d.whatsapp, c[kWhatsapp], true, true); },
        [&] { indexConvos(d.sms, index->_sms, true); },
        [&] { indexConvos(d.whatsapp, index->_whatsapp, false); },
        [&] { indexLabels(d.sms, c[kSms]); },
        [&] { indexLabels(d.whatsapp, c[kWhatsapp]); },
        [&] {
            indexRows(d.calls, c[kCalls], false, true);
            indexRows(d.contacts, c[kContacts], false, false);
            indexRows(d.notes, c[kNotes], false, true);
            indexRows(d.calendar, c[kCalendar], false, true);
            indexRows(d.safari, c[kSafari], false, true);
            indexRows(d.photos, c[kPhotos], false, true);
        },
    };
    QList<QFuture<void>> running;
    for (const auto &job : jobs)
        running.append(QtConcurrent::run(&pool, job));
    // Every job has to end before the grouping below reads its results, and before the locals that
    // the jobs hold by reference go away.
    for (QFuture<void> &f : running)
        f.waitForFinished();
    for (const QString &cat : {QStringLiteral("sms"), QStringLiteral("whatsapp")}) {
        ConvoIndex &ci = cat == u"sms" ? index->_sms : index->_whatsapp;
        ci.all = groupConvos(*index, cat, DateBounds{});
        ReportFilters f;
        f.cat = cat;
        ci.counts = kindCounts(*index, f);
    }
    return index;
}

const CategoryIndex *ReportIndex::category(QStringView cat) const
{
    const int slot = slotOf(cat);
    return slot < 0 ? nullptr : &_categories[slot];
}

const ConvoIndex *ReportIndex::convos(QStringView cat) const
{
    if (cat == u"sms")
        return &_sms;
    if (cat == u"whatsapp")
        return &_whatsapp;
    return nullptr;
}

// A cat other than "sms" reads the WhatsApp rows, so callers must pass one of the two keys and a
// valid row of that list. The reference points into the index and lives no longer than it.
const QString &ReportIndex::messageText(QStringView cat, qint32 row) const
{
    return cat == u"sms" ? _data.sms[row].text : _data.whatsapp[row].text;
}

QString ReportIndex::messageName(QStringView cat, qint32 row) const
{
    return nameText(cat == u"sms" ? _data.sms[row].name : _data.whatsapp[row].name);
}

LocalStamp ReportIndex::messageStamp(QStringView cat, qint32 row) const
{
    return cat == u"sms" ? _data.sms[row].datetime : _data.whatsapp[row].datetime;
}

const QList<MediaItem> &ReportIndex::messageMedia(QStringView cat, qint32 row) const
{
    return cat == u"sms" ? _data.sms[row].media : _data.whatsapp[row].media;
}

// Bounds are converted to local time because row stamps are local too. A missing side stays open,
// at 0 or at the largest qint64.
DateBounds dateBounds(const ReportFilters &filters)
{
    DateBounds b;
    b.any = filters.from.has_value() || filters.to.has_value();
    b.low = 0;
    b.high = std::numeric_limits<qint64>::max();
    if (filters.from) {
        const QDateTime from = filters.from->toLocalTime();
        const QDate d = from.date();
        const QTime t = from.time();
        b.low = LocalStamp::fromFields(d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                       t.second())
                    .packed();
        // Rows keep whole seconds: one at the bound's second but before its fraction is before it.
        if (t.msec() > 0)
            b.low += 1;
    }
    if (filters.to) {
        const QDate d = filters.to->toLocalTime().date();
        // The time of day is ignored: a local 5 March 09:00 lets in rows up to 23:59:59 on 5
        // March.
        b.high = LocalStamp::fromFields(d.year(), d.month(), d.day(), 23, 59, 59).packed();
    }
    return b;
}

QList<qint32> filterRows(const ReportIndex &index, const ReportFilters &filters)
{
    const int slot = slotOf(filters.cat);
    if (slot < 0)
        return {};
    const CategoryIndex &ci = *index.category(filters.cat);
    const DateBounds bounds = dateBounds(filters);
    auto first = ci.byDate.cbegin();
    auto end = ci.byDate.cend();
    // Contacts stand in list order, so a binary search by date has no meaning for them. The
    // contains test below still applies, and with a bound set it drops them, as their stamps are
    // 0.
    if (bounds.any && slot != kContacts) {
        // Newest first: the rows inside the bounds are one run of the list.
        const QList<qint64> &s = ci.stamps;
        // With stamps 90, 70, 50, 0 and bounds 50 to 80, first moves past 90 and end stops before
        // 0, leaving 70 and 50. With only an upper bound low is 0, so undated rows stay in the run
        // until contains rejects them.
        first = std::partition_point(first, end, [&](qint32 r) { return s[r] > bounds.high; });
        end = std::partition_point(first, end, [&](qint32 r) { return s[r] >= bounds.low; });
    }
    const QString needle = filters.search.toLower();
    // An empty search skips the scan and leaves hits empty, so needle.isEmpty() must be tested
    // before hits[r] is read.
    const std::vector<char> hits =
        needle.isEmpty() ? std::vector<char>() : searchHits(index, slot, needle);
    QList<qint32> out;
    out.reserve(end - first);
    for (auto it = first; it != end; ++it) {
        const qint32 r = *it;
        if (bounds.contains(ci.stamps[r]) && (needle.isEmpty() || hits[r]))
            out.append(r);
    }
    return out;
}

}  // namespace lumaret
