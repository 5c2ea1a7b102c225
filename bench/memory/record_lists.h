#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json/json.h"

// The list members of a record, found from its declarations (json_fields) at every depth, so
// that a list declared later is covered as it is.
namespace recordlists {

// One list member: the keys from the top record down to it ("imp", "native", ...; a list on the
// way is entered at its first entry) and the cheapest entries its element type reads.
struct ListMember {
  std::vector<std::string> path;
  std::vector<bool> is_list;  // per key of the path: whether it is a list
  std::vector<std::string> entries;

  std::string Where() const;  // "imp.native.request.assets"
};

namespace detail {

struct Path {
  std::vector<std::string> keys;
  std::vector<bool> is_list;
};

template <class T>
struct Unwrap {
  using Type = T;
};
template <class T>
struct Unwrap<std::optional<T>> {
  using Type = typename Unwrap<T>::Type;
};

template <class T>
struct ListOf : std::false_type {};
template <class T>
struct ListOf<json::List<T>> : std::true_type {
  using Element = T;
};

template <class E>
std::vector<std::string> CheapestEntries() {
  using Plain = typename Unwrap<E>::Type;
  if constexpr (json::IsRecord<Plain>) {
    return {"null", "{}"};
  } else if constexpr (std::is_same_v<Plain, std::string>) {
    return {"null", "\"\""};
  } else if constexpr (std::is_arithmetic_v<Plain>) {
    return {"null", "0"};
  } else {
    return {"null", "0", "{}"};  // raw or untyped JSON, or a type with rules of its own
  }
}

template <class T>
void FindLists(Path& path, std::vector<ListMember>& out);

template <class M>
void FindInMember(std::string_view key, Path& path, std::vector<ListMember>& out) {
  using Plain = typename Unwrap<M>::Type;
  path.keys.emplace_back(key);
  path.is_list.push_back(ListOf<Plain>::value);
  if constexpr (ListOf<Plain>::value) {
    using E = typename ListOf<Plain>::Element;
    out.push_back(ListMember{path.keys, path.is_list, CheapestEntries<E>()});
    if constexpr (json::IsRecord<typename Unwrap<E>::Type>) {
      FindLists<typename Unwrap<E>::Type>(path, out);
    }
  } else if constexpr (json::IsRecord<Plain>) {
    FindLists<Plain>(path, out);
  }
  path.keys.pop_back();
  path.is_list.pop_back();
}

template <auto P>
void FindInDecl(json::FieldDecl<P> decl, Path& path, std::vector<ListMember>& out) {
  FindInMember<typename json::detail::MemberOf<decltype(P)>::Type>(decl.key, path, out);
}

template <auto E>
void FindInDecl(json::EmbedDecl<E>, Path& path, std::vector<ListMember>& out) {
  FindLists<typename json::detail::MemberOf<decltype(E)>::Type>(path, out);
}

template <class T>
void FindLists(Path& path, std::vector<ListMember>& out) {
  if (path.keys.size() > 12) {
    return;  // a record that holds itself: deep enough
  }
  std::apply([&](auto... decl) { (FindInDecl(decl, path, out), ...); }, T::json_fields());
}

}  // namespace detail

// Every list member of T at any depth, once per path (a member of an embedded record that the
// record's own member of that key shadows is left out).
template <class T>
std::vector<ListMember> ListsOf() {
  std::vector<ListMember> found;
  detail::Path path;
  detail::FindLists<T>(path, found);
  std::vector<ListMember> lists;
  std::vector<std::string> seen;
  for (ListMember& list : found) {
    const std::string where = list.Where();
    bool shadowed = false;
    for (const std::string& s : seen) {
      shadowed = shadowed || s == where;
    }
    if (!shadowed) {
      seen.push_back(where);
      lists.push_back(std::move(list));
    }
  }
  return lists;
}

// How a document is grown to a list member: the record a member on the way starts as (its
// required members), and what the document needs once the path is in place.
struct Frame {
  json::Value base;
  json::Value (*seed)(std::string_view key) = nullptr;  // null: an empty record
  void (*finish)(json::Value& doc) = nullptr;           // null: nothing
};

// The frame's base with the list at `list.path` holding `entry` as many times as `size` bytes
// hold.
std::string FilledBody(const Frame& frame, const ListMember& list, std::string_view entry,
                       size_t size);

}  // namespace recordlists
