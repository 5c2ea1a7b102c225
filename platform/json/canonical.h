#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/codec.h"
#include "platform/json/dom.h"
#include "platform/json/type_errors.h"
#include "platform/json/writer.h"

namespace json {

// An untyped JSON value kept as the text the writer gives it once read untyped: object members in
// ascending key order (the last of duplicate keys), every number as a 64-bit float. The same
// text as writing a json::Value read from it, without building the value tree.
struct Canonical {
  std::string text;  // as FromJson or reading wrote it (written back verbatim); empty means null

  // Null when `json` is not exactly one JSON value; a number beyond the float range becomes null
  // and the rest is kept, as reading ignoring the error would leave it.
  static Canonical FromJson(std::string_view json);

  bool is_null() const { return text.empty() || text == "null"; }
};

namespace detail {
// Writes the canonical form of `n` without recursing per level; a number that does not fit a
// 64-bit float is written as null, and the first such number is returned.
const Node* WriteCanonical(const Doc& doc, const Node& n, Writer& w);
}  // namespace detail

template <>
struct Codec<Canonical> {
  static void Read(Canonical& v, const Node& n, TypeErrors& errors) {
    std::string text;
    Writer w(text);
    if (const Node* bad = detail::WriteCanonical(errors.doc(), n, w)) {
      errors.NumberError(*bad, "float64");  // the others are kept, as for an untyped value
    }
    v.text = std::move(text);
  }
  static void Write(const Canonical& v, Writer& w) {
    if (v.is_null()) {
      w.Null();
    } else {
      w.Verbatim(v.text);  // already compact and escaped by this writer
    }
  }
  static bool Empty(const Canonical& v) { return v.is_null(); }
};

}  // namespace json
