/*
 * Computes and checks URL signatures with nettle's HMAC-SHA256. A keyed context is built once and
 * copied for each call. Each field is fed to it as a length-prefixed record, and the digest is cut
 * to 16 bytes before hex encoding.
 */
#include "ssp/ad/notice_signature.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>

#include <cstdint>

#include "platform/encoding/hex.h"
#include "platform/settings/settings.h"

namespace ad {
namespace {

constexpr size_t kSignatureBytes = 16;

// The key is fixed for the life of the process: its schedule is computed once and copied.
const hmac_sha256_ctx& KeyedContext() {
  // A function-local static is initialised once, even when first calls run concurrently, so the
  // key setting is read only at first use.
  static const hmac_sha256_ctx ctx = [] {
    const std::string& key = settings::Get().notice_signing_key;
    hmac_sha256_ctx c;
    hmac_sha256_set_key(&c, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    return c;
  }();
  return ctx;
}

void Update(hmac_sha256_ctx& ctx, std::string_view bytes) {
  hmac_sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
}

}  // namespace

std::string UrlSignature(std::initializer_list<std::string_view> fields) {
  hmac_sha256_ctx ctx = KeyedContext();
  for (const std::string_view field : fields) {
    // With the length prefix, {"ab","c"} feeds "2:ab1:c" while {"a","bc"} feeds "1:a2:bc".
    Update(ctx, std::to_string(field.size()));
    Update(ctx, ":");
    Update(ctx, field);
  }
  uint8_t digest[kSignatureBytes];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  return encoding::HexEncode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool ValidUrlSignature(std::initializer_list<std::string_view> fields, std::string_view signature) {
  const std::string expected = UrlSignature(fields);
  // The lengths are checked first, because memeql_sec compares a fixed count of bytes.
  return signature.size() == expected.size() &&
         memeql_sec(signature.data(), expected.data(), expected.size()) != 0;
}

}  // namespace ad
