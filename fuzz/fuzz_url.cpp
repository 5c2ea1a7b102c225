// The URL texts that arrive from outside: request targets and their paths and queries (the HTTP
// server), and the DSP and notice URLs the exchange is asked to call.

#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/encoding/query_escape.h"
#include "platform/http/url.h"
#include "ssp/curl/url_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);

  if (const auto target = http::ParseTarget(text)) {
    (void)http::CleanPath(target->path);
    (void)http::ParseQuery(target->raw_query);
  }
  (void)http::ParseQuery(text);
  (void)encoding::QueryUnescape(text);

  const std::string clean = http::CleanPath(text);
  fuzz::Require(http::CleanPath(clean) == clean, "a clean path stays as it is", clean);

  const std::optional<std::string> path = encoding::PathUnescape(encoding::EscapePath(text));
  fuzz::Require(path && *path == text, "an escaped path unescapes to itself");
  const std::optional<std::string> value = encoding::QueryUnescape(encoding::QueryEscape(text));
  fuzz::Require(value && *value == text, "an escaped query value unescapes to itself");

  (void)curl::ParseTarget("Post", text);
  return 0;
}
