#pragma once

// The JSON side of the history entries, for the history file's reader and writer only.

#include "services/assistant/ai_history_entry.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace lumaret::history_json {

using Json = nlohmann::ordered_json;

Json toJson(const AiHistoryEntry &entry);
std::optional<AiHistoryEntry> fromJson(const Json &object);

// Compact UTF-8 text; a text that is not valid Unicode is written with replacement characters.
QByteArray dump(const Json &value);

}  // namespace lumaret::history_json
