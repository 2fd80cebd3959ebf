/*
 * Matches the entries of a JSON selection file to prepared messages and reports the outcome as
 * JSON. buildSelection() runs the chain: the file is read under a size limit and decoded into
 * entries, the chosen messages are prepared for the period, and each entry then claims one message
 * by category, minute and text. Texts are folded by the same function on both sides before they
 * are compared. Unfound entries keep their original object, which selectionResultJson() writes
 * back.
 */
#include "services/evidence/evidence_selection.h"

#include "services/base/bounded_json.h"
#include "services/base/fs_error.h"
#include "services/base/regular_file.h"
#include "services/evidence/evidence_text.h"

#include <QFile>
#include <QHash>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumaret {

namespace {

using SelectionJson = nlohmann::ordered_json;

// A missing member and one that is not a string both read as empty; for "at" that ends in the
// unreadable date error below.
QString selectionText(const SelectionJson &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

SelectionEntry entryOf(const SelectionJson &object)
{
    if (!object.is_object())
        throw SelectionError("sélection : un élément n'est pas un objet");
    SelectionEntry entry;
    const std::optional<QDateTime> at = evidenceDateTime(selectionText(object, "at"));
    if (!at)
        throw SelectionError("sélection : date illisible");
    entry.at = *at;
    entry.match = foldEvidenceMatch(selectionText(object, "match"));
    entry.cat = selectionText(object, "cat");
    entry.theme = selectionText(object, "theme");
    entry.why = selectionText(object, "why");
    const auto keep = object.find("keep");
    // Only an explicit false drops the item: a missing "keep", a null or the text "false" leaves
    // it kept.
    entry.keep = !(keep != object.end() && keep->is_boolean() && !keep->get<bool>());
    entry.original = QByteArray::fromStdString(
        object.dump(-1, ' ', false, SelectionJson::error_handler_t::replace));
    return entry;
}

// A minute of local time as one number, for looking messages up by the minute they lie in.
qint64 minuteOf(const QDateTime &at)
{
    // Seconds are dropped, so 14:05:00 and 14:05:59 share a number: the day times 1440, plus 845.
    return at.date().toJulianDay() * 24 * 60 + at.time().hour() * 60 + at.time().minute();
}

// The payload ids of each category and minute, in ascending order, each message's date parsed
// once.
class MinuteIndex final {
public:
    MinuteIndex(const PreparedEvidence &prepared, const QList<EvidenceSource> &chosen)
    {
        QList<qint64> ids = prepared.byId.keys();
        // A hash gives its keys in no set order; sorting here is what makes each list ascending,
        // and so the choice of the first match repeatable.
        std::sort(ids.begin(), ids.end());
        for (const qint64 id : ids) {
            const EvidenceRef r = prepared.byId.value(id);
            const EvidenceSource &source = chosen[r.source];
            // A message whose date does not parse, which an open period lets through, is left out
            // and cannot be matched.
            if (const std::optional<QDateTime> when =
                    evidenceDateTime(source.messages[r.message].datetime))
                _ids[{source.cat, minuteOf(*when)}].append(id);
        }
    }

    QList<qint64> at(const QString &cat, const QDateTime &minute) const
    {
        return _ids.value({cat, minuteOf(minute)});
    }

private:
    QHash<std::pair<QString, qint64>, QList<qint64>> _ids;
};

}  // namespace

QList<SelectionEntry> readSelection(const QByteArray &bytes)
{
    if (bytes.size() > kMaxSelectionBytes)
        throw SelectionError("sélection : fichier trop volumineux", SelectionError::Limit::Size);
    JsonFault fault = JsonFault::None;
    const SelectionJson parsed =
        parseBoundedJson(bytes, &fault, kMaxJsonDepth, JsonKeep{{}, kMaxSelectionValues});
    // Asked before is_discarded(), so that an excess of values is reported with Limit::Entries and
    // not as unreadable JSON.
    if (fault == JsonFault::TooLarge)
        throw SelectionError("sélection : trop d'éléments", SelectionError::Limit::Entries);
    if (parsed.is_discarded())
        throw SelectionError("sélection : JSON illisible");
    if (!parsed.is_array())
        throw SelectionError("sélection : pas une liste");
    // The bound on values does not cover this one: 10,001 empty objects stay far below 160,000
    // values.
    if (parsed.size() > size_t(kMaxSelectionEntries))
        throw SelectionError("sélection : trop d'éléments", SelectionError::Limit::Entries);
    QList<SelectionEntry> entries;
    for (const SelectionJson &object : parsed)
        entries.append(entryOf(object));
    return entries;
}

SelectionMatch matchSelection(const QList<SelectionEntry> &entries, const PreparedEvidence &prepared,
                              const QList<EvidenceSource> &chosen)
{
    const MinuteIndex index(prepared, chosen);
    QSet<qint64> used;
    QHash<qint64, QString> folded;  // message texts folded once, when first compared
    SelectionMatch result;
    const auto messageOf = [&](qint64 id) {
        const EvidenceRef r = prepared.byId.value(id);
        return chosen[r.source].messages[r.message];
    };
    const auto contains = [&](qint64 id, const QString &match) {
        // The entry's match was folded in entryOf(), so both sides of the comparison have the same
        // form.
        auto it = folded.constFind(id);
        if (it == folded.constEnd())
            it = folded.insert(id, foldEvidenceMatch(messageOf(id).text));
        return it->contains(match);
    };
    for (const SelectionEntry &entry : entries) {
        const QList<qint64> candidates = index.at(entry.cat, entry.at);
        const auto found = std::find_if(candidates.cbegin(), candidates.cend(), [&](qint64 id) {
            // A taken message or an empty match is settled first, without folding the text. Two
            // identical entries take two different messages, and the second is unfound when only
            // one fits.
            return !used.contains(id) && (entry.match.isEmpty() || contains(id, entry.match));
        });
        if (found == candidates.cend()) {
            result.unfound.append(entry);
            continue;
        }
        used.insert(*found);
        result.items.append({*found, entry.theme, entry.why, entry.keep ? 3 : 2, entry.keep});
    }
    std::stable_sort(result.items.begin(), result.items.end(),
                     [&](const EvidenceItem &a, const EvidenceItem &b) {
                         // Dates are compared as text, and messages with equal text stay in the
                         // order of the file's entries.
                         return messageOf(a.id).datetime < messageOf(b.id).datetime;
                     });
    return result;
}

QByteArray readSelectionFile(const QString &path)
{
    // The user names the file, so a link to it is followed; what is open must be a regular file
    // (a pipe is never waited on, a device never read), measured once open.
    RegularFile file(path, Links::Follow);
    if (file.size() > kMaxSelectionBytes)
        throw SelectionError("sélection : fichier trop volumineux", SelectionError::Limit::Size);
    // The limit is passed to the read as well, since the file may grow after it was measured.
    return file.readAll(kMaxSelectionBytes);
}

SelectionBuild buildSelection(const QString &path, const QList<EvidenceSource> &chosen,
                              const EvidencePeriod &period)
{
    // Decoded first, so an unusable file throws before any message is prepared.
    const QList<SelectionEntry> entries = readSelection(readSelectionFile(path));
    SelectionBuild build{prepareEvidence(chosen, period), {}};
    build.match = matchSelection(entries, build.prepared, chosen);
    return build;
}

QByteArray selectionResultJson(const SelectionMatch &match)
{
    SelectionJson unfound = SelectionJson::array();
    // Parsed back into a value, so that the entry appears as an object and not as a quoted string.
    for (const SelectionEntry &entry : match.unfound)
        unfound.push_back(parseBoundedJson(entry.original));
    SelectionJson result = SelectionJson::object();
    result["trouves"] = match.items.size();
    result["introuvables"] = std::move(unfound);
    return QByteArray::fromStdString(result.dump(2, ' ', false, SelectionJson::error_handler_t::replace));
}

QByteArray selectionFailureJson(const QString &reason)
{
    SelectionJson result = SelectionJson::object();
    result["trouves"] = 0;
    result["introuvables"] = SelectionJson::array();
    result["erreur"] = reason.toStdString();
    return QByteArray::fromStdString(result.dump(2, ' ', false, SelectionJson::error_handler_t::replace));
}

}  // namespace lumaret
