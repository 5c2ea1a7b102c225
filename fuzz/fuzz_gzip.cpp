// A gzip-encoded answer body, and the round trip of what the exchange compresses itself.

#include "fuzz/fuzz_support.h"
#include "platform/encoding/gzip.h"
#include "platform/settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const size_t limit = static_cast<size_t>(settings::Get().gzip_inflate_limit_bytes);
  fuzz::Require(encoding::GzipDecompress(text).data.size() <= limit, "inflates within the limit");

  const encoding::GzipResult packed = encoding::GzipCompress(text);
  fuzz::Require(!packed.error, "compresses");
  const encoding::GzipResult unpacked = encoding::GzipDecompress(packed.data);
  fuzz::Require(!unpacked.error && unpacked.data == text, "inflates to the input");
  return 0;
}
