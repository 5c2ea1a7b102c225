#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ad {

// The routes that the signed URLs below lead to; each is the first field its signature covers.
inline constexpr std::string_view kWinNoticePath = "/win_notice";
inline constexpr std::string_view kBillingNoticePath = "/billing_notice";
inline constexpr std::string_view kLossNoticePath = "/loss_notice";
inline constexpr std::string_view kVastTrackingPath = "/vast_tracking";

// The value that carries a bidder's notice URL (macros already substituted) inside one of our
// notice URLs: standard base64, escaped for the query.
std::string NoticeValue(std::string_view bidder_url);

// The exchange's own URLs, each the public base URL followed by its path and query. Bidder URLs
// are passed after macro substitution; every value is query-escaped. The three notice URLs and
// the tracking URL end in "sig", the signature (notice_signature.h) of their route and values,
// which their route checks before it acts on them.
std::string WinNoticeURL(std::string_view id, int64_t bidderid, std::string_view nurl);
std::string BillingNoticeURL(std::string_view id, int64_t bidderid, std::string_view burl);
std::string LossNoticeURL(std::string_view id, int64_t bidderid, std::string_view lurl);
std::string ImpTrackerURL(std::string_view adid, std::string_view cid, std::string_view id);
std::string VastWrapperURL(std::string_view key);
std::string VastTrackingURL(std::string_view zoneid, std::string_view exchangeid,
                            std::string_view event);

// The key under which a video win's VAST document is stored: adid, cid and id joined by "-".
std::string VastWrapperKey(std::string_view adid, std::string_view cid, std::string_view id);

}  // namespace ad
