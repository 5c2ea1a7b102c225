#include "platform/xml/element_tree.h"

#include <unordered_map>

#include "platform/json/record.h"
#include "platform/text/ascii.h"
#include "platform/xml/tokenizer.h"

namespace xml {

namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// No declared record (a VAST one included) lies this deep; deeper elements are matched to their end
// tags but not kept, so a hostile document cannot build a tree too deep to take apart.
constexpr size_t kMaxDepth = 64;

struct QName {
  std::string_view prefix;
  std::string_view local;
};

// "p:local" splits at the first colon when both sides are non-empty.
QName Split(std::string_view name) {
  const size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == name.size()) {
    return {{}, name};
  }
  return {name.substr(0, colon), name.substr(colon + 1)};
}

// The value of pseudo-attribute `name` in an XML declaration's text; empty when absent.
std::string_view PseudoAttr(std::string_view decl, std::string_view name) {
  for (size_t at = decl.find(name); at != std::string_view::npos; at = decl.find(name, at + 1)) {
    size_t i = at + name.size();
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\n')) {
      ++i;
    }
    if (i >= decl.size() || decl[i] != '=') {
      continue;
    }
    ++i;
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\n')) {
      ++i;
    }
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) {
      return {};
    }
    const size_t end = decl.find(decl[i], i + 1);
    return end == std::string_view::npos ? std::string_view{} : decl.substr(i + 1, end - i - 1);
  }
  return {};
}

bool DeclarationAllowsReading(std::string_view decl) {
  const std::string_view version = PseudoAttr(decl, "version");
  const std::string_view encoding = PseudoAttr(decl, "encoding");
  return (version.empty() || version == "1.0") &&
         (encoding.empty() || ascii::EqualFold(encoding, "utf-8"));
}

// The open elements, root first, with the namespace declarations each one made.
class Builder {
 public:
  explicit Builder(Element& root) : root_(root) {}

  // Opens the root (when nothing is open) or a child of the innermost open element.
  void Open(const Token& t) {
    const QName name = Split(t.name);
    if (!open_.empty() && (open_.back().element == nullptr || open_.size() >= kMaxDepth)) {
      Push(Frame{nullptr, {}, std::string(name.local)});
      return;
    }
    Element& e = open_.empty() ? root_ : Top().children.emplace_back();
    Frame frame{&e, {}, std::string(name.local)};
    for (const RawAttr& a : t.attrs) {
      const QName q = Split(a.name);
      if (q.prefix.empty() && q.local == "xmlns") {
        frame.declared.emplace_back("", a.value);
      } else if (q.prefix == "xmlns") {
        frame.declared.emplace_back(std::string(q.local), a.value);
      } else {
        e.attrs.emplace_back(std::string(q.local), a.value);
      }
    }
    Push(std::move(frame));  // its own declarations apply to its name
    e.local.assign(name.local);
    e.space = Resolve(name.prefix);
  }

  // Closes the innermost open element of this local name and all inside it; an end tag that
  // matches nothing open is passed over.
  void Close(std::string_view name) {
    const std::string local(Split(name).local);
    const auto counted = open_names_.find(local);
    if (counted == open_names_.end() || counted->second == 0) {
      return;  // without this look-up, stray end tags under deep nesting would cost quadratic time
    }
    while (open_.back().local != local) {
      CloseInnermost();
    }
    CloseInnermost();
  }

  void CloseInnermost() {
    --open_names_[open_.back().local];
    open_.pop_back();
  }
  bool Done() const { return open_.empty(); }
  void AddText(const std::string& text) {
    if (open_.back().element != nullptr) {
      Top().text += text;
    }
  }

 private:
  struct Frame {
    Element* element;                                           // null below the kept depth
    std::vector<std::pair<std::string, std::string>> declared;  // prefix, namespace
    std::string local;
  };

  Element& Top() { return *open_.back().element; }

  void Push(Frame frame) {
    ++open_names_[frame.local];
    open_.push_back(std::move(frame));
  }

  // A prefix that nothing declares stands for itself.
  std::string Resolve(std::string_view prefix) const {
    if (prefix == "xml") {
      return std::string(kXmlNamespace);
    }
    for (size_t i = open_.size(); i-- > 0;) {
      for (const auto& [declared, space] : open_[i].declared) {
        if (declared == prefix) {
          return space;
        }
      }
    }
    return std::string(prefix);
  }

  Element& root_;
  std::vector<Frame> open_;  // pointers stay valid: only the innermost element gains children
  std::unordered_map<std::string, size_t> open_names_;  // open elements per local name
};

}  // namespace

std::optional<Element> ReadFirstElement(std::string_view doc) {
  const std::string prepared = PrepareDocument(doc);
  Tokenizer tokens(prepared);
  Token t = tokens.Next();
  for (; t.kind != Token::Kind::StartElement; t = tokens.Next()) {
    if (t.kind == Token::Kind::End || t.kind == Token::Kind::Failed) {
      return std::nullopt;
    }
    if (t.kind == Token::Kind::ProcInst && t.name == "xml" && !DeclarationAllowsReading(t.text)) {
      return std::nullopt;
    }
  }
  std::optional<Element> root(std::in_place);
  Builder builder(*root);
  builder.Open(t);
  if (t.self_closing) {
    builder.CloseInnermost();
  }
  while (!builder.Done()) {
    t = tokens.Next();
    switch (t.kind) {
      case Token::Kind::StartElement:
        builder.Open(t);
        if (t.self_closing) {
          builder.CloseInnermost();
        }
        break;
      case Token::Kind::EndElement:
        builder.Close(t.name);
        break;
      case Token::Kind::CharData:
        builder.AddText(t.text);
        break;
      case Token::Kind::ProcInst:
        break;
      case Token::Kind::End:
      case Token::Kind::Failed:
        return root;  // what was open is closed here
    }
  }
  return root;
}

}  // namespace xml
