#pragma once

#include <string>
#include <string_view>

namespace ad {

// The keyed signature that each of our notice URLs carries beside the bidder URL it wraps, so
// the relays fetch only URLs this service (or a sibling holding the same key) handed out:
// HMAC-SHA256 under the notice_signing_key setting, its first 16 bytes as lowercase hex.
std::string NoticeSignature(std::string_view target);

// Whether `signature` is the signature of `target`; compared in constant time.
bool ValidNoticeSignature(std::string_view target, std::string_view signature);

}  // namespace ad
