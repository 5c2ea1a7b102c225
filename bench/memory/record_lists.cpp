/*
 * Builds bench bodies from a frame and one list member: FilledBody copies the frame's base, walks
 * the member's key path creating records and first list entries as needed, and puts a placeholder
 * string at the end of the path. It then serialises the document and replaces the placeholder with
 * a JSON array of repeated entries sized to the requested byte count.
 */
#include "bench/memory/record_lists.h"

#include <variant>

namespace recordlists {

std::string ListMember::Where() const {
  std::string where;
  for (const std::string& key : path) {
    where += (where.empty() ? "" : ".") + key;
  }
  return where;
}

namespace {
constexpr std::string_view kFill = "@fill@";
}  // namespace

std::string FilledBody(const Frame& frame, const ListMember& list, std::string_view entry,
                       size_t size) {
  json::Value doc = frame.base;
  json::Value* at = &doc;
  auto seed = [&](std::string_view key) {
    return frame.seed != nullptr ? frame.seed(key) : json::Value(json::Value::Object{});
  };
  for (size_t i = 0; i < list.path.size(); ++i) {
    if (!std::holds_alternative<json::Value::Object>(at->data)) {
      at->data = json::Value::Object{};
    }
    json::Value& member = std::get<json::Value::Object>(at->data)[list.path[i]];
    if (i + 1 == list.path.size()) {
      member = json::Value(std::string(kFill));
      break;
    }
    // A list on the way to the member is entered at its first entry; a record is entered.
    if (list.is_list[i]) {
      if (!std::holds_alternative<json::Value::Array>(member.data) ||
          std::get<json::Value::Array>(member.data).empty()) {
        member.data = json::Value::Array{seed(list.path[i])};
      }
      at = &std::get<json::Value::Array>(member.data).front();
    } else {
      if (member.is_null()) {
        member = seed(list.path[i]);
      }
      at = &member;
    }
  }
  if (frame.finish != nullptr) {
    frame.finish(doc);
  }
  const std::string text = json::Marshal(doc).text;
  const size_t hole = text.find("\"" + std::string(kFill) + "\"");
  // room is the bytes left for the array's entries once the text without the quoted placeholder
  // and the two brackets is counted; e.g. size 100 with 40 bytes of other text gives room 58.
  const size_t room = size - (text.size() - kFill.size() - 2) - 2;
  std::string filled = "[";
  while (filled.size() + entry.size() + 1 <= room + 1) {
    if (filled.size() > 1) {
      filled.push_back(',');
    }
    filled.append(entry);
  }
  filled.push_back(']');
  return text.substr(0, hole) + filled + text.substr(hole + kFill.size() + 2);
}

}  // namespace recordlists
