#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// "content-type" -> "Content-Type"; a name with a byte that is not a token character is kept.
std::string CanonicalHeaderKey(std::string_view name);

// HTTP header fields: names compared without regard to case and stored in canonical form,
// entries kept in the order they were added.
class Headers {
 public:
  using Entry = std::pair<std::string, std::string>;

  // The first value of `name`, or empty text.
  std::string Get(std::string_view name) const;
  bool Has(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  // Replaces every value of `name`.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace http
