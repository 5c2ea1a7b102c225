/*
 * Turns wrong-kind values met while decoding into one message. Every call is counted, but only the
 * first is worded, and it is kept until TakeError hands it over and clears it. TypeError names the
 * node's kind, NumberError quotes the literal's text, and both go through Record, which adds the
 * member path kept by Push and Pop.
 */
#include "platform/json/type_errors.h"

namespace json {

namespace {
const char* KindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Number:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  // Reached only when `k` holds none of the listed enumerators.
  return "value";
}
}  // namespace

void TypeErrors::TypeError(const Node& n, std::string_view type_name) {
  Record(KindName(n.kind), type_name);
}

void TypeErrors::NumberError(const Node& n, std::string_view type_name) {
  Record(std::string("number ") + std::string(doc_.text(n)), type_name);
}

void TypeErrors::Record(std::string what, std::string_view type_name) {
  ++error_count_;
  if (first_) {
    return;
  }
  // With path {a, b}, number text 1.5 and type int this reads: json: cannot unmarshal number 1.5
  // into Go struct field a.b of type int.
  std::string msg = "json: cannot unmarshal " + what + " into Go ";
  if (path_.empty()) {
    msg += "value";
  } else {
    msg += "struct field ";
    for (size_t i = 0; i < path_.size(); ++i) {
      if (i > 0) {
        msg += '.';
      }
      msg += path_[i];
    }
  }
  msg += " of type ";
  msg += type_name;
  first_ = Error{std::move(msg)};
}

std::optional<Error> TypeErrors::TakeError() {
  auto e = std::move(first_);
  first_.reset();
  return e;
}

}  // namespace json
