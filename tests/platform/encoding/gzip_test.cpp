/*
 * Checks GzipCompress and the streaming GzipInflater against each other and against zlib used
 * directly. InflateInPieces feeds compressed bytes to an inflater in slices of a given size and
 * then calls Finish, returning the output or nullopt on any failure, so the same data can be tried
 * whole or split at any byte. The tests cover exact round trips, the header and single-member
 * layout the compressor writes, refusal of broken input, members joined back to back, and the
 * output size limit.
 */
#include "platform/encoding/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <optional>
#include <string>

namespace {

// About two hundred repeated JSON objects, so the text compresses well.
std::string SampleJson() {
  std::string text = "{\"id\":\"req-1\",\"imp\":[";
  for (int i = 0; i < 200; ++i) {
    text += "{\"id\":\"" + std::to_string(i) + "\",\"banner\":{\"w\":300,\"h\":250}},";
  }
  text += "{}],\"tmax\":120}";
  return text;
}

// Feeds `data` to an inflater in pieces of `step` bytes; the output, or nullopt on failure.
std::optional<std::string> InflateInPieces(const std::string& data, size_t step, size_t limit) {
  encoding::GzipInflater inflater(limit);
  std::string out;
  // The last slice may be shorter than step, since substr stops at the end of the data.
  for (size_t at = 0; at < data.size(); at += step) {
    if (!inflater.Feed(std::string_view(data).substr(at, step), out)) {
      return std::nullopt;
    }
  }
  if (!inflater.Finish()) {
    return std::nullopt;
  }
  return out;
}

TEST(Gzip, RoundTripsExactBytes) {
  for (const std::string& plain :
       {std::string(), std::string("x"), SampleJson(), std::string("\0\x01\xff binary", 10)}) {
    const auto packed = encoding::GzipCompress(plain);
    ASSERT_FALSE(packed.error);
    // A step one byte longer than the data feeds it in a single call, and a limit equal to the
    // plain size must still let all the output through.
    EXPECT_EQ(InflateInPieces(packed.data, packed.data.size() + 1, plain.size()), plain);
  }
}

TEST(Gzip, WritesOneBareMemberWithZeroMtime) {
  const std::string plain = SampleJson();
  const std::string gz = encoding::GzipCompress(plain).data;
  // Eighteen bytes is a ten-byte gzip header plus an eight-byte trailer, the least one member can
  // take.
  ASSERT_GE(gz.size(), 18u);
  EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8b);
  EXPECT_EQ(gz[2], 8) << "deflate";
  EXPECT_EQ(gz[3], 0) << "no name, comment, extra field or header CRC";
  EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << "mtime";

  // A gzip-only inflater must end exactly at the last byte: one member, nothing after it.
  z_stream zs{};
  // Adding 16 to the 15-bit window asks zlib to accept gzip framing only.
  ASSERT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  std::string out(plain.size() + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(inflate(&zs, Z_FINISH), Z_STREAM_END);
  // No input left at the stream's end means nothing follows the one member.
  EXPECT_EQ(zs.avail_in, 0u);
  EXPECT_EQ(zs.total_out, plain.size());
  inflateEnd(&zs);
  // A quarter of the plain size is the bar the repetitive sample has to beat.
  EXPECT_LT(gz.size(), plain.size() / 4) << "compressed at a real level";
}

TEST(GzipInflater, RefusesBrokenInput) {
  const std::string member = encoding::GzipCompress("first,").data;
  std::string corrupt = encoding::GzipCompress(SampleJson()).data;
  corrupt[corrupt.size() - 6] ^= 0x55;  // inside the CRC/size trailer
  // The cases are input that is not gzip, a member cut three bytes short, a damaged trailer, and a
  // whole member followed by bytes that are not a member.
  for (const std::string& broken :
       {std::string("not gzip at all"), member.substr(0, member.size() - 3), corrupt,
        member + "trailing bytes"}) {
    EXPECT_EQ(InflateInPieces(broken, broken.size(), 1 << 20), std::nullopt) << broken;
  }
}

TEST(GzipInflater, InflatesPiecesAsTheWholeWouldAndStopsAtTheLimit) {
  std::string plain;
  for (int i = 0; i < 20000; ++i) {
    // Numbers in a scrambled order, so the text does not shrink to almost nothing.
    plain += std::to_string(i * 7919 % 10007) + ",";
  }
  const std::string member = encoding::GzipCompress(plain).data;
  // Two members back to back must inflate to their outputs joined.
  const std::string two = member + encoding::GzipCompress("tail").data;
  for (const size_t step : {size_t{1}, size_t{7}, size_t{4096}, two.size()}) {
    SCOPED_TRACE(step);
    // The limit is inclusive: output of exactly plain plus four bytes passes, while one byte less
    // in the limit fails.
    EXPECT_EQ(InflateInPieces(two, step, plain.size() + 4), plain + "tail");
    EXPECT_EQ(InflateInPieces(two, step, plain.size() + 3), std::nullopt);
    // A member missing its last byte fails at every step size, even with a large limit.
    EXPECT_EQ(InflateInPieces(member.substr(0, member.size() - 1), step, 1 << 30), std::nullopt);
  }
  // Empty input with a zero limit counts as success with empty output.
  EXPECT_EQ(InflateInPieces("", 1, 0), "");

  encoding::GzipInflater bomb(1 << 20);  // 64 MiB of zeros arrive as one small piece
  std::string out;
  // Feed stops once output passes the limit, leaving at most the limit in out and naming the limit
  // in the error.
  EXPECT_FALSE(bomb.Feed(encoding::GzipCompress(std::string(64 << 20, '\0')).data, out));
  EXPECT_LE(out.size(), size_t{1} << 20);
  EXPECT_EQ(bomb.error(), "gzip: inflated data over 1048576 bytes");
  EXPECT_FALSE(bomb.Feed("more", out)) << "nothing is accepted after a failure";

  encoding::GzipInflater garbage(1 << 20);
  EXPECT_FALSE(garbage.Feed("not gzip at all", out));
  // Input that is not gzip fails at once, with an error starting from the inflate failure text.
  EXPECT_NE(garbage.error().find("gzip: inflate failed"), std::string::npos) << garbage.error();
}

}  // namespace
