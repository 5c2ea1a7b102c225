#pragma once

#include <cstdint>

#include "platform/json/codec.h"

namespace openrtb {

// An integer that peers send either as a number or as a quoted number; always sent as a number.
struct NumberOrString {
  int64_t Value = 0;

  constexpr NumberOrString() = default;
  constexpr NumberOrString(int64_t v) : Value(v) {}  // NOLINT: used like the integer it holds
  constexpr operator int64_t() const { return Value; }
};

}  // namespace openrtb

namespace json {

template <>
struct Codec<openrtb::NumberOrString> {
  // A quoted value longer than its two quotes is read by its inner bytes; null reads as 0; a
  // failure leaves the value as it was.
  static void Read(openrtb::NumberOrString& v, const Node& n, TypeErrors& errors);
  static void Write(const openrtb::NumberOrString& v, Writer& w) { w.Int(v.Value); }
  static bool Empty(const openrtb::NumberOrString& v) { return v.Value == 0; }
};

}  // namespace json
