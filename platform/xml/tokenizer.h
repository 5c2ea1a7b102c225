#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// A lenient XML tokenizer. The documents it reads, bidders' VAST markup, are often not
// well-formed, so it accepts what a strict parser refuses: undefined or malformed entity
// references stay as written, attribute values may be unquoted or missing, a "<" that starts no
// markup is text. Comments and document type declarations are passed over.

namespace xml {

struct RawAttr {
  std::string name;   // as written, prefix included
  std::string value;  // references resolved
};

struct Token {
  enum class Kind {
    StartElement,  // name, attrs, self_closing
    EndElement,    // name (may be empty for "</>")
    CharData,      // text: references resolved, or a CDATA section's content as written
    ProcInst,      // name is the target, text the rest
    End,           // the document is used up
    Failed,        // text says why; nothing follows
  };
  Kind kind = Kind::End;
  std::string name;
  std::vector<RawAttr> attrs;
  bool self_closing = false;
  std::string text;
};

// The input as the tokenizer wants it: a leading byte order mark dropped, every byte that starts
// no valid UTF-8 sequence replaced by U+FFFD, and CR LF and lone CR turned into LF.
std::string PrepareDocument(std::string_view doc);

// Appends `raw` with the five predefined entities and character references resolved; any other
// ampersand stays as written.
void AppendResolved(std::string& out, std::string_view raw);

class Tokenizer {
 public:
  // `doc` must outlive the tokenizer and should have gone through PrepareDocument.
  explicit Tokenizer(std::string_view doc) : doc_(doc) {}

  Token Next();

 private:
  bool At(std::string_view text) const { return doc_.compare(pos_, text.size(), text) == 0; }
  bool StartsMarkup(size_t at) const;
  void SkipSpace();
  std::string_view ReadName();
  Token Text();
  Token StartTag();
  Token EndTag();
  Token Cdata();
  Token ProcInst();
  bool SkipComment();
  bool SkipDeclaration();
  bool ReadAttrValue(std::string& value);

  std::string_view doc_;
  size_t pos_ = 0;
};

}  // namespace xml
