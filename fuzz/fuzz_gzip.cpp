// A gzip-encoded DSP answer as the HTTP client decodes it: in pieces, as the answer arrives. Split
// anywhere, the streamed inflater must give what zlib gives for the whole input at once, and the
// exchange's own compressed bodies (one member or two) must come back as they were.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/encoding/gzip.h"
#include "platform/settings/settings.h"

namespace {

struct Outcome {
  bool ok = false;  // false: corrupt, truncated or inflating to more than the limit
  std::string data;
};

// zlib over the whole input in one call per output chunk, members joined.
Outcome InflateWhole(std::string_view input, size_t limit) {
  Outcome out;
  if (input.empty()) {
    out.ok = true;
    return out;
  }
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 32) != Z_OK) {
    return out;
  }
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  zs.avail_in = static_cast<uInt>(input.size());
  char chunk[65536];
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    const int rc = inflate(&zs, Z_NO_FLUSH);
    const size_t got = sizeof chunk - zs.avail_out;
    if (got > limit - out.data.size()) {
      break;
    }
    out.data.append(chunk, got);
    if (rc == Z_STREAM_END && zs.avail_in == 0) {
      out.ok = true;
      break;
    }
    if (rc == Z_STREAM_END) {
      inflateReset(&zs);
    } else if (rc != Z_OK || (zs.avail_in == 0 && zs.avail_out != 0)) {
      break;  // corrupt, or all of the input taken inside a member
    }
  }
  inflateEnd(&zs);
  return out;
}

// Piece lengths drawn from the input's own bytes, so that the seeds stay valid gzip while every
// mutation moves the split points: single bytes, empty pieces and a few KiB all occur.
class Splits {
 public:
  Splits(std::string_view input, uint64_t salt) : state_(14695981039346656037ull ^ salt) {
    for (const char c : input) {
      state_ = (state_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
  }
  size_t Next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    const uint64_t bits = state_ >> 16;
    return static_cast<size_t>((bits >> 4) % (uint64_t{1} << (bits % 13)));
  }

 private:
  uint64_t state_;
};

Outcome InflatePieces(std::string_view input, size_t limit, uint64_t salt) {
  Outcome out;
  encoding::GzipInflater inflater(limit);
  Splits splits(input, salt);
  for (size_t at = 0; at < input.size();) {
    const std::string_view piece = input.substr(at, splits.Next());
    at += piece.size();
    if (!inflater.Feed(piece, out.data)) {
      return out;
    }
    fuzz::Require(out.data.size() <= limit, "stays within the limit while it inflates");
  }
  out.ok = inflater.Finish();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Text(data, size);
  const size_t limit = static_cast<size_t>(settings::Get().dsp_answer_limit_bytes);

  const Outcome whole = InflateWhole(input, limit);
  const Outcome pieces = InflatePieces(input, limit, 0);
  fuzz::Require(pieces.ok == whole.ok,
                pieces.ok ? "accepts only what zlib accepts" : "refuses only what zlib refuses");
  fuzz::Require(!whole.ok || pieces.data == whole.data, "inflates in pieces as zlib does whole");

  const encoding::GzipResult packed = encoding::GzipCompress(input);
  fuzz::Require(!packed.error, "compresses");
  const Outcome one = InflatePieces(packed.data, input.size(), 1);
  fuzz::Require(one.ok && one.data == input, "one member inflates to the input");

  const std::string_view first = input.substr(0, size / 2);
  const std::string two =
      encoding::GzipCompress(first).data + encoding::GzipCompress(input.substr(first.size())).data;
  const Outcome joined = InflatePieces(two, input.size(), 2);
  fuzz::Require(joined.ok && joined.data == input, "two members inflate to the input joined");
  return 0;
}
