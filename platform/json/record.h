#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/dom.h"
#include "platform/json/writer.h"
#include "platform/text/ascii.h"

// How a record declares its JSON form, once:
//
//   struct Format {
//     int64_t W = 0;
//     int64_t H = 0;
//     json::Raw Ext;
//     static constexpr auto json_fields() {
//       return json::fields(json::field<&Format::W>("w"), json::field<&Format::H>("h"),
//                           json::field<&Format::Ext>("ext"));
//     }
//   };
//
// Members are written in declared order; a member is left out when empty unless declared with
// json::always. json::embed<&T::Part>() stands the members of an embedded record directly in this
// one; a member of the record itself shadows an embedded member with the same key. A record with
// `static void json_normalize(T&)` gets it applied after every decode and before every encode,
// and decodes into a fresh record that replaces the target only when the whole value decoded.

namespace json {

template <class T>
struct Codec;
struct Built;
template <class T>
void CountBuilt(const Doc& doc, const Node& n, Built& out);
class TypeErrors;
class Writer;

inline constexpr uint8_t always = 1;

template <auto Ptr>
struct FieldDecl {
  std::string_view key;
  uint8_t flags;
};

template <auto Ptr>
struct EmbedDecl {};

template <auto Ptr>
constexpr FieldDecl<Ptr> field(std::string_view key, uint8_t flags = 0) {
  return {key, flags};
}

template <auto Ptr>
constexpr EmbedDecl<Ptr> embed() {
  return {};
}

template <class... D>
constexpr auto fields(D... decls) {
  return std::tuple<D...>{decls...};
}

template <class T>
concept IsRecord = requires {
  T::json_fields();
};

template <class T>
concept HasNormalize = requires(T& t) {
  T::json_normalize(t);
};

template <class T>
constexpr std::string_view RecordName() {
  if constexpr (requires { T::json_name; }) {
    return T::json_name;
  } else {
    return "struct";
  }
}

namespace detail {

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Owner = C;
  using Type = M;
};

// A member reached from T directly (one pointer) or through an embedded record (two).
template <class T, auto... Path>
struct Access;
template <class T, auto P>
struct Access<T, P> {
  using Type = typename MemberOf<decltype(P)>::Type;
  static Type& Get(T& t) { return t.*P; }
  static const Type& Get(const T& t) { return t.*P; }
};
template <class T, auto E, auto P>
struct Access<T, E, P> {
  using Type = typename MemberOf<decltype(P)>::Type;
  static Type& Get(T& t) { return (t.*E).*P; }
  static const Type& Get(const T& t) { return (t.*E).*P; }
};

}  // namespace detail

template <class T>
struct Entry {
  std::string_view key;
  std::string key_text;  // the key as written before its value: quoted, escaped, with the colon
  bool always;
  int depth;  // 0 for the record's own members, 1 for embedded ones
  void (*read)(T&, const Node&, TypeErrors&);
  void (*write)(const T&, Writer&);
  bool (*empty)(const T&);
  void (*count_built)(const Doc&, const Node&, Built&);
};

template <class T>
struct Table {
  std::vector<Entry<T>> entries;

  // The member for a key: an exact match, failing that the first match ignoring ASCII case.
  const Entry<T>* Find(std::string_view key) const {
    for (const Entry<T>& e : entries) {
      if (e.key == key) {
        return &e;
      }
    }
    for (const Entry<T>& e : entries) {
      if (ascii::EqualFold(e.key, key)) {
        return &e;
      }
    }
    return nullptr;
  }
};

namespace detail {

template <class T, class A>
Entry<T> MakeEntry(std::string_view key, uint8_t flags, int depth) {
  using M = typename A::Type;
  return Entry<T>{
      key,
      Writer::KeyText(key),
      (flags & always) != 0,
      depth,
      [](T& t, const Node& n, TypeErrors& errors) { Codec<M>::Read(A::Get(t), n, errors); },
      [](const T& t, Writer& w) { Codec<M>::Write(A::Get(t), w); },
      [](const T& t) { return Codec<M>::Empty(A::Get(t)); },
      [](const Doc& doc, const Node& n, Built& out) { CountBuilt<M>(doc, n, out); },
  };
}

template <class T, auto E, auto P>
void AddEmbedded(std::vector<Entry<T>>& out, FieldDecl<P> d) {
  out.push_back(MakeEntry<T, Access<T, E, P>>(d.key, d.flags, 1));
}

template <class T, auto P>
void AddDecl(std::vector<Entry<T>>& out, FieldDecl<P> d) {
  out.push_back(MakeEntry<T, Access<T, P>>(d.key, d.flags, 0));
}

template <class T, auto E>
void AddDecl(std::vector<Entry<T>>& out, EmbedDecl<E>) {
  using Part = typename MemberOf<decltype(E)>::Type;
  std::apply([&](auto... d) { (AddEmbedded<T, E>(out, d), ...); }, Part::json_fields());
}

// Keeps, for each key, only the shallowest member; two members of equal depth cancel out.
template <class T>
std::vector<Entry<T>> ShallowestPerKey(const std::vector<Entry<T>>& all) {
  std::vector<Entry<T>> kept;
  for (const Entry<T>& e : all) {
    bool keep = true;
    for (const Entry<T>& other : all) {
      if (&other != &e && other.key == e.key && other.depth <= e.depth) {
        keep = false;
        break;
      }
    }
    if (keep) {
      kept.push_back(e);
    }
  }
  return kept;
}

template <class T>
Table<T> BuildTable() {
  std::vector<Entry<T>> all;
  std::apply([&](auto... d) { (AddDecl<T>(all, d), ...); }, T::json_fields());
  return Table<T>{ShallowestPerKey(all)};
}

}  // namespace detail

template <class T>
const Table<T>& TableOf() {
  static const Table<T> table = detail::BuildTable<T>();
  return table;
}

}  // namespace json
