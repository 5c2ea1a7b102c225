#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/dom.h"

namespace json {

// The type errors of one decoding pass over `doc`: the member path being read (for messages) and
// the first error. A value of the wrong kind is recorded and skipped, so the other members are
// still filled.
class TypeErrors {
 public:
  explicit TypeErrors(const Doc& doc) : doc_(doc) {}

  const Doc& doc() const { return doc_; }

  void Push(std::string_view key) { path_.push_back(key); }
  void Pop() { path_.pop_back(); }

  // `n` does not fit a member of type `type_name`.
  void TypeError(const Node& n, std::string_view type_name);
  // A number literal that does not fit (a fraction or exponent for an integer, out of range).
  void NumberError(const Node& n, std::string_view type_name);

  size_t error_count() const { return error_count_; }
  std::optional<Error> TakeError();

 private:
  void Record(std::string what, std::string_view type_name);

  const Doc& doc_;
  std::vector<std::string_view> path_;
  std::optional<Error> first_;
  size_t error_count_ = 0;
};

}  // namespace json
