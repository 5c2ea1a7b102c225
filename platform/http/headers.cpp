/*
 * Keeps header fields as an ordered list of pairs whose names are canonicalised when added, while
 * every lookup and removal matches names without regard to case; Set removes every match before
 * appending, so the new value goes to the end of the list.
 */
#include "platform/http/headers.h"

#include <algorithm>

#include "platform/text/ascii.h"

namespace http {

std::string CanonicalHeaderKey(std::string_view name) {
  std::string out(name);
  if (!std::all_of(out.begin(), out.end(), ascii::IsTokenChar)) {
    return out;
  }
  // The first byte and each one after a hyphen are upper-cased, the rest lower-cased:
  // "x-REQUEST-id" becomes "X-Request-Id".
  bool upper = true;
  for (char& c : out) {
    c = upper ? ascii::ToUpper(c) : ascii::ToLower(c);
    upper = c == '-';
  }
  return out;
}

std::string Headers::Get(std::string_view name) const {
  for (const Entry& entry : entries_) {
    if (ascii::EqualFold(entry.first, name)) {
      return entry.second;
    }
  }
  // An absent field and a field with an empty value give the same result; Has tells them apart.
  return "";
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& entry) { return ascii::EqualFold(entry.first, name); });
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const Entry& entry : entries_) {
    if (ascii::EqualFold(entry.first, name)) {
      out.push_back(entry.second);
    }
  }
  return out;
}

void Headers::Set(std::string_view name, std::string value) {
  Del(name);
  Add(name, std::move(value));
}

void Headers::Add(std::string_view name, std::string value) {
  entries_.emplace_back(CanonicalHeaderKey(name), std::move(value));
}

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& entry) { return ascii::EqualFold(entry.first, name); });
}

}  // namespace http
