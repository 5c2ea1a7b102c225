// A gzip-encoded answer body, and the round trip of what the exchange compresses itself.

#include "fuzz/fuzz_support.h"
#include "platform/encoding/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  (void)encoding::GzipDecompress(text);

  const encoding::GzipResult packed = encoding::GzipCompress(text);
  fuzz::Require(!packed.error, "compresses");
  const encoding::GzipResult unpacked = encoding::GzipDecompress(packed.data);
  fuzz::Require(!unpacked.error && unpacked.data == text, "inflates to the input");
  return 0;
}
