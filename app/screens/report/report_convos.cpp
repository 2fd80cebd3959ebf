// Conversations, kind counts and the thread's selection over a ReportIndex.
#include "l10n/app_localizations.h"
#include "screens/report/report_data_model.h"
#include "services/base/text_utils.h"

#include <QVarLengthArray>

#include <algorithm>

namespace lumaret {

namespace {

// The first three distinct names of the named messages, in order of first appearance.
QString firstNames(const ReportIndex &index, const QString &cat, const Convo &c)
{
    QStringList names;
    for (const qint32 r : c.messages) {
        const QString name = index.messageName(cat, r);
        if (!name.isEmpty() && !names.contains(name)) {
            names.append(name);
            if (names.size() == 3)
                break;
        }
    }
    return names.join(QStringLiteral(", "));
}

// Expects c.title to hold the key already, as groupConvos sets it, and replaces it only when
// something better is found. Outside a group the first non-empty name becomes the title and the
// key moves to the subtitle. A nameless SMS conversation with a single handle keeps its key as
// title and gets no subtitle.
void nameConvo(const ReportIndex &index, const QString &cat, const ConvoIndex &ci, Convo &c)
{
    const bool sms = cat == u"sms";
    // Distinct handles decide what a group is, and rows with a negative handle do not count: 3,
    // -1, 3, 5 give two handles, so a group of two.
    QVarLengthArray<qint32, 8> handles;
    if (sms) {
        for (const qint32 r : c.messages) {
            const qint32 h = ci.handleOf[r];
            if (h >= 0 && !handles.contains(h))
                handles.append(h);
        }
    }
    const bool group = handles.size() > 1;
    if (!group) {
        for (const qint32 r : c.messages) {
            QString name = index.messageName(cat, r);
            if (!name.isEmpty()) {
                c.title = std::move(name);
                c.subtitle = c.key;
                return;
            }
        }
    }
    if (!sms) {
        for (const qint32 r : c.messages) {
            const QString number = index.data().whatsapp[r].number.value_or(QString());
            if (number.isEmpty())
                continue;
            // The title is still the key here, so a number equal to it is not shown twice.
            if (number != c.title)
                c.subtitle = number;
            return;
        }
        return;
    }
    if (group) {
        const QString names = firstNames(index, cat, c);
        if (c.key.startsWith(QLatin1String("chat")) && !names.isEmpty())
            c.title = names;
        c.subtitle = index.texts().reportGroupParticipants(int(handles.size()));
        c.isGroup = true;
    }
}

bool kindMatches(const ReportIndex &index, const QString &cat, qint32 row, quint8 bits,
                 const QString &kind)
{
    if (kind == u"all")
        return true;
    if (kind == u"text")
        return bits & kHasText;
    if (kind == u"audio")
        return bits & kAudio;
    if (kind == u"image")
        return bits & kImage;
    if (kind == u"video")
        return bits & kVideo;
    if (kind == u"file")
        return bits & kFile;
    // The bit only says that some medium is of a kind without a bit of its own. It spares the
    // media lookup for the other rows; the exact kind is then compared item by item.
    if (!(bits & kOtherKind))
        return false;
    const QList<MediaItem> &media = index.messageMedia(cat, row);
    return std::any_of(media.begin(), media.end(),
                       [&kind](const MediaItem &m) { return m.kind == kind; });
}

// One flag per message: whether its lower-cased "text" contains the needle.
std::vector<char> textHits(const CategoryIndex &ci, const QString &needle)
{
    // scan() writes flags by row index and never grows the vector, so it needs one zeroed flag per
    // row beforehand.
    std::vector<char> hits(size_t(ci.stamps.size()), 0);
    ci.text.scan(needle, hits);
    return hits;
}

bool convoMatches(const std::vector<char> &hits, const Convo &c, const QString &needle)
{
    if (c.title.toLower().contains(needle) || c.key.toLower().contains(needle))
        return true;
    return std::any_of(c.messages.begin(), c.messages.end(), [&](qint32 r) { return hits[r]; });
}

// Puts the conversation with the latest last message first; equal stamps keep their previous
// order. Each conversation must hold at least one message, because last() is used as an index into
// stamps.
void sortByLast(const CategoryIndex &ci, QList<Convo> &convos)
{
    std::stable_sort(convos.begin(), convos.end(), [&ci](const Convo &a, const Convo &b) {
        return ci.stamps[a.last()] > ci.stamps[b.last()];
    });
}

}  // namespace

QList<Convo> groupConvos(const ReportIndex &index, const QString &cat, const DateBounds &bounds)
{
    const ConvoIndex *ci = index.convos(cat);
    if (!ci)
        return {};
    const CategoryIndex &rows = *index.category(cat);
    // Maps a key's id to its place in convos, -1 until its first row within the bounds. With
    // convoOf = 2, 0, 2, key 2 gets slot 0 with rows 0 and 2, and key 0 gets slot 1 with row 1.
    QList<qint32> slotOfKey(ci->keys.size(), -1);
    QList<Convo> convos;
    for (qint32 r = 0; r < qint32(rows.stamps.size()); ++r) {
        if (!bounds.contains(rows.stamps[r]))
            continue;
        const qint32 k = ci->convoOf[r];
        if (slotOfKey[k] < 0) {
            slotOfKey[k] = qint32(convos.size());
            convos.append(Convo{ci->keys[k], ci->keys[k], QString(), false, {}});
        }
        convos[slotOfKey[k]].messages.append(r);
    }
    for (Convo &c : convos) {
        // Only messages within the bounds are in c, so the title and the group flag can change
        // with the date filter.
        nameConvo(index, cat, *ci, c);
        // Every screen, dialog and document shows a conversation by these two.
        c.title = withoutBidiControls(std::move(c.title));
        c.subtitle = withoutBidiControls(std::move(c.subtitle));
    }
    sortByLast(rows, convos);
    return convos;
}

QList<Convo> makeConvos(const ReportIndex &index, const QString &cat, const ReportFilters &filters,
                        bool filtered)
{
    const ConvoIndex *ci = index.convos(cat);
    if (!ci)
        return {};
    const DateBounds bounds = filtered ? dateBounds(filters) : DateBounds{};
    QList<Convo> convos = bounds.any ? groupConvos(index, cat, bounds) : ci->all;
    if (!filtered)
        return convos;
    const CategoryIndex &rows = *index.category(cat);
    if (filters.kind != u"all") {
        for (Convo &c : convos) {
            c.messages.removeIf([&](qint32 r) {
                return !kindMatches(index, cat, r, rows.kinds[r], filters.kind);
            });
        }
        // Emptied conversations must go before the sort, which reads each one's last message. The
        // sort is repeated because that message may have been filtered out: a conversation that
        // ended latest can have the oldest image.
        convos.removeIf([](const Convo &c) { return c.messages.isEmpty(); });
        sortByLast(rows, convos);
    }
    if (!filters.search.isEmpty()) {
        const QString needle = filters.search.toLower();
        const std::vector<char> hits = textHits(rows, needle);
        // The search drops whole conversations but leaves the messages of the others untouched;
        // threadMessages narrows those for the open thread. A hit in a message that the kind
        // filter removed no longer counts.
        convos.removeIf([&](const Convo &c) { return !convoMatches(hits, c, needle); });
    }
    return convos;
}

KindCounts kindCounts(const ReportIndex &index, const ReportFilters &filters)
{
    const DateBounds bounds = dateBounds(filters);
    const ConvoIndex *convos = index.convos(filters.cat);
    // Without a date limit the counts stored with the conversations are the answer; the kind and
    // search filters are not applied to the rows here either way.
    if (!bounds.any && convos && !convos->counts.isEmpty())
        return convos->counts;
    qint64 counts[6] = {};
    KindCounts others;
    const CategoryIndex *ci = index.category(filters.cat);
    const qsizetype n = ci ? ci->stamps.size() : 0;
    for (qint32 r = 0; r < n; ++r) {
        if (!bounds.contains(ci->stamps[r]))
            continue;
        ++counts[0];
        // Rows of the other categories carry no media: all of them count as text.
        const quint8 bits = ci->kinds.isEmpty() ? quint8(kHasText) : ci->kinds[r];
        // Bit k - 1 feeds counts[k], so a message with several bits counts under several kinds:
        // bits 00101 raise counts[1] and counts[3]. kMessageKinds must therefore name the total
        // first and then the kinds in bit order.
        for (int k = 1; k < 6; ++k)
            counts[k] += (bits >> (k - 1)) & 1;
        if (bits & kOtherKind) {
            // Counts messages, not media: two items of the same other kind in one message add one.
            QStringList seen;
            for (const MediaItem &m : index.messageMedia(filters.cat, r)) {
                if (!kMessageKinds.contains(m.kind) && !seen.contains(m.kind)) {
                    seen.append(m.kind);
                    ++others[m.kind];
                }
            }
        }
    }
    KindCounts out = others;
    for (int k = 0; k < 6; ++k)
        out.insert(kMessageKinds[k], counts[k]);
    return out;
}

QList<qint32> threadMessages(const ReportIndex &index, const Convo &convo,
                             const ReportFilters &filters)
{
    const QString needle = filters.search.toLower();
    // A conversation that matches by title or key is shown whole, as convoMatches may have kept it
    // without a single matching message.
    if (needle.isEmpty() || convo.title.toLower().contains(needle) ||
        convo.key.toLower().contains(needle))
        return convo.messages;
    const CategoryIndex *ci = index.category(filters.cat);
    if (!ci || ci->text.rows() == 0)
        return {};
    return ci->text.rowsContaining(convo.messages, needle);
}

// Returns a pointer into convos, valid only while that list is unchanged. A key that the filters
// removed falls back to the first conversation; null means the list is empty.
const Convo *openConvo(const QList<Convo> &convos, const std::optional<QString> &openKey)
{
    if (convos.isEmpty())
        return nullptr;
    if (openKey) {
        for (const Convo &c : convos) {
            if (c.key == *openKey)
                return &c;
        }
    }
    return &convos.first();
}

// The order of kCategoryKeys decides which filled category wins; a report without any rows still
// gets a valid key.
QString firstFilledCategory(const ReportData &data)
{
    for (const QString &cat : kCategoryKeys) {
        if (data.count(cat) > 0)
            return cat;
    }
    return QStringLiteral("sms");
}

}  // namespace lumaret
