#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/types.h"

namespace json {

// The deepest nesting of arrays and objects that Doc::Parse takes; deeper is the error "exceeded
// max depth". One value for the process, given at start-up before any document is read;
// kDefaultMaxDepth until then.
inline constexpr size_t kDefaultMaxDepth = 10000;
void SetMaxDepth(size_t depth);
size_t MaxDepth();

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

// One parsed value. Children form a singly linked list; members of an object carry their key.
struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  uint32_t key_off = 0, key_len = 0;    // object members only
  uint32_t text_off = 0, text_len = 0;  // decoded string, or a number's literal
  uint32_t raw_begin = 0, raw_end = 0;  // the value's exact bytes in the source
  uint32_t first_child = 0, next = 0;   // 0 means none (node 0 is always the root)
};

// A parsed document: a tree of nodes over the source bytes, strings decoded and made valid UTF-8.
class Doc {
 public:
  enum class Mode { WholeText, FirstValue };

  // Parses `src`; the view must outlive the Doc. WholeText refuses anything but whitespace after
  // the value; FirstValue ignores whatever follows the first complete value.
  static std::optional<Error> Parse(std::string_view src, Mode mode, Doc& out);

  const Node& root() const { return nodes_[0]; }
  const Node& node(uint32_t i) const { return nodes_[i]; }
  const Node* first_child(const Node& n) const {
    return n.first_child ? &nodes_[n.first_child] : nullptr;
  }
  const Node* next(const Node& n) const { return n.next ? &nodes_[n.next] : nullptr; }
  std::string_view key(const Node& n) const { return {buf_.data() + n.key_off, n.key_len}; }
  std::string_view text(const Node& n) const { return {buf_.data() + n.text_off, n.text_len}; }
  std::string_view raw(const Node& n) const {
    return src_.substr(n.raw_begin, n.raw_end - n.raw_begin);
  }
  // How many values the document holds, members and elements at every depth included.
  size_t values() const { return nodes_.size(); }
  // The deepest nesting of arrays and objects in the value: 0 for a scalar, 1 for "[]".
  size_t depth() const { return depth_; }

 private:
  friend class DocBuilder;
  std::string_view src_;
  std::vector<Node> nodes_;
  std::string buf_;
  size_t depth_ = 0;
};

}  // namespace json
