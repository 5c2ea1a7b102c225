/*
 * Escapes text for XML and prints elements with two-space indentation. AppendEscaped walks the
 * text one UTF-8 sequence at a time and replaces anything XML cannot carry. Printer keeps the
 * output, the depth and whether the last element is still open. Each End undoes one Start's depth,
 * so the calls come in nested pairs.
 */
#include "ssp/vastxml/xml_writer.h"

#include <cstdint>

#include "platform/json/utf8.h"
#include "ssp/vastxml/xml_chars.h"

namespace vastxml {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Takes a sequence already checked as valid: the lead byte keeps its low 7 minus len bits and each
// further byte adds six. For C3 A9, C3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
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

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t len = json::ValidUtf8SequenceLength(text, i);
    // An invalid byte is replaced on its own and the walk moves one byte on, so it picks up again
    // at the next byte.
    if (len == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    if (len == 1) {
      const std::string_view ref = Reference(text[i]);
      if (!ref.empty()) {
        out.append(ref);
      } else if (IsXmlChar(static_cast<unsigned char>(text[i]))) {
        out.push_back(text[i]);
      } else {
        out.append(kReplacement);
      }
    } else if (IsXmlChar(DecodeUtf8(text, i, len))) {
      out.append(text.substr(i, len));
    } else {
      out.append(kReplacement);
    }
    i += len;
  }
}

// An element opens on a line of its own; its end tag follows its text directly, or stands on a
// line of its own when the element has child elements.
void Printer::Indent(int delta) {
  // Traced for <a><b>x</b></a>: Start a writes "<a>" at depth 0, and Start b opens a new line with
  // two spaces. End b finds b just opened, so "</b>" follows x directly. End a finds nothing just
  // opened, so "</a>" goes on a new line at depth 0.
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

}  // namespace vastxml
