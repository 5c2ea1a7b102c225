#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace json {

// A JSON array that remembers whether it was ever made: a list never made is written as null,
// a made but empty one as []. Peers see the difference, so decoding `[]` marks the list made.
template <class T>
class List : public std::vector<T> {
 public:
  List() = default;
  List(std::initializer_list<T> init) : std::vector<T>(init), made_(true) {}
  template <class It>
  List(It first, It last) : std::vector<T>(first, last), made_(true) {}

  bool is_nil() const { return this->empty() && !made_; }
  void make() { made_ = true; }
  void reset() {
    this->clear();
    made_ = false;
  }

 private:
  bool made_ = false;
};

// Any JSON value held as its exact text; empty when no text is held.
struct Raw {
  std::string text;

  bool empty() const { return text.empty(); }
  bool operator==(const Raw&) const = default;
};

// An untyped JSON value: numbers are 64-bit floats, objects keep one value per key (the last one
// read) and are written in ascending key order. Copying, comparing and destroying walk the tree
// with a heap stack, never recursing per level, so any depth a document may have is safe.
struct Value {
  using Array = std::vector<Value>;
  using Object = std::map<std::string, Value>;
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> data = nullptr;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data(b) {}
  Value(double d) : data(d) {}
  Value(std::string s) : data(std::move(s)) {}
  Value(const char* s) : data(std::string(s)) {}
  Value(Array a) : data(std::move(a)) {}
  Value(Object o) : data(std::move(o)) {}

  Value(const Value& other);
  Value(Value&& other) noexcept = default;
  Value& operator=(const Value& other);
  Value& operator=(Value&& other) noexcept;
  ~Value();

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
  bool operator==(const Value& other) const;
};

struct Error {
  std::string message;
};

}  // namespace json
