#pragma once

#include <string>
#include <string_view>

#include "ssp/customapi/custom_response.h"

namespace ad {

// Replaces every occurrence of `macro` (exact, letter case included); an inserted value is not
// searched again.
void ReplaceAll(std::string& text, std::string_view macro, std::string_view value);

// Substitutes the auction macros of both families ("${AUCTION_..." and "${OPENRTB_...") in a
// bidder's notice URL with the values of one bid. Values go in unescaped; unknown text stays.
std::string replaceMacros(const customapi::CustomResponse& bid, std::string_view url);

// The price as macros carry it: two decimals, rounded half to even on the exact binary value,
// never an exponent.
std::string PlainPrice(double price);

}  // namespace ad
