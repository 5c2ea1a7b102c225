/*
 * Checks blowfishClient::BlowfishEncrypt against fixed answers and against a separate decryption
 * done directly with nettle's Blowfish routines. Decipher undoes the encryption block by block, so
 * the tests can see the PKCS#7 padding, confirm that equal blocks encrypt alike, and check how key
 * length is judged. Each result carries bytes and an optional error, and a refused key gives an
 * error with empty bytes.
 */
#include "ssp/blowfishClient/blowfish.h"

#include <gtest/gtest.h>
#include <nettle/blowfish.h>

#include <cstdint>
#include <string>

#include "platform/encoding/hex.h"

namespace {

// Runs nettle's Blowfish decryption over the whole buffer with no chaining between blocks and
// leaves the padding in place so callers can check it; the input must be a whole number of 8-byte
// blocks.
std::string Decipher(const std::string& bytes, const std::string& key) {
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  std::string out(bytes.size(), '\0');
  blowfish_decrypt(&ctx, bytes.size(), reinterpret_cast<uint8_t*>(out.data()),
                   reinterpret_cast<const uint8_t*>(bytes.data()));
  return out;
}

TEST(BlowfishEncrypt, KnownAnswers) {
  const std::string zeros(8, '\0');
  const auto a = blowfishClient::BlowfishEncrypt(zeros, zeros);
  ASSERT_FALSE(a.error);
  ASSERT_EQ(a.bytes.size(), 16u) << "a full block is followed by a block of padding";
  EXPECT_EQ(encoding::HexEncode(a.bytes.substr(0, 8)), "4ef997456198dd78");

  const auto b = blowfishClient::BlowfishEncrypt("hello", "0123456789abc");
  ASSERT_FALSE(b.error);
  // "hello" is 5 bytes, so three padding bytes fill out the single 8-byte block, giving 16 hex
  // digits.
  EXPECT_EQ(encoding::HexEncode(b.bytes), "9aaf2ba37050654c");
}

TEST(BlowfishEncrypt, PadsByPkcs7ToWholeBlocks) {
  const std::string key = "0123456789abc";
  for (size_t len : {0u, 1u, 4u, 7u, 8u, 10u, 15u, 16u}) {
    const std::string pt(len, 'p');
    const auto sealed = blowfishClient::BlowfishEncrypt(pt, key);
    ASSERT_FALSE(sealed.error);
    // Padding is always added: len 8 gives pad 8 and 16 bytes, len 10 gives pad 6 and 16 bytes,
    // and len 0 gives one block of eight bytes each valued 8.
    const size_t pad = 8 - len % 8;
    EXPECT_EQ(sealed.bytes.size(), len + pad) << len;
    EXPECT_EQ(Decipher(sealed.bytes, key), pt + std::string(pad, static_cast<char>(pad))) << len;
  }
  EXPECT_EQ(Decipher(blowfishClient::BlowfishEncrypt("2.00", key).bytes, key),
            "2.00\x04\x04\x04\x04");
}

TEST(BlowfishEncrypt, BlocksAreEncipheredIndependently) {
  const std::string key = "0123456789abc";
  const auto sealed = blowfishClient::BlowfishEncrypt("SAMEBLOKSAMEBLOK", key);
  ASSERT_EQ(sealed.bytes.size(), 24u);
  // Two equal plaintext blocks giving equal ciphertext shows there is no chaining between blocks;
  // the 16 input bytes still gain a third block made only of padding.
  EXPECT_EQ(sealed.bytes.substr(0, 8), sealed.bytes.substr(8, 8));
}

TEST(BlowfishEncrypt, KeysChangeTheResultAndOutOfRangeKeysAreRefused) {
  const auto a = blowfishClient::BlowfishEncrypt("1.50", "0123456789abc");
  const auto b = blowfishClient::BlowfishEncrypt("1.50", "0123456789abd");
  const auto again = blowfishClient::BlowfishEncrypt("1.50", "0123456789abc");
  EXPECT_NE(a.bytes, b.bytes);
  EXPECT_EQ(a.bytes, again.bytes);
  // Keys of 1 and 56 bytes are accepted, while 0 and 57, the lengths just outside that range, are
  // refused, and the error text must name the length.
  EXPECT_FALSE(blowfishClient::BlowfishEncrypt("1.50", "k").error);
  EXPECT_FALSE(blowfishClient::BlowfishEncrypt("1.50", std::string(56, 'k')).error);

  for (size_t len : {0u, 57u}) {
    const auto refused = blowfishClient::BlowfishEncrypt("1.50", std::string(len, 'k'));
    ASSERT_TRUE(refused.error);
    EXPECT_NE(refused.error->find(std::to_string(len)), std::string::npos) << *refused.error;
    EXPECT_TRUE(refused.bytes.empty());
  }
}

}  // namespace
