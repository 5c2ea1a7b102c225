#include "platform/xml/writer.h"

#include <cstdint>

#include "platform/json/utf8.h"
#include "platform/xml/chars.h"

namespace xml {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

uint32_t DecodeUtf8(std::string_view s, size_t i, size_t len) {
  const auto byte = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[k]));
  };
  if (len == 1) {
    return byte(i);
  }
  uint32_t c = byte(i) & (0xFFu >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  return c;
}

// The writer's character reference for an ASCII character; empty when it stands as it is.
std::string_view Reference(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&#34;";
    case '\'':
      return "&#39;";
    case '\t':
      return "&#x9;";
    case '\n':
      return "&#xA;";
    case '\r':
      return "&#xD;";
    default:
      return {};
  }
}

// Appends `text` with every byte or character XML 1.0 cannot hold replaced by U+FFFD and, when
// `escape` is set, the characters with a reference written as it. Plain runs are copied whole.
void AppendXmlText(std::string& out, std::string_view text, bool escape) {
  size_t run = 0;  // start of the run not yet copied
  size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::string_view ref = escape ? Reference(text[i]) : std::string_view();
    if (c >= 0x20 && c < 0x80 && ref.empty()) {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    const size_t len = json::ValidUtf8SequenceLength(text, i);
    if (!ref.empty()) {
      out.append(ref);
    } else if (len == 0 || !IsXmlChar(DecodeUtf8(text, i, len))) {
      out.append(kReplacement);
    } else {
      out.append(text.substr(i, len));
    }
    i += len == 0 ? 1 : len;
    run = i;
  }
  out.append(text, run, std::string_view::npos);
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) { AppendXmlText(out, text, true); }

void AppendCdata(std::string& out, std::string_view text) {
  out.append("<![CDATA[");
  for (size_t end = text.find("]]>"); end != std::string_view::npos; end = text.find("]]>")) {
    AppendXmlText(out, text.substr(0, end + 2), false);
    out.append("]]><![CDATA[");
    text.remove_prefix(end + 2);
  }
  AppendXmlText(out, text, false);
  out.append("]]>");
}

// An element opens on a line of its own; its end tag follows its text directly, or stands on a
// line of its own when the element has child elements.
void Printer::Indent(int delta) {
  if (delta < 0) {
    --depth_;
    if (just_opened_) {
      just_opened_ = false;
      return;
    }
  }
  if (started_) {
    out_.push_back('\n');
  }
  started_ = true;
  out_.append(static_cast<size_t>(2 * depth_), ' ');
  if (delta > 0) {
    ++depth_;
    just_opened_ = true;
  }
}

void Printer::Start(std::string_view name, const Attrs& attrs) {
  Indent(1);
  out_.push_back('<');
  out_.append(name);
  for (const auto& [key, value] : attrs) {
    out_.push_back(' ');
    out_.append(key);
    out_.append("=\"");
    AppendEscaped(out_, value);
    out_.push_back('"');
  }
  out_.push_back('>');
}

void Printer::End(std::string_view name) {
  Indent(-1);
  out_.append("</");
  out_.append(name);
  out_.push_back('>');
}

}  // namespace xml
