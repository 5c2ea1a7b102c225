/*
 * Parses a head that HeadFraming has already delimited. ReadHead reads the request line, then
 * field lines up to the empty one, checking each against its grammar. It gathers into HeadFacts
 * what the framing and the connection depend on: the Content-Length, Transfer-Encoding and Host
 * values, the Connection tokens and the first Expect. Every field, those included, is also added
 * to the request's headers. ReadTrailers applies the same field grammar to a trailer section.
 */
#include "platform/http/request_head.h"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/text/ascii.h"

namespace http {
namespace {

constexpr int kMalformed = 400;

// The front line of `text` without its CRLF, removed from `text` with it.
std::string_view TakeLine(std::string_view& text) {
  const std::size_t end = std::min(text.find("\r\n"), text.size());
  const std::string_view line = text.substr(0, end);
  // With no CRLF left, end is the text's size and the whole rest is taken; once the text is used
  // up the line is empty, which ends the field loops just as the empty line would.
  text.remove_prefix(std::min(end + 2, text.size()));
  return line;
}

bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), ascii::IsTokenChar);
}

// VCHAR and obs-text.
bool IsTargetByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u != 0x7f;
}

// Anything but a control byte other than HTAB.
bool IsFieldValueByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return c == '\t' || (u >= 0x20 && u != 0x7f);
}

// "HTTP/1.1": 11, "HTTP/1.0": 10; 0 for anything else.
unsigned ReadVersion(std::string_view text) {
  if (text.size() != 8 || text.substr(0, 5) != "HTTP/" || text[6] != '.' ||
      !ascii::IsDigit(text[5]) || !ascii::IsDigit(text[7])) {
    return 0;
  }
  // The digits of "HTTP/1.1" give 1*10+1 = 11; "HTTP/2.0" gives 20 and is refused.
  const auto version = static_cast<unsigned>((text[5] - '0') * 10 + (text[7] - '0'));
  return version == 10 || version == 11 ? version : 0;
}

// method SP request-target SP HTTP-version
bool ReadRequestLine(std::string_view line, Request& request) {
  const std::size_t method_end = line.find(' ');
  if (method_end == std::string_view::npos) {
    return false;
  }
  const std::string_view method = line.substr(0, method_end);
  line.remove_prefix(method_end + 1);
  const std::size_t target_end = line.find(' ');
  // target_end is 0 when two spaces follow the method, which would make an empty target.
  if (!IsToken(method) || target_end == 0 || target_end == std::string_view::npos) {
    return false;
  }
  const std::string_view target = line.substr(0, target_end);
  // The rest after the target's space must be exactly eight bytes, so a trailing or extra space
  // fails here.
  const unsigned version = ReadVersion(line.substr(target_end + 1));
  if (version == 0 || !std::all_of(target.begin(), target.end(), IsTargetByte)) {
    return false;
  }
  request.method.assign(method);
  request.target.assign(target);
  request.version = static_cast<int>(version);
  return true;
}

// field-name ":" OWS field-value OWS
bool ReadField(std::string_view line, std::string_view& name, std::string_view& value) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  name = line.substr(0, colon);
  value = ascii::Trim(line.substr(colon + 1));
  return IsToken(name) && std::all_of(value.begin(), value.end(), IsFieldValueByte);
}

// Calls `element` with each element of a comma-separated list, its white space trimmed; false
// as soon as a call is.
template <class Element>
bool EachElement(std::string_view list, Element element) {
  // find gives npos for the last element, and substr then takes the rest; an empty list still
  // yields one empty element.
  while (true) {
    const std::size_t comma = list.find(',');
    if (!element(ascii::Trim(list.substr(0, comma)))) {
      return false;
    }
    if (comma == std::string_view::npos) {
      return true;
    }
    list.remove_prefix(comma + 1);
  }
}

// One decimal number, or a list of the same one; equal to `length` when that is already known.
bool ReadContentLength(std::string_view value, std::optional<std::uint64_t>& length) {
  return EachElement(value, [&](std::string_view element) {
    // Empty elements are refused here, so "5,,5" and an empty value get 400, unlike Connection
    // below, which skips them.
    if (element.empty() || !std::all_of(element.begin(), element.end(), ascii::IsDigit)) {
      return false;
    }
    std::uint64_t number = 0;
    for (const char digit : element) {
      const auto d = static_cast<std::uint64_t>(digit - '0');
      // Refuses a number past the uint64 maximum before multiplying: number*10+d fits only while
      // number is at most (max-d)/10.
      if (number > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        return false;
      }
      number = number * 10 + d;
    }
    // length carries over between fields, so "5, 5" and two fields of 5 pass, while 5 then 6
    // fails.
    if (length && *length != number) {
      return false;
    }
    length = number;
    return true;
  });
}

struct ConnectionTokens {
  bool close = false;
  bool keep_alive = false;
};

bool ReadConnection(std::string_view value, ConnectionTokens& tokens) {
  return EachElement(value, [&](std::string_view element) {
    if (element.empty()) {
      return true;
    }
    tokens.close = tokens.close || ascii::EqualFold(element, "close");
    tokens.keep_alive = tokens.keep_alive || ascii::EqualFold(element, "keep-alive");
    return IsToken(element);
  });
}

}  // namespace

int ReadHead(std::string_view head, Request& request, HeadFacts& facts) {
  if (!ReadRequestLine(TakeLine(head), request)) {
    return kMalformed;
  }
  facts.framing.version = static_cast<unsigned>(request.version);
  ConnectionTokens connection;
  bool expect_seen = false;
  for (std::string_view line = TakeLine(head); !line.empty(); line = TakeLine(head)) {
    std::string_view name;
    std::string_view value;
    if (!ReadField(line, name, value)) {
      return kMalformed;
    }
    if (ascii::EqualFold(name, "Content-Length")) {
      facts.framing.has_content_length = true;
      if (!ReadContentLength(value, facts.content_length)) {
        return kMalformed;
      }
    } else if (ascii::EqualFold(name, "Transfer-Encoding")) {
      facts.framing.transfer_codings.push_back(value);
    } else if (ascii::EqualFold(name, "Host")) {
      facts.framing.hosts.push_back(value);
    } else if (ascii::EqualFold(name, "Connection") ||
               ascii::EqualFold(name, "Proxy-Connection")) {
      if (!ReadConnection(value, connection)) {
        return kMalformed;
      }
    } else if (!expect_seen && ascii::EqualFold(name, "Expect")) {
      expect_seen = true;
      // Only the first Expect field counts, and only a whole value of 100-continue in any case;
      // later Expect fields are just stored.
      facts.expect_continue = ascii::EqualFold(value, "100-continue");
    }
    // Framing fields are stored too, in arrival order, with the name canonicalised by Add.
    request.headers.Add(name, std::string(value));
  }
  // close wins in both versions: HTTP/1.1 persists unless it is sent, HTTP/1.0 only with
  // keep-alive and no close.
  facts.keep_alive = request.version >= 11 ? !connection.close
                                           : connection.keep_alive && !connection.close;
  if (!facts.framing.hosts.empty()) {
    // The first Host is taken; more than one is refused later by FramingStatus.
    request.host.assign(facts.framing.hosts.front());
  }
  return 0;
}

int ReadTrailers(std::string_view lines, Request& request) {
  for (std::string_view line = TakeLine(lines); !line.empty(); line = TakeLine(lines)) {
    std::string_view name;
    std::string_view value;
    // The body is already framed when trailers arrive, so fields that would reframe it are refused
    // rather than stored.
    if (!ReadField(line, name, value) || ascii::EqualFold(name, "Content-Length") ||
        ascii::EqualFold(name, "Transfer-Encoding")) {
      return kMalformed;
    }
    // Appended after the head's fields, so Get still returns a head value over a trailer of the
    // same name.
    request.headers.Add(name, std::string(value));
  }
  return 0;
}

}  // namespace http
