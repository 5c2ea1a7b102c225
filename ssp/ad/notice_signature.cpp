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
  static const hmac_sha256_ctx ctx = [] {
    const std::string& key = settings::Get().notice_signing_key;
    hmac_sha256_ctx c;
    hmac_sha256_set_key(&c, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    return c;
  }();
  return ctx;
}

}  // namespace

std::string NoticeSignature(std::string_view target) {
  hmac_sha256_ctx ctx = KeyedContext();
  hmac_sha256_update(&ctx, target.size(), reinterpret_cast<const uint8_t*>(target.data()));
  uint8_t digest[kSignatureBytes];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  return encoding::HexEncode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

bool ValidNoticeSignature(std::string_view target, std::string_view signature) {
  const std::string expected = NoticeSignature(target);
  return signature.size() == expected.size() &&
         memeql_sec(signature.data(), expected.data(), expected.size()) != 0;
}

}  // namespace ad
