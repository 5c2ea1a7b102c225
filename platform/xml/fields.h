#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/json/types.h"

// How a record declares its XML form, once, beside its JSON form:
//
//   struct Tracking {
//     std::string Key;
//     std::string Value;
//     static constexpr auto xml_fields() {
//       using R = Tracking;
//       return xml::fields(xml::attr<&R::Key>("event", xml::omitempty),
//                          xml::chardata<&R::Value>());
//     }
//   };
//
// attr: an attribute of the record's own element (text). elem: a child element; "A>B" means B
// elements inside one A element. The member kind decides what a child element fills: a text
// takes the element's character data, a record is read in place (again for every occurrence),
// std::optional is made on first sight, json::List gains one entry per element. chardata: the
// record element's own character data. xmlname: the element's namespace and local name.
// Declarations are written in member order; attributes stand on the start tag.

namespace xml {

// A text member left out of the document when empty; without it the member is always written.
inline constexpr uint8_t omitempty = 1;
// A member that reading never fills.
inline constexpr uint8_t writeonly = 2;

enum class Form : uint8_t { Attr, Elem, CharData, XmlName };

template <Form F, auto Ptr>
struct Decl {
  std::string_view name;   // attribute or element name; the outer element of "A>B"
  std::string_view child;  // the inner element of "A>B", empty otherwise
  uint8_t flags = 0;
};

template <auto Ptr>
constexpr Decl<Form::Attr, Ptr> attr(std::string_view name, uint8_t flags = 0) {
  return {name, {}, flags};
}

template <auto Ptr>
constexpr Decl<Form::Elem, Ptr> elem(std::string_view path, uint8_t flags = 0) {
  const size_t cut = path.find('>');
  if (cut == std::string_view::npos) {
    return {path, {}, flags};
  }
  return {path.substr(0, cut), path.substr(cut + 1), flags};
}

template <auto Ptr>
constexpr Decl<Form::CharData, Ptr> chardata() {
  return {};
}

template <auto Ptr>
constexpr Decl<Form::XmlName, Ptr> xmlname() {
  return {};
}

template <class... D>
constexpr auto fields(D... decls) {
  return std::tuple<D...>{decls...};
}

template <class T>
concept IsXmlRecord = requires {
  T::xml_fields();
};

namespace detail {

template <class>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Type = M;
};
template <auto Ptr>
using MemberType = typename MemberOf<decltype(Ptr)>::Type;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<json::List<T>> : std::true_type {};

}  // namespace detail

}  // namespace xml
