#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace json {

// Appends JSON tokens to a text in the compact form peers expect: texts HTML-safe, invalid UTF-8
// as \ufffd, floats in their shortest round-trip form.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void Null() { out_.append("null"); }
  void Bool(bool b) { out_.append(b ? "true" : "false"); }
  void Int(int64_t v);
  void Uint(uint64_t v);
  void Double(double v);  // a non-finite value fails the whole encoding
  void String(std::string_view s);
  void Raw(std::string_view text);  // compacted, with the same HTML escapes as texts
  void Verbatim(std::string_view text) { out_.append(text); }  // text this writer produced
  void Key(std::string_view key) {
    String(key);
    out_.push_back(':');
  }
  // What Key writes for `key`, for keys known before any value is written.
  static std::string KeyText(std::string_view key) {
    std::string text;
    Writer(text).Key(key);
    return text;
  }
  void Char(char c) { out_.push_back(c); }

  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

 private:
  std::string& out_;
  std::string failure_;
};

// The shortest decimal that reads back as `v`, in plain form from 1e-6 up to 1e21 and in exponent
// form outside, the way JSON writers commonly print 64-bit floats.
void AppendJsonFloat(std::string& out, double v);

}  // namespace json
