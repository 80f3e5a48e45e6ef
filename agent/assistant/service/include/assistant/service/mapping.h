#pragma once
// The chat items as the app sees them: each engine item cut to size, dated
// once, and written as a JSON object tagged by "kind".

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/chat/model.h"
#include "assistant/transcripts/item.h"
#include "base/json.h"
#include "base/time.h"

namespace lumvane::assistant::service {

using lumvane::base::json;

namespace chat {

// One item: its id, its time as written, and the keys of its kind ("kind"
// included). Two items are equal when all three are.
struct ChatItem {
    std::string id;
    std::string at;
    json content;

    bool operator==(const ChatItem&) const = default;
};

// The first-seen time of each item of one open chat.
struct Dates {
    std::mutex mutex;
    std::map<std::string, lumvane::base::UtcTime> map;
};

}  // namespace chat

namespace mapping {

// The first `n` characters when the text has more, else the whole text.
std::string clip(std::string_view text, size_t n);

// One engine item as the app sees it, with its time already written.
chat::ChatItem map_to(const lumvane::assistant::transcripts::item::ChatItem& item, std::string at);

// Every item of the chat in display order, each with the time its transcript
// records, else the first time this open chat saw it.
std::vector<chat::ChatItem> items(const lumvane::assistant::chat::model::ChatModel& model,
                                  chat::Dates& dates);

json to_json(const chat::ChatItem& item);

// A user item whose text ends in the attachment list of a sent message gets
// the text before it and the paths as "attachments".
void split_attachments(json& item);

// The attachments of a user item: the engine's record of the message, else
// split out of its text.
void with_attachments(json& item,
                      const std::map<std::string, std::vector<std::filesystem::path>>& by_item);

}  // namespace mapping
}  // namespace lumvane::assistant::service
