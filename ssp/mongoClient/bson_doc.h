#pragma once

#include <bson/bson.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/json/types.h"

// BSON documents as the event store writes and reads them.

namespace mongoClient {

// A failed MongoDB operation; `message` is what the callers print and log.
struct Error {
  std::string message;
};

// One BSON document, owned.
class Bson {
 public:
  Bson();  // an empty document
  // Takes ownership of `doc` (made with bson_new or bson_copy).
  static Bson Adopt(bson_t* doc);
  // A document, or an array as a document keyed "0", "1", ..., from (extended) JSON text;
  // integers stay integers, so a pipeline's {"$sum": 1} sums 32-bit ones.
  static std::variant<Bson, Error> FromJson(std::string_view text);

  Bson(Bson&& other) noexcept = default;
  Bson& operator=(Bson&& other) noexcept = default;
  Bson(const Bson& other);
  Bson& operator=(const Bson& other);

  // Each appends one member and gives the document back, so a pipeline or a query is written as
  // one expression; keys hold no NUL byte.
  Bson& AddText(std::string_view key, std::string_view value);
  Bson& AddInt32(std::string_view key, int32_t value);
  Bson& AddBool(std::string_view key, bool value);
  Bson& AddDoc(std::string_view key, const Bson& value);
  // The documents as a list in a document keyed "0", "1", ...: the form of a pipeline.
  static Bson List(const std::vector<Bson>& items);

  bson_t* get() { return doc_.get(); }
  const bson_t* get() const { return doc_.get(); }

 private:
  struct Free {
    void operator()(bson_t* doc) const;
  };
  explicit Bson(bson_t* doc) : doc_(doc) {}
  // Held by its struct's name: the typedef bson_t carries an alignment that a template argument
  // would drop (with a warning); the pointers are the same.
  std::unique_ptr<struct _bson_t, Free> doc_;
};

// The stored form of one buffered event: an object becomes a document whose numbers are all
// 64-bit floats. Anything else (null, a text, a list ...) has no document form: nullopt.
std::optional<Bson> ToDocument(const json::Value& value);

// Appends `value` as a 32-bit integer when it fits in 32 bits, as a 64-bit one otherwise.
bool AppendInteger(bson_t* doc, std::string_view key, int64_t value);

// One result document read by the aggregation rules: a member that is missing or null reads
// as zero or empty text, a text member only from a text, an integer member from any number
// (fraction dropped toward zero) or from true/false as 1/0, a float member from any number.
class Document {
 public:
  Document() = default;  // empty: every member reads as zero
  explicit Document(Bson doc) : doc_(std::move(doc)) {}

  int64_t Int(std::string_view key) const;
  double Float(std::string_view key) const;
  std::string Text(std::string_view key) const;
  // The embedded document under `key`; empty when there is none.
  Document Sub(std::string_view key) const;
  bool Has(std::string_view key) const;

  const Bson& bson() const { return doc_; }

 private:
  bool Find(std::string_view key, bson_iter_t& it) const;
  Bson doc_;
};

}  // namespace mongoClient
