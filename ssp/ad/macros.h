#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ssp/customapi/custom_response.h"

namespace ad {

// Replaces every occurrence of `macro` (exact, letter case included) in one left-to-right copy,
// so the time is linear in the result; an inserted value is not searched again. False, with
// `text` unchanged, as soon as the result would be longer than `limit`.
bool ReplaceAll(std::string& text, std::string_view macro, std::string_view value,
                size_t limit = std::string::npos);

// Substitutes the auction macros of both families ("${AUCTION_..." and "${OPENRTB_...") in a
// bidder's notice URL with the values of one bid. Values go in unescaped; unknown text stays.
// Nothing when the text grows past `limit` bytes on the way (the work stops there).
std::optional<std::string> replaceMacros(const customapi::CustomResponse& bid, std::string_view url,
                                         size_t limit);
// The same, bounded by the notice_url_limit_bytes setting.
std::optional<std::string> replaceMacros(const customapi::CustomResponse& bid,
                                         std::string_view url);

// The price as macros carry it: two decimals, rounded half to even on the exact binary value,
// never an exponent.
std::string PlainPrice(double price);

}  // namespace ad
