#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/xml/fields.h"

// Writes a declared record as an indented XML document: two spaces per level below the root, no
// XML declaration, no line break after the root's end tag. Text and attribute values are escaped
// as character references, never as CDATA; an element without content is a start tag followed
// directly by its end tag.

namespace xml {

// Appends `text` escaped for XML text or a double-quoted attribute value. Bytes that start no
// valid UTF-8 sequence, and characters XML does not allow, become U+FFFD.
void AppendEscaped(std::string& out, std::string_view text);

// Appends `text` as CDATA, for the few fixed documents that carry URLs that way: a "]]>" inside
// is split across two sections, and what XML does not allow becomes U+FFFD as above.
void AppendCdata(std::string& out, std::string_view text);

class Printer {
 public:
  using Attrs = std::vector<std::pair<std::string_view, std::string_view>>;

  void Start(std::string_view name, const Attrs& attrs);
  void Text(std::string_view text) { AppendEscaped(out_, text); }
  void End(std::string_view name);

  std::string Take() { return std::move(out_); }

 private:
  void Indent(int delta);

  std::string out_;
  int depth_ = 0;
  bool just_opened_ = false;  // nothing but text since the last start tag
  bool started_ = false;
};

template <class T>
void WriteElement(const T& rec, std::string_view name, Printer& p);

namespace detail {

template <class M>
void WriteChild(const M& member, std::string_view name, Printer& p) {
  if constexpr (std::is_same_v<M, std::string>) {
    p.Start(name, {});
    p.Text(member);
    p.End(name);
  } else if constexpr (IsOptional<M>::value) {
    WriteElement(*member, name, p);
  } else if constexpr (IsList<M>::value) {
    for (const auto& entry : member) {
      WriteElement(entry, name, p);
    }
  } else {
    static_assert(IsXmlRecord<M>, "member has no XML form");
    WriteElement(member, name, p);
  }
}

template <class M>
bool Written(const M& member, uint8_t flags) {
  if constexpr (std::is_same_v<M, std::string>) {
    return !((flags & omitempty) && member.empty());
  } else if constexpr (IsOptional<M>::value) {
    return member.has_value();
  } else {
    return true;  // a list writes its wrapper even when empty, a record is always written
  }
}

template <class T, Form F, auto Ptr>
void AddAttr(const T& rec, const Decl<F, Ptr>& d, Printer::Attrs& attrs) {
  if constexpr (F == Form::Attr) {
    const std::string& value = rec.*Ptr;
    if (!((d.flags & omitempty) && value.empty())) {
      attrs.emplace_back(d.name, value);
    }
  }
}

template <class T, Form F, auto Ptr>
void WriteContent(const T& rec, const Decl<F, Ptr>& d, Printer& p) {
  if constexpr (F == Form::CharData) {
    p.Text(rec.*Ptr);
  } else if constexpr (F == Form::Elem) {
    const auto& member = rec.*Ptr;
    if (!Written(member, d.flags)) {
      return;
    }
    if (d.child.empty()) {
      WriteChild(member, d.name, p);
      return;
    }
    p.Start(d.name, {});
    WriteChild(member, d.child, p);
    p.End(d.name);
  }
}

}  // namespace detail

template <class T>
void WriteElement(const T& rec, std::string_view name, Printer& p) {
  constexpr auto decls = T::xml_fields();
  Printer::Attrs attrs;
  std::apply([&](const auto&... d) { (detail::AddAttr(rec, d, attrs), ...); }, decls);
  p.Start(name, attrs);
  std::apply([&](const auto&... d) { (detail::WriteContent(rec, d, p), ...); }, decls);
  p.End(name);
}

// The whole document with `rec` as its root element.
template <class T>
std::string WriteDocument(const T& rec, std::string_view root) {
  Printer p;
  WriteElement(rec, root, p);
  return p.Take();
}

}  // namespace xml
