#include "services/evidence/evidence_list.h"

#include <nlohmann/json.hpp>

namespace lumaret {

QByteArray evidenceListJson(const QList<EvidenceListRow> &rows)
{
    using ListJson = nlohmann::ordered_json;
    ListJson list = ListJson::array();
    for (const EvidenceListRow &row : rows) {
        ListJson object = ListJson::object();
        object["keep"] = row.keep;
        object["force"] = row.force;
        object["date"] = row.date ? ListJson(row.date->toStdString()) : ListJson(nullptr);
        object["source"] = row.source.toStdString();
        object["conversation"] = row.conversation.toStdString();
        object["author"] = row.author.toStdString();
        object["text"] = row.text.toStdString();
        object["theme"] = row.theme.toStdString();
        object["why"] = row.why.toStdString();
        list.push_back(std::move(object));
    }
    return QByteArray::fromStdString(list.dump(2, ' ', false, ListJson::error_handler_t::replace));
}

}  // namespace lumaret
