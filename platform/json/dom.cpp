#include "platform/json/dom.h"

#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "platform/json/utf8.h"

namespace json {

// Turns the reader's events into nodes. Between two events only whitespace, ':' and ',' can
// stand, so a value's first byte is the first other byte after the previous event.
class DocBuilder {
 public:
  DocBuilder(Doc& doc, rapidjson::MemoryStream& stream) : doc_(doc), stream_(stream) {}

  bool Null() { return Scalar(Kind::Null); }
  bool Bool(bool b) {
    Node& n = Add(Kind::Bool);
    n.boolean = b;
    return Finish(n);
  }
  bool RawNumber(const char* str, rapidjson::SizeType len, bool) {
    Node& n = Add(Kind::Number);
    n.text_off = static_cast<uint32_t>(doc_.buf_.size());
    doc_.buf_.append(str, len);
    n.text_len = len;
    return Finish(n);
  }
  bool String(const char* str, rapidjson::SizeType len, bool) {
    Node& n = Add(Kind::String);
    n.text_off = static_cast<uint32_t>(doc_.buf_.size());
    AppendValidUtf8(doc_.buf_, {str, len});
    n.text_len = static_cast<uint32_t>(doc_.buf_.size()) - n.text_off;
    return Finish(n);
  }
  bool Key(const char* str, rapidjson::SizeType len, bool) {
    key_off_ = static_cast<uint32_t>(doc_.buf_.size());
    AppendValidUtf8(doc_.buf_, {str, len});
    key_len_ = static_cast<uint32_t>(doc_.buf_.size()) - key_off_;
    has_key_ = true;
    pos_ = Tell();
    return true;
  }
  bool StartObject() { return Open(Kind::Object); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(Kind::Array); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  // Unused by the reader with raw numbers on, but part of the handler concept.
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(int64_t) { return false; }
  bool Uint64(uint64_t) { return false; }
  bool Double(double) { return false; }

 private:
  struct Open_ {
    uint32_t node;
    uint32_t last_child;
  };

  uint32_t Tell() const { return static_cast<uint32_t>(stream_.Tell()); }

  Node& Add(Kind kind) {
    const auto index = static_cast<uint32_t>(doc_.nodes_.size());
    doc_.nodes_.emplace_back();
    Node& n = doc_.nodes_.back();
    n.kind = kind;
    uint32_t begin = pos_;
    const std::string_view src = doc_.src_;
    while (begin < src.size()) {
      const char c = src[begin];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ':' && c != ',') {
        break;
      }
      ++begin;
    }
    n.raw_begin = begin;
    if (has_key_) {
      n.key_off = key_off_;
      n.key_len = key_len_;
      has_key_ = false;
    }
    if (!open_.empty()) {
      Open_& parent = open_.back();
      if (parent.last_child == 0) {
        doc_.nodes_[parent.node].first_child = index;
      } else {
        doc_.nodes_[parent.last_child].next = index;
      }
      parent.last_child = index;
    }
    return doc_.nodes_.back();
  }

  bool Finish(Node& n) {
    pos_ = Tell();
    n.raw_end = pos_;
    return true;
  }

  bool Scalar(Kind kind) { return Finish(Add(kind)); }

  bool Open(Kind kind) {
    Add(kind);
    open_.push_back({static_cast<uint32_t>(doc_.nodes_.size() - 1), 0});
    pos_ = Tell();
    return true;
  }

  bool Close() {
    pos_ = Tell();
    doc_.nodes_[open_.back().node].raw_end = pos_;
    open_.pop_back();
    return true;
  }

  Doc& doc_;
  rapidjson::MemoryStream& stream_;
  std::vector<Open_> open_;
  uint32_t pos_ = 0;
  uint32_t key_off_ = 0, key_len_ = 0;
  bool has_key_ = false;
};

namespace {

std::string QuoteChar(char c) {
  if (c == '\'') {
    return "'\\''";
  }
  if (c == '"') {
    return "'\"'";
  }
  const auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u >= 0x7F) {
    static const char* hex = "0123456789abcdef";
    return std::string("'\\x") + hex[u >> 4] + hex[u & 15] + "'";
  }
  return std::string("'") + c + "'";
}

// Messages in the form callers of a JSON decoder usually see and log.
std::string ParseErrorMessage(std::string_view src, rapidjson::ParseResult result, Doc::Mode mode) {
  const size_t at = result.Offset();
  const bool at_end = at >= src.size() || result.Code() == rapidjson::kParseErrorDocumentEmpty ||
                      result.Code() == rapidjson::kParseErrorStringMissQuotationMark;
  if (at_end) {
    if (mode == Doc::Mode::FirstValue) {
      return src.find_first_not_of(" \t\r\n") == std::string_view::npos ? "EOF" : "unexpected EOF";
    }
    return "unexpected end of JSON input";
  }
  const std::string c = QuoteChar(src[at]);
  switch (result.Code()) {
    case rapidjson::kParseErrorObjectMissName:
      return "invalid character " + c + " looking for beginning of object key string";
    case rapidjson::kParseErrorObjectMissColon:
      return "invalid character " + c + " after object key";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket:
      return "invalid character " + c + " after object key:value pair";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket:
      return "invalid character " + c + " after array element";
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return "invalid character " + c + " after top-level value";
    case rapidjson::kParseErrorStringEscapeInvalid:
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return "invalid character " + c + " in string escape code";
    case rapidjson::kParseErrorStringInvalidEncoding:
      return "invalid character " + c + " in string literal";
    case rapidjson::kParseErrorNumberMissFraction:
      return "invalid character " + c + " after decimal point in numeric literal";
    case rapidjson::kParseErrorNumberMissExponent:
      return "invalid character " + c + " in exponent of numeric literal";
    default:
      return "invalid character " + c + " looking for beginning of value";
  }
}

}  // namespace

std::optional<Error> Doc::Parse(std::string_view src, Mode mode, Doc& out) {
  out.src_ = src;
  out.nodes_.clear();
  out.buf_.clear();
  out.nodes_.reserve(src.size() / 8 + 4);
  out.buf_.reserve(src.size());
  rapidjson::MemoryStream stream(src.data(), src.size());
  DocBuilder builder(out, stream);
  rapidjson::Reader reader;
  rapidjson::ParseResult result =
      mode == Mode::FirstValue
          ? reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseStopWhenDoneFlag>(
                stream, builder)
          : reader.Parse<rapidjson::kParseNumbersAsStringsFlag>(stream, builder);
  if (result.IsError()) {
    // MemoryStream yields '\0' at the end; an offset there means the input ran out.
    return Error{ParseErrorMessage(src, result, mode)};
  }
  return std::nullopt;
}

}  // namespace json
