#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json/record.h"
#include "platform/json/type_errors.h"
#include "platform/json/types.h"
#include "platform/json/writer.h"

namespace json {

// How one C++ type is read from and written to JSON. The primary template covers the value
// kinds of the records (texts, integers, floats, lists, optionals, maps, raw JSON, untyped
// values and declared records); a type with rules of its own specialises it.
template <class T>
struct Codec;

namespace detail {

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<List<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct Unoptional {
  using Type = T;
};
template <class T>
struct Unoptional<std::optional<T>> {
  using Type = T;
};
template <class T>
struct IsStringMap : std::false_type {};
template <class T>
struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class T>
constexpr bool kIsInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <class T>
std::string_view IntegerTypeName() {
  if constexpr (std::is_same_v<T, int8_t>) {
    return "int8";
  } else if constexpr (std::is_same_v<T, int16_t>) {
    return "int16";
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return "int32";
  } else if constexpr (std::is_same_v<T, uint8_t>) {
    return "uint8";
  } else if constexpr (std::is_unsigned_v<T>) {
    return "uint64";
  } else {
    return "int64";
  }
}

template <class T>
void ReadInteger(T& out, const Node& n, TypeErrors& errors) {
  if (n.kind == Kind::Null) {
    return;
  }
  if (n.kind != Kind::Number) {
    errors.TypeError(n, IntegerTypeName<T>());
    return;
  }
  const std::string_view lit = errors.doc().text(n);
  if (lit.find_first_of(".eE") != std::string_view::npos) {
    errors.NumberError(n, IntegerTypeName<T>());
    return;
  }
  using Wide = std::conditional_t<std::is_unsigned_v<T>, uint64_t, int64_t>;
  Wide wide = 0;
  auto res = std::from_chars(lit.data(), lit.data() + lit.size(), wide);
  if (res.ec != std::errc() || res.ptr != lit.data() + lit.size() ||
      wide < static_cast<Wide>(std::numeric_limits<T>::min()) ||
      wide > static_cast<Wide>(std::numeric_limits<T>::max())) {
    errors.NumberError(n, IntegerTypeName<T>());
    return;
  }
  out = static_cast<T>(wide);
}

// A float literal as a correctly rounded double; an underflow gives 0 or a subnormal, an overflow
// is an error.
std::optional<double> ParseFloat(std::string_view lit);

void ReadDouble(double& out, const Node& n, TypeErrors& errors);
void ReadString(std::string& out, const Node& n, TypeErrors& errors);
void ReadValue(Value& out, const Node& n, TypeErrors& errors);
void WriteValue(const Value& v, Writer& w);

// Heap bytes of the untyped value that ReadValue builds from `n`.
uint64_t ValueFootprint(const Doc& doc, const Node& n);

// The most bytes a std::string keeps in itself, without a block of its own: the library's, not
// the size of the string object (15 in libstdc++, whose strings take 32 bytes). Not constexpr:
// clang reads the library's empty string as no constant.
inline const size_t kInlineTextCapacity = std::string().capacity();

// Heap bytes of a text of `size` bytes as the reader builds it (AssignText): none while it fits
// in the string itself, otherwise its block, the text and its terminator.
inline uint64_t TextFootprint(size_t size) {
  return size <= kInlineTextCapacity ? 0 : size + 1;
}

// Sets `out` to `text`, in a block of the text's size when it needs a new one: assigning into a
// smaller string would grow it by the library's own steps (libstdc++ doubles its inline
// capacity), which TextFootprint does not count.
inline void AssignText(std::string& out, std::string_view text) {
  if (text.size() <= out.capacity()) {
    out.assign(text);
  } else {
    out = std::string(text);
  }
}

// The capacity a vector reaches when `count` elements are added one at a time: it doubles.
inline uint64_t GrownCapacity(uint64_t count) { return count == 0 ? 0 : std::bit_ceil(count); }

template <class T>
void ReadRecordMembers(T& rec, const Node& n, TypeErrors& errors) {
  const Table<T>& table = TableOf<T>();
  const Doc& doc = errors.doc();
  for (const Node* m = doc.first_child(n); m != nullptr; m = doc.next(*m)) {
    const Entry<T>* e = table.Find(doc.key(*m));
    if (e == nullptr) {
      continue;
    }
    errors.Push(e->key);
    e->read(rec, *m, errors);
    errors.Pop();
  }
}

template <class T>
void ReadRecord(T& rec, const Node& n, TypeErrors& errors) {
  if constexpr (HasNormalize<T>) {
    // Records with defaults decode into a fresh record, which replaces the target only when the
    // whole value decoded; the defaults are then filled in.
    if (n.kind != Kind::Null && n.kind != Kind::Object) {
      errors.TypeError(n, RecordName<T>());
      return;
    }
    T fresh{};
    const size_t before = errors.error_count();
    ReadRecordMembers(fresh, n, errors);
    if (errors.error_count() != before) {
      return;
    }
    T::json_normalize(fresh);
    rec = std::move(fresh);
  } else {
    if (n.kind == Kind::Null) {
      return;
    }
    if (n.kind != Kind::Object) {
      errors.TypeError(n, RecordName<T>());
      return;
    }
    ReadRecordMembers(rec, n, errors);
  }
}

template <class T>
void WriteRecord(const T& rec, Writer& w) {
  if constexpr (HasNormalize<T>) {
    // Encoding fills the defaults into the record itself, so the record and what was sent agree.
    T::json_normalize(const_cast<T&>(rec));
  }
  w.Char('{');
  bool first = true;
  for (const Entry<T>& e : TableOf<T>().entries) {
    if (!e.always && e.empty(rec)) {
      continue;
    }
    if (!first) {
      w.Char(',');
    }
    first = false;
    w.Verbatim(e.key_text);
    e.write(rec, w);
  }
  w.Char('}');
}

}  // namespace detail

template <class T>
struct Codec {
  static void Read(T& v, const Node& n, TypeErrors& errors) {
    if constexpr (std::is_same_v<T, bool>) {
      if (n.kind == Kind::Bool) {
        v = n.boolean;
      } else if (n.kind != Kind::Null) {
        errors.TypeError(n, "bool");
      }
    } else if constexpr (detail::kIsInteger<T>) {
      detail::ReadInteger(v, n, errors);
    } else if constexpr (std::is_same_v<T, double>) {
      detail::ReadDouble(v, n, errors);
    } else if constexpr (std::is_same_v<T, std::string>) {
      detail::ReadString(v, n, errors);
    } else if constexpr (std::is_same_v<T, Raw>) {
      detail::AssignText(v.text, errors.doc().raw(n));
    } else if constexpr (std::is_same_v<T, Value>) {
      detail::ReadValue(v, n, errors);
    } else if constexpr (detail::IsOptional<T>::value) {
      if (n.kind == Kind::Null) {
        v.reset();
        return;
      }
      if (!v) {
        v.emplace();
      }
      Codec<typename T::value_type>::Read(*v, n, errors);
    } else if constexpr (detail::IsList<T>::value) {
      if (n.kind == Kind::Null) {
        v.reset();
        return;
      }
      if (n.kind != Kind::Array) {
        errors.TypeError(n, "slice");
        return;
      }
      v.clear();
      v.make();
      const Doc& doc = errors.doc();
      for (const Node* e = doc.first_child(n); e != nullptr; e = doc.next(*e)) {
        v.emplace_back();
        Codec<typename T::value_type>::Read(v.back(), *e, errors);
      }
    } else if constexpr (detail::IsStringMap<T>::value) {
      if (n.kind == Kind::Null) {
        v.clear();
        return;
      }
      if (n.kind != Kind::Object) {
        errors.TypeError(n, "map");
        return;
      }
      const Doc& doc = errors.doc();
      for (const Node* m = doc.first_child(n); m != nullptr; m = doc.next(*m)) {
        typename T::mapped_type elem{};
        Codec<typename T::mapped_type>::Read(elem, *m, errors);
        v.insert_or_assign(std::string(doc.key(*m)), std::move(elem));
      }
    } else {
      static_assert(IsRecord<T>,
                    "type has no JSON form: declare json_fields() or specialise Codec");
      detail::ReadRecord(v, n, errors);
    }
  }

  static void Write(const T& v, Writer& w) {
    if constexpr (std::is_same_v<T, bool>) {
      w.Bool(v);
    } else if constexpr (detail::kIsInteger<T>) {
      if constexpr (std::is_unsigned_v<T>) {
        w.Uint(v);
      } else {
        w.Int(v);
      }
    } else if constexpr (std::is_same_v<T, double>) {
      w.Double(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
      w.String(v);
    } else if constexpr (std::is_same_v<T, Raw>) {
      if (v.text.empty()) {
        w.Null();
      } else {
        w.Raw(v.text);
      }
    } else if constexpr (std::is_same_v<T, Value>) {
      detail::WriteValue(v, w);
    } else if constexpr (detail::IsOptional<T>::value) {
      if (v) {
        Codec<typename T::value_type>::Write(*v, w);
      } else {
        w.Null();
      }
    } else if constexpr (detail::IsList<T>::value) {
      if (v.is_nil()) {
        w.Null();
        return;
      }
      w.Char('[');
      for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
          w.Char(',');
        }
        Codec<typename T::value_type>::Write(v[i], w);
      }
      w.Char(']');
    } else if constexpr (detail::IsStringMap<T>::value) {
      w.Char('{');
      bool first = true;
      for (const auto& [key, elem] : v) {  // std::map order is ascending byte order
        if (!first) {
          w.Char(',');
        }
        first = false;
        w.Key(key);
        Codec<typename T::mapped_type>::Write(elem, w);
      }
      w.Char('}');
    } else {
      static_assert(IsRecord<T>,
                    "type has no JSON form: declare json_fields() or specialise Codec");
      detail::WriteRecord(v, w);
    }
  }

  // Whether a member left out when empty is left out.
  static bool Empty(const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      return !v;
    } else if constexpr (std::is_arithmetic_v<T>) {
      return v == 0;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, Raw>) {
      return v.empty();
    } else if constexpr (std::is_same_v<T, Value>) {
      return v.is_null();
    } else if constexpr (detail::IsOptional<T>::value) {
      return !v.has_value();
    } else if constexpr (detail::IsList<T>::value || detail::IsStringMap<T>::value) {
      return v.empty();
    } else {
      return false;  // a record member is always written
    }
  }
};

// What reading a document into a T builds: the heap bytes beyond the T itself, and how many
// records (the T included when it is one).
struct Built {
  uint64_t bytes = 0;
  uint64_t records = 0;
};

// Adds to `out` what reading `n` into a T builds, walking the records' declarations as
// Codec<T>::Read does, without building anything: what a document will cost before it is
// decoded. An upper bound where reading reuses memory (a key given twice counts twice); a type
// with rules of its own counts as a copy of its text.
template <class T>
void CountBuilt(const Doc& doc, const Node& n, Built& out) {
  if (n.kind == Kind::Null) {
    return;
  }
  if constexpr (std::is_arithmetic_v<T>) {
    return;
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.bytes += n.kind == Kind::String ? detail::TextFootprint(n.text_len) : 0;
  } else if constexpr (std::is_same_v<T, Raw>) {
    out.bytes += detail::TextFootprint(n.raw_end - n.raw_begin);
  } else if constexpr (std::is_same_v<T, Value>) {
    out.bytes += detail::ValueFootprint(doc, n);
  } else if constexpr (detail::IsOptional<T>::value) {
    CountBuilt<typename T::value_type>(doc, n, out);
  } else if constexpr (detail::IsList<T>::value) {
    if (n.kind != Kind::Array) {
      return;
    }
    using E = typename T::value_type;
    using Plain = typename detail::Unoptional<E>::Type;
    uint64_t count = 0;
    for (const Node* e = doc.first_child(n); e != nullptr; e = doc.next(*e)) {
      ++count;
      if constexpr (IsRecord<Plain>) {
        // A null entry is still a record here, or one that a copy of the list fills in.
        out.records += e->kind == Kind::Null ? 1 : 0;
      }
      CountBuilt<E>(doc, *e, out);
    }
    out.bytes += detail::GrownCapacity(count) * sizeof(E);
  } else if constexpr (detail::IsStringMap<T>::value) {
    if (n.kind != Kind::Object) {
      return;
    }
    using M = typename T::mapped_type;
    constexpr uint64_t kMapNode = 4 * sizeof(void*) + sizeof(typename T::value_type);
    for (const Node* m = doc.first_child(n); m != nullptr; m = doc.next(*m)) {
      out.bytes += kMapNode + detail::TextFootprint(m->key_len);
      CountBuilt<M>(doc, *m, out);
    }
  } else if constexpr (IsRecord<T>) {
    if (n.kind != Kind::Object) {
      return;
    }
    ++out.records;
    const Table<T>& table = TableOf<T>();
    for (const Node* m = doc.first_child(n); m != nullptr; m = doc.next(*m)) {
      if (const Entry<T>* e = table.Find(doc.key(*m))) {
        e->count_built(doc, *m, out);
      }
    }
  } else {
    out.bytes += detail::TextFootprint(n.raw_end - n.raw_begin);
  }
}

// What reading the whole document into a T builds, the T itself included.
template <class T>
Built WhatReadBuilds(const Doc& doc) {
  Built out;
  out.bytes = sizeof(T);
  CountBuilt<T>(doc, doc.root(), out);
  return out;
}

}  // namespace json
