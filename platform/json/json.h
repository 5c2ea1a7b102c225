#pragma once

// The one way the system reads and writes JSON: records declare their members once
// (platform/json/record.h) and these functions walk that declaration.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/codec.h"
#include "platform/json/dom.h"
#include "platform/json/type_errors.h"
#include "platform/json/types.h"
#include "platform/json/writer.h"

namespace json {

struct Encoded {
  std::string text;
  std::optional<Error> error;  // set when a number is not finite; `text` is then unusable
};

// Reads a parsed document into `out`. On a value of the wrong kind the other members are still
// filled and the first such error is returned.
template <class T>
std::optional<Error> Read(const Doc& doc, T& out) {
  TypeErrors errors(doc);
  Codec<T>::Read(out, doc.root(), errors);
  return errors.TakeError();
}

// Decodes `text`, which must hold exactly one JSON value, into `out`. On a value of the wrong
// kind the other members are still filled and the first such error is returned.
template <class T>
std::optional<Error> Unmarshal(std::string_view text, T& out) {
  Doc doc;
  if (auto err = Doc::Parse(text, Doc::Mode::WholeText, doc)) {
    return err;
  }
  return Read(doc, out);
}

// Like Unmarshal, but reads only the first JSON value of `text` and ignores what follows it,
// as a streaming decoder of a request body does. `depth`, when given, receives the deepest
// nesting of arrays and objects in that value (Doc::depth).
template <class T>
std::optional<Error> DecodeFirst(std::string_view text, T& out, size_t* depth = nullptr) {
  Doc doc;
  if (auto err = Doc::Parse(text, Doc::Mode::FirstValue, doc)) {
    return err;
  }
  if (depth != nullptr) {
    *depth = doc.depth();
  }
  return Read(doc, out);
}

// Records with defaults (json_normalize) get them filled in place while being written, so the
// record passed must not itself be a const object, nor be written by two threads at once.
template <class T>
Encoded Marshal(const T& value) {
  Encoded out;
  Writer writer(out.text);
  Codec<T>::Write(value, writer);
  if (writer.failed()) {
    out.error = Error{writer.failure()};
  }
  return out;
}

}  // namespace json
