/*
 * Turns dossier rows into an indented JSON array, building an insertion-ordered object per row, so
 * the order of the assignments is the order of the keys in the file.
 */
#include "services/evidence/evidence_list.h"

#include "services/base/text_utils.h"

#include <nlohmann/json.hpp>

namespace lumaret {

namespace {

// Texts from the backup go into the file as the screen shows them.
std::string shown(const QString &text)
{
    return withoutBidiControls(text).toStdString();
}

}  // namespace

QByteArray evidenceListJson(const QList<EvidenceListRow> &rows)
{
    using ListJson = nlohmann::ordered_json;
    ListJson list = ListJson::array();
    for (const EvidenceListRow &row : rows) {
        ListJson object = ListJson::object();
        object["keep"] = row.keep;
        object["force"] = row.force;
        // A missing date is written as null, so the key is present in each object.
        object["date"] = row.date ? ListJson(row.date->toStdString()) : ListJson(nullptr);
        object["source"] = shown(row.source);
        object["conversation"] = shown(row.conversation);
        object["author"] = shown(row.author);
        object["text"] = shown(row.text);
        object["theme"] = shown(row.theme);
        object["why"] = shown(row.why);
        list.push_back(std::move(object));
    }
    // With the replace handler, invalid UTF-8 becomes U+FFFD where dump() would otherwise throw;
    // false keeps accented letters unescaped.
    return QByteArray::fromStdString(list.dump(2, ' ', false, ListJson::error_handler_t::replace));
}

}  // namespace lumaret
