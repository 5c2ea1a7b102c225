// The request framing that reads what clients send (platform/http/request_reader.h): the head's
// and a chunked body's own checks, their status, and the HTTP library's parser behind them. Any
// bytes, read in any split, get the verdict of the same bytes read whole, and nothing throws.

#include <boost/beast/core/flat_buffer.hpp>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/http/request_reader.h"

namespace {

// Small, so that generated inputs reach them.
constexpr std::uint64_t kBodyLimit = 4096;
constexpr std::uint32_t kHeaderLimit = 8192;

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

// Reads `bytes` in pieces of the sizes `next_piece` gives, as a connection does its reads.
template <class NextPiece>
Outcome ReadInPieces(std::string_view bytes, NextPiece next_piece) {
  using Progress = http::RequestReader::Progress;
  http::RequestReader reader(kBodyLimit, kHeaderLimit, nullptr);
  boost::beast::flat_buffer buffer;
  std::size_t fed = 0;
  Progress progress = Progress::kMore;
  while (fed < bytes.size() && progress == Progress::kMore) {
    const std::size_t size = std::min(next_piece(), bytes.size() - fed);
    auto space = buffer.prepare(size);
    std::memcpy(space.data(), bytes.data() + fed, size);
    buffer.commit(size);
    fed += size;
    do {
      progress = reader.Read(buffer);
    } while (progress == Progress::kHead);
  }
  if (progress == Progress::kMore && reader.got_some()) {
    progress = reader.ReadEnd();
  }
  Outcome out;
  out.progress = progress;
  out.status = reader.status();
  if (progress == Progress::kDone) {
    out.body = reader.parser().get().body().text;
    out.left = bytes.size() - (fed - buffer.size());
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
