#include "ssp/mongoClient/bson_doc.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace mongoClient {

namespace {

// Lengths are handed to libbson as int.
int Len(std::string_view s) { return static_cast<int>(s.size()); }

// Declared ahead because objects and arrays recurse through it.
bool AppendValue(bson_t* doc, std::string_view key, const json::Value& value);

bool AppendObject(bson_t* doc, const json::Value::Object& object) {
  for (const auto& [key, member] : object) {
    if (!AppendValue(doc, key, member)) {
      return false;
    }
  }
  return true;
}

bool AppendArray(bson_t* parent, std::string_view key, const json::Value::Array& array) {
  bson_t child;
  // A BSON array is a child document whose keys are the indices "0", "1" and so on.
  if (!bson_append_array_begin(parent, key.data(), Len(key), &child)) {
    return false;
  }
  bool ok = true;
  // Stops at the first failing element but still ends the child, so the parent is closed before
  // failure is reported.
  for (size_t i = 0; i < array.size() && ok; ++i) {
    const std::string index = std::to_string(i);
    ok = AppendValue(&child, index, array[i]);
  }
  return bson_append_array_end(parent, &child) && ok;
}

bool AppendValue(bson_t* doc, std::string_view key, const json::Value& value) {
  // BSON keys end at a NUL byte; such a key cannot be stored.
  if (key.find('\0') != std::string_view::npos) {
    return false;
  }
  // Every append passes Len(key) explicitly, so the view need not be NUL-terminated.
  const char* k = key.data();
  return std::visit(
      [&](const auto& v) -> bool {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) {
          return bson_append_null(doc, k, Len(key));
        } else if constexpr (std::is_same_v<V, bool>) {
          return bson_append_bool(doc, k, Len(key), v);
        } else if constexpr (std::is_same_v<V, double>) {
          return bson_append_double(doc, k, Len(key), v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          return bson_append_utf8(doc, k, Len(key), v.data(), Len(v));
        } else if constexpr (std::is_same_v<V, json::Value::Array>) {
          return AppendArray(doc, key, v);
        } else {
          bson_t child;
          if (!bson_append_document_begin(doc, k, Len(key), &child)) {
            return false;
          }
          const bool ok = AppendObject(&child, v);
          // The child is ended even when a member failed, and that failure is still returned.
          return bson_append_document_end(doc, &child) && ok;
        }
      },
      value.data);
}

// The number held at `it`, if it holds one.
std::optional<double> NumberAt(const bson_iter_t& it) {
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_DOUBLE:
      return bson_iter_double(&it);
    case BSON_TYPE_INT32:
      return bson_iter_int32(&it);
    case BSON_TYPE_INT64:
      return static_cast<double>(bson_iter_int64(&it));
    // Decimal128 goes through its string form and strtod, so it is rounded to the nearest double.
    case BSON_TYPE_DECIMAL128: {
      bson_decimal128_t dec;
      if (!bson_iter_decimal128(&it, &dec)) {
        return std::nullopt;
      }
      char text[BSON_DECIMAL128_STRING];
      bson_decimal128_to_string(&dec, text);
      return std::strtod(text, nullptr);
    }
    default:
      return std::nullopt;
  }
}

// Saturates instead of casting out of range: NaN gives 0, values at or above 2^63 give INT64_MAX
// and values below -2^63 give INT64_MIN; 1e19 gives 9223372036854775807 and -2.7 gives -2.
int64_t Truncate(double d) {
  if (std::isnan(d)) {
    return 0;
  }
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (d >= kLimit) {
    return std::numeric_limits<int64_t>::max();
  }
  if (d < -kLimit) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(d);  // toward zero
}

}  // namespace

Bson::Bson() : doc_(bson_new()) {}

// Takes ownership of doc; it is destroyed with the returned Bson.
Bson Bson::Adopt(bson_t* doc) { return Bson(doc); }

std::variant<Bson, Error> Bson::FromJson(std::string_view text) {
  bson_error_t err;
  bson_t* doc = bson_new_from_json(reinterpret_cast<const uint8_t*>(text.data()),
                                   static_cast<ssize_t>(text.size()), &err);
  if (doc == nullptr) {
    // On failure bson_new_from_json fills err, whose message becomes the Error.
    return Error{err.message};
  }
  return Bson(doc);
}

void Bson::Free::operator()(bson_t* doc) const { bson_destroy(doc); }

// A Bson without a document copies as one without a document instead of passing null to bson_copy.
Bson::Bson(const Bson& other) : doc_(other.doc_ ? bson_copy(other.doc_.get()) : nullptr) {}

Bson& Bson::operator=(const Bson& other) {
  if (this != &other) {
    *this = Bson(other);
  }
  return *this;
}

Bson& Bson::AddText(std::string_view key, std::string_view value) {
  // The append result is not checked, so calls chain whatever it was.
  bson_append_utf8(doc_.get(), key.data(), Len(key), value.data(), Len(value));
  return *this;
}

Bson& Bson::AddInt32(std::string_view key, int32_t value) {
  bson_append_int32(doc_.get(), key.data(), Len(key), value);
  return *this;
}

Bson& Bson::AddBool(std::string_view key, bool value) {
  bson_append_bool(doc_.get(), key.data(), Len(key), value);
  return *this;
}

Bson& Bson::AddDoc(std::string_view key, const Bson& value) {
  bson_append_document(doc_.get(), key.data(), Len(key), value.get());
  return *this;
}

// Builds an array-shaped document keyed "0", "1" and so on, with each item embedded as a
// sub-document.
Bson Bson::List(const std::vector<Bson>& items) {
  Bson list;
  for (size_t i = 0; i < items.size(); ++i) {
    list.AddDoc(std::to_string(i), items[i]);
  }
  return list;
}

std::optional<Bson> ToDocument(const json::Value& value) {
  // Only a JSON object can become a document; any other top-level value gives nullopt.
  const auto* object = std::get_if<json::Value::Object>(&value.data);
  if (object == nullptr) {
    return std::nullopt;
  }
  Bson doc;
  if (!AppendObject(doc.get(), *object)) {
    return std::nullopt;
  }
  return doc;
}

bool AppendInteger(bson_t* doc, std::string_view key, int64_t value) {
  // Values that fit use int32; 5 is stored as int32 and 3000000000 as int64.
  if (value >= std::numeric_limits<int32_t>::min() &&
      value <= std::numeric_limits<int32_t>::max()) {
    return bson_append_int32(doc, key.data(), Len(key), static_cast<int32_t>(value));
  }
  return bson_append_int64(doc, key.data(), Len(key), value);
}

bool Document::Find(std::string_view key, bson_iter_t& it) const {
  const bson_t* doc = doc_.get();
  // A Document without a bson_t finds nothing, so each getter on it returns its default.
  return doc != nullptr && bson_iter_init_find_w_len(&it, doc, key.data(), Len(key));
}

bool Document::Has(std::string_view key) const {
  bson_iter_t it;
  // A key present with a null value counts as absent.
  return Find(key, it) && bson_iter_type(&it) != BSON_TYPE_NULL;
}

int64_t Document::Int(std::string_view key) const {
  bson_iter_t it;
  if (!Find(key, it)) {
    return 0;
  }
  // Exact integer types and bools are read directly; other types go through NumberAt and Truncate,
  // so a double 2.9 gives 2 and a non-numeric value gives 0.
  switch (bson_iter_type(&it)) {
    case BSON_TYPE_INT32:
      return bson_iter_int32(&it);
    case BSON_TYPE_INT64:
      return bson_iter_int64(&it);
    case BSON_TYPE_BOOL:
      return bson_iter_bool(&it) ? 1 : 0;
    default:
      return Truncate(NumberAt(it).value_or(0));
  }
}

double Document::Float(std::string_view key) const {
  bson_iter_t it;
  // A missing or non-numeric field reads as 0.
  return Find(key, it) ? NumberAt(it).value_or(0) : 0;
}

std::string Document::Text(std::string_view key) const {
  bson_iter_t it;
  // Only a UTF-8 string is returned; a number under the key gives an empty string.
  if (!Find(key, it) || bson_iter_type(&it) != BSON_TYPE_UTF8) {
    return {};
  }
  uint32_t length = 0;
  const char* text = bson_iter_utf8(&it, &length);
  return std::string(text, length);
}

Document Document::Sub(std::string_view key) const {
  bson_iter_t it;
  if (!Find(key, it) || bson_iter_type(&it) != BSON_TYPE_DOCUMENT) {
    return Document();
  }
  uint32_t length = 0;
  const uint8_t* data = nullptr;
  bson_iter_document(&it, &length, &data);
  // The embedded bytes are copied into a new bson_t, so the result does not depend on this
  // Document's storage; if the copy fails the result is an empty Document.
  bson_t* copy = bson_new_from_data(data, length);
  return copy ? Document(Bson::Adopt(copy)) : Document();
}

}  // namespace mongoClient
