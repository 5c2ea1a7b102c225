/*
 * Splits a prepared document into tokens, one per call to Next. Next looks at the byte at pos_ and
 * hands off to the reader for text, CDATA, a processing instruction, an end tag or a start tag,
 * skipping comments and declarations inside its own loop. Each reader moves pos_ past what it
 * consumed, so the next call resumes right after the last token. Character data outside CDATA and
 * attribute values are resolved through AppendResolved.
 */
#include "platform/xml/tokenizer.h"

#include <cstdint>

#include "platform/json/utf8.h"
#include "platform/text/ascii.h"
#include "platform/xml/chars.h"

namespace xml {

namespace {

Token Fail(std::string why) {
  Token t;
  t.kind = Token::Kind::Failed;
  t.text = std::move(why);
  return t;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsNameStart(char c) {
  // Because ':' counts as a name character, a prefixed name such as "vast:Ad" is read whole. Any
  // byte from 0x80 up is accepted, so non-ASCII UTF-8 names pass without decoding.
  return ascii::IsAlpha(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) { return IsNameStart(c) || ascii::IsDigit(c) || c == '-' || c == '.'; }

// The reference "#...;" or "#x...;" at raw[at] (after the ampersand): its length through the
// semicolon, 0 when it is malformed or names no XML character.
size_t CharReference(std::string_view raw, size_t at, uint32_t& code) {
  // Example: for "&#65;", at points at '#', the digits are "65" and the result is 4, the length of
  // "#65;".
  size_t i = at + 1;
  const bool hex = i < raw.size() && (raw[i] == 'x' || raw[i] == 'X');
  if (hex) {
    ++i;
  }
  const size_t digits = i;
  uint64_t value = 0;
  for (; i < raw.size() && raw[i] != ';'; ++i) {
    const int d = ascii::HexDigitValue(raw[i]);
    if (d < 0 || (!hex && d > 9)) {
      return 0;
    }
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    // Stopping as soon as the value passes 0x10FFFF keeps a long run of digits from overflowing.
    if (value > 0x10FFFF) {
      return 0;
    }
  }
  // An empty digit run ("&#;"), a missing semicolon or a code point IsXmlChar refuses each give 0,
  // so the ampersand stays as written.
  if (i == digits || i >= raw.size() || !IsXmlChar(static_cast<uint32_t>(value))) {
    return 0;
  }
  code = static_cast<uint32_t>(value);
  return i + 1 - at;
}

// The predefined entity "name;" at raw[at]: its length through the semicolon, or 0.
size_t NamedEntity(std::string_view raw, size_t at, char& out) {
  static constexpr struct {
    std::string_view name;
    char value;
  } kEntities[] = {{"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
  for (const auto& e : kEntities) {
    // The match is case-sensitive and needs the semicolon, so "&LT;" or "&lt" stays as written.
    // When at equals raw's size, the comparison is simply unequal.
    if (raw.compare(at, e.name.size(), e.name) == 0) {
      out = e.value;
      return e.name.size();
    }
  }
  return 0;
}

}  // namespace

std::string PrepareDocument(std::string_view doc) {
  if (doc.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.remove_prefix(3);
  }
  std::string valid;
  valid.reserve(doc.size());
  json::AppendValidUtf8(valid, doc);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    if (valid[i] != '\r') {
      out.push_back(valid[i]);
    } else {
      out.push_back('\n');
      if (i + 1 < valid.size() && valid[i + 1] == '\n') {
        ++i;
      }
    }
  }
  return out;
}

void AppendResolved(std::string& out, std::string_view raw) {
  size_t i = 0;
  while (i < raw.size()) {
    const size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(i));
      return;
    }
    out.append(raw.substr(i, amp - i));
    size_t len = 0;
    if (amp + 1 < raw.size() && raw[amp + 1] == '#') {
      uint32_t code = 0;
      len = CharReference(raw, amp + 1, code);
      if (len > 0) {
        json::AppendCodePoint(out, code);
      }
    } else {
      char c = 0;
      len = NamedEntity(raw, amp + 1, c);
      if (len > 0) {
        out.push_back(c);
      }
    }
    if (len == 0) {
      out.push_back('&');  // not a reference XML defines: kept as written
    }
    // With len 0 only the ampersand itself is passed, so "&&lt;" gives "&<".
    i = amp + 1 + len;
  }
}

bool Tokenizer::StartsMarkup(size_t at) const {
  if (at + 1 >= doc_.size()) {
    return false;
  }
  const char c = doc_[at + 1];
  // A "<" is markup only when followed by '/', '!', '?' or a name start, so "a < b" and a "<" as
  // the last byte are text.
  return c == '/' || c == '!' || c == '?' || IsNameStart(c);
}

void Tokenizer::SkipSpace() {
  while (pos_ < doc_.size() && IsSpace(doc_[pos_])) {
    ++pos_;
  }
}

std::string_view Tokenizer::ReadName() {
  const size_t start = pos_;
  if (pos_ < doc_.size() && IsNameStart(doc_[pos_])) {
    ++pos_;
    while (pos_ < doc_.size() && IsNameChar(doc_[pos_])) {
      ++pos_;
    }
  }
  return doc_.substr(start, pos_ - start);
}

Token Tokenizer::Next() {
  while (pos_ < doc_.size()) {
    if (doc_[pos_] != '<' || !StartsMarkup(pos_)) {
      return Text();
    }
    // The longer openings "<!--" and "<![CDATA[" are tried before the plain "<!" that would
    // otherwise take them.
    if (At("<!--")) {
      if (!SkipComment()) {
        return Fail("unterminated comment");
      }
      continue;
    }
    if (At("<![CDATA[")) {
      return Cdata();
    }
    if (At("<!")) {
      if (!SkipDeclaration()) {
        return Fail("unterminated declaration");
      }
      continue;
    }
    if (At("<?")) {
      return ProcInst();
    }
    if (At("</")) {
      return EndTag();
    }
    return StartTag();
  }
  return Token{};
}

Token Tokenizer::Text() {
  const size_t start = pos_;
  ++pos_;  // the first byte is text even when it is a "<" that starts no markup
  while (pos_ < doc_.size() && !(doc_[pos_] == '<' && StartsMarkup(pos_))) {
    ++pos_;
  }
  Token t;
  t.kind = Token::Kind::CharData;
  AppendResolved(t.text, doc_.substr(start, pos_ - start));
  return t;
}

Token Tokenizer::Cdata() {
  // 9 is the length of "<![CDATA["; the content is kept without resolving references.
  const size_t start = pos_ + 9;
  const size_t end = doc_.find("]]>", start);
  if (end == std::string_view::npos) {
    return Fail("unterminated CDATA section");
  }
  pos_ = end + 3;
  Token t;
  t.kind = Token::Kind::CharData;
  t.text.assign(doc_.substr(start, end - start));
  return t;
}

Token Tokenizer::ProcInst() {
  // Example: `<?xml version="1.0" ?>` gives name "xml" and text `version="1.0" ` with its trailing
  // space kept.
  const size_t end = doc_.find("?>", pos_ + 2);
  if (end == std::string_view::npos) {
    return Fail("unterminated processing instruction");
  }
  pos_ += 2;
  Token t;
  t.kind = Token::Kind::ProcInst;
  t.name.assign(ReadName());
  SkipSpace();
  if (pos_ < end) {
    t.text.assign(doc_.substr(pos_, end - pos_));
  }
  pos_ = end + 2;
  return t;
}

bool Tokenizer::SkipComment() {
  // Searching from pos_ + 4 keeps the opening dashes from closing it, so "<!-->" is not a whole
  // comment.
  const size_t end = doc_.find("-->", pos_ + 4);
  if (end == std::string_view::npos) {
    return false;
  }
  pos_ = end + 3;
  return true;
}

// "<!DOCTYPE ...>" and the like, with a bracketed internal subset and quoted texts.
bool Tokenizer::SkipDeclaration() {
  int depth = 0;
  char quote = 0;
  // Example: in "<!DOCTYPE a [<!ENTITY x '>'>]>" the quoted '>' and the one inside the brackets
  // are passed over, and the declaration ends at the last '>'.
  for (size_t i = pos_ + 2; i < doc_.size(); ++i) {
    const char c = doc_[i];
    if (quote != 0) {
      quote = c == quote ? 0 : quote;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      // A stray ']' leaves depth at 0, so a later '>' still ends the declaration.
      depth = depth > 0 ? depth - 1 : 0;
    } else if (c == '>' && depth == 0) {
      pos_ = i + 1;
      return true;
    }
  }
  return false;
}

Token Tokenizer::EndTag() {
  pos_ += 2;
  Token t;
  t.kind = Token::Kind::EndElement;
  t.name.assign(ReadName());
  // Anything between the name and '>' is ignored, so "</a foo>" closes "a".
  const size_t close = doc_.find('>', pos_);
  if (close == std::string_view::npos) {
    return Fail("unterminated end tag");
  }
  pos_ = close + 1;
  return t;
}

Token Tokenizer::StartTag() {
  ++pos_;
  Token t;
  t.kind = Token::Kind::StartElement;
  t.name.assign(ReadName());
  // Every pass either returns or moves pos_ forward: a name start is read as at least one byte,
  // and anything else is skipped.
  while (true) {
    SkipSpace();
    if (pos_ >= doc_.size()) {
      return Fail("unterminated start tag");
    }
    const char c = doc_[pos_];
    if (c == '>') {
      ++pos_;
      return t;
    }
    if (c == '/' && At("/>")) {
      pos_ += 2;
      t.self_closing = true;
      return t;
    }
    if (!IsNameStart(c)) {
      ++pos_;  // a stray character inside the tag
      continue;
    }
    RawAttr a;
    a.name.assign(ReadName());
    SkipSpace();
    if (pos_ < doc_.size() && doc_[pos_] == '=') {
      ++pos_;
      SkipSpace();
      if (!ReadAttrValue(a.value)) {
        return Fail("unterminated attribute value");
      }
    } else {
      a.value = a.name;  // an attribute without a value stands for itself
    }
    t.attrs.push_back(std::move(a));
  }
}

bool Tokenizer::ReadAttrValue(std::string& value) {
  if (pos_ >= doc_.size()) {
    return false;
  }
  const char quote = doc_[pos_];
  if (quote == '"' || quote == '\'') {
    // The value ends at the next quote of the same kind, so the other kind may appear inside it.
    const size_t end = doc_.find(quote, pos_ + 1);
    if (end == std::string_view::npos) {
      return false;
    }
    AppendResolved(value, doc_.substr(pos_ + 1, end - pos_ - 1));
    pos_ = end + 1;
    return true;
  }
  // Unquoted: runs to white space or the end of the tag.
  const size_t start = pos_;
  // Example: "<a b=x/>" gives "x" and a self-closing tag, while "<a b=x/y>" keeps "x/y". "<a b=>"
  // gives an empty value.
  while (pos_ < doc_.size() && !IsSpace(doc_[pos_]) && doc_[pos_] != '>' && !At("/>")) {
    ++pos_;
  }
  AppendResolved(value, doc_.substr(start, pos_ - start));
  return true;
}

}  // namespace xml
