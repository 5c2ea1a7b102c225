// The request reader that reads what clients send (platform/http/request_reader.h): the head's
// framing and lines, a body by its length or its chunks, and the status of each. Any bytes, read
// in any split, get the verdict of the same bytes read whole, and nothing throws.

#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/http/request_reader.h"

namespace {

// Small, so that generated inputs (at most scripts/fuzz.sh's MAX_LEN, and in a short run they
// stay far shorter) reach them and pass them.
constexpr std::uint64_t kBodyLimit = 1024;
constexpr std::uint32_t kHeaderLimit = 512;

struct Outcome {
  http::RequestReader::Progress progress = http::RequestReader::Progress::kMore;
  int status = 0;
  std::string body;
  std::size_t left = 0;  // bytes after a complete request: the next one's

  bool operator==(const Outcome&) const = default;
  std::string Describe() const {
    return "progress " + std::to_string(static_cast<int>(progress)) + " status " +
           std::to_string(status) + " body " + std::to_string(body.size()) + " bytes, " +
           std::to_string(left) + " left";
  }
};

// Reads `bytes` in pieces of the sizes `next_piece` gives, as a connection does its reads: the
// bytes not taken yet stay at the front of those the reader is given next.
template <class NextPiece>
Outcome ReadInPieces(std::string_view bytes, NextPiece next_piece) {
  using Progress = http::RequestReader::Progress;
  http::RequestReader reader(kBodyLimit, kHeaderLimit, nullptr);
  std::size_t taken = 0;
  std::size_t fed = 0;
  Progress progress = Progress::kMore;
  while (fed < bytes.size() && progress == Progress::kMore) {
    fed += std::min(next_piece(), bytes.size() - fed);
    do {
      std::string_view unread = bytes.substr(taken, fed - taken);
      const std::size_t before = unread.size();
      progress = reader.Read(unread);
      taken += before - unread.size();
    } while (progress == Progress::kHead);
  }
  Outcome out;
  out.progress = progress;
  out.status = reader.status();
  if (progress == Progress::kDone) {
    out.body = reader.TakeRequest().body;
    out.left = bytes.size() - taken;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Text(data, size);
  const Outcome whole = ReadInPieces(bytes, [&] { return bytes.size() + 1; });

  const Outcome one_by_one = ReadInPieces(bytes, [] { return std::size_t{1}; });
  fuzz::Require(one_by_one == whole, "read a byte at a time, the verdict of the bytes whole",
                whole.Describe() + " / " + one_by_one.Describe());

  // Pieces of 1 to 64 bytes, drawn from the input itself so that a finding replays.
  std::uint32_t state = 2166136261u;
  for (const char c : bytes) {
    state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  const Outcome pieces = ReadInPieces(bytes, [&] {
    state = state * 1103515245u + 12345u;
    return std::size_t{1} + (state >> 16) % 64;
  });
  fuzz::Require(pieces == whole, "read in pieces, the verdict of the bytes whole",
                whole.Describe() + " / " + pieces.Describe());
  return 0;
}
