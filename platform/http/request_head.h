#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/http/framing.h"
#include "platform/http/request.h"

namespace http {

// What a request head says of its body and its connection, beside what the request keeps.
struct HeadFacts {
  // Views into the head's bytes: valid while they are.
  RequestHead framing;
  std::optional<std::uint64_t> content_length;
  bool keep_alive = true;
  bool expect_continue = false;  // "Expect: 100-continue"
};

// Reads a head as HeadFraming passed it (the request line, then the field lines, each ended by
// CRLF, none folded nor past kMaxFieldLine, then the empty line) into `request`'s method, target,
// version and headers, and into `facts`. 0, or 400 for a request line or a field line that
// breaks its grammar: a method that is not a token, a target with white space or control bytes,
// a version other than HTTP/1.0 and HTTP/1.1, a field name that is not a token (white space
// before the colon included), a control byte in a value, a Content-Length that is not one
// decimal number (repeated alike, in one field or several, it is one), a Connection that is not
// a list of tokens.
int ReadHead(std::string_view head, Request& request, HeadFacts& facts);

// Reads a chunked body's trailer section (its field lines, then the empty line) into `request`'s
// headers, after those of its head. 0, or 400 for a line that breaks the field grammar or a
// field that would change how the message is framed (Content-Length, Transfer-Encoding).
int ReadTrailers(std::string_view lines, Request& request);

}  // namespace http
