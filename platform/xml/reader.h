#pragma once

#include <string>
#include <tuple>

#include "platform/xml/element_tree.h"
#include "platform/xml/fields.h"

// Fills a declared record from an element tree. Elements and attributes are matched to members
// by local name, letter case counting; what matches no member is passed over with everything
// inside it. A single member met more than once is read again into the same place, so a text
// ends with the last occurrence, a record's attributes keep the last value given and its lists
// collect the entries of every occurrence.

namespace xml {

template <class T>
void ReadRecord(T& rec, const Element& e);

namespace detail {

template <class M>
void ReadChild(M& member, const Element& e) {
  if constexpr (std::is_same_v<M, std::string>) {
    member = e.text;
  } else if constexpr (IsOptional<M>::value) {
    if (!member) {
      member.emplace();
    }
    ReadRecord(*member, e);
  } else if constexpr (IsList<M>::value) {
    ReadRecord(member.emplace_back(), e);
  } else {
    static_assert(IsXmlRecord<M>, "member has no XML form");
    ReadRecord(member, e);
  }
}

template <class T, Form F, auto Ptr>
void ReadDecl(T& rec, const Decl<F, Ptr>& d, const Element& e) {
  if (d.flags & writeonly) {
    return;
  }
  auto& member = rec.*Ptr;
  if constexpr (F == Form::Attr) {
    for (const auto& [name, value] : e.attrs) {
      if (name == d.name) {
        member = value;
      }
    }
  } else if constexpr (F == Form::CharData) {
    member = e.text;
  } else if constexpr (F == Form::XmlName) {
    member.Space = e.space;
    member.Local = e.local;
  } else {
    for (const Element& c : e.children) {
      if (c.local != d.name) {
        continue;
      }
      if (d.child.empty()) {
        ReadChild(member, c);
        continue;
      }
      for (const Element& inner : c.children) {
        if (inner.local == d.child) {
          ReadChild(member, inner);
        }
      }
    }
  }
}

}  // namespace detail

template <class T>
void ReadRecord(T& rec, const Element& e) {
  std::apply([&](const auto&... decl) { (detail::ReadDecl(rec, decl, e), ...); }, T::xml_fields());
}

}  // namespace xml
