#include "services/evidence/evidence_selection.h"

#include "services/base/bounded_json.h"
#include "services/evidence/evidence_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace lumaret {

namespace {

using SelectionJson = nlohmann::ordered_json;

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
    entry.keep = !(keep != object.end() && keep->is_boolean() && !keep->get<bool>());
    entry.original = QByteArray::fromStdString(
        object.dump(-1, ' ', false, SelectionJson::error_handler_t::replace));
    return entry;
}

bool sameMinute(const QDateTime &a, const QDateTime &b)
{
    return a.date() == b.date() && a.time().hour() == b.time().hour() &&
           a.time().minute() == b.time().minute();
}

}  // namespace

QList<SelectionEntry> readSelection(const QByteArray &bytes)
{
    const SelectionJson parsed = parseBoundedJson(bytes);
    if (parsed.is_discarded())
        throw SelectionError("sélection : JSON illisible");
    if (!parsed.is_array())
        throw SelectionError("sélection : pas une liste");
    QList<SelectionEntry> entries;
    for (const SelectionJson &object : parsed)
        entries.append(entryOf(object));
    return entries;
}

SelectionMatch matchSelection(const QList<SelectionEntry> &entries, const PreparedEvidence &prepared,
                              const QList<EvidenceSource> &chosen)
{
    QList<qint64> ids = prepared.byId.keys();
    std::sort(ids.begin(), ids.end());
    QSet<qint64> used;
    SelectionMatch result;
    const auto messageOf = [&](qint64 id) -> const AiMessage & {
        const EvidenceRef r = prepared.byId.value(id);
        return chosen[r.source].messages[r.message];
    };
    for (const SelectionEntry &entry : entries) {
        const auto found = std::find_if(ids.cbegin(), ids.cend(), [&](qint64 id) {
            if (used.contains(id) || chosen[prepared.byId.value(id).source].cat != entry.cat)
                return false;
            const AiMessage &message = messageOf(id);
            const std::optional<QDateTime> when = evidenceDateTime(message.datetime);
            return when && sameMinute(*when, entry.at) &&
                   (entry.match.isEmpty() || foldEvidenceMatch(message.text).contains(entry.match));
        });
        if (found == ids.cend()) {
            result.unfound.append(entry);
            continue;
        }
        used.insert(*found);
        result.items.append({*found, entry.theme, entry.why, entry.keep ? 3 : 2, entry.keep});
    }
    std::stable_sort(result.items.begin(), result.items.end(),
                     [&](const EvidenceItem &a, const EvidenceItem &b) {
                         return messageOf(a.id).datetime < messageOf(b.id).datetime;
                     });
    return result;
}

QByteArray selectionResultJson(const SelectionMatch &match)
{
    SelectionJson unfound = SelectionJson::array();
    for (const SelectionEntry &entry : match.unfound)
        unfound.push_back(parseBoundedJson(entry.original));
    SelectionJson result = SelectionJson::object();
    result["trouves"] = match.items.size();
    result["introuvables"] = std::move(unfound);
    return QByteArray::fromStdString(result.dump(2, ' ', false, SelectionJson::error_handler_t::replace));
}

}  // namespace lumaret
