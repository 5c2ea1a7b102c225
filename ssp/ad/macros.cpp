#include "ssp/ad/macros.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "platform/encoding/hex.h"
#include "platform/settings/settings.h"
#include "ssp/blowfishClient/blowfish.h"
#include "ssp/logger/logger.h"

namespace ad {
namespace {

constexpr std::string_view kLossCode = "102";

std::string NonFinite(double v) {
  if (std::isnan(v)) {
    return "NaN";
  }
  return v < 0 ? "-Inf" : "+Inf";
}

// The bytes as numbers, so the diagnostic line lists their decimal values.
std::vector<int> ByteValues(std::string_view bytes) {
  std::vector<int> values;
  values.reserve(bytes.size());
  for (char c : bytes) {
    values.push_back(static_cast<unsigned char>(c));
  }
  return values;
}

// The enciphered price as lowercase hex; empty when the configured key is refused.
std::string EncipheredPrice(double price, bool diagnostics) {
  if (diagnostics) {
    logger::Stdout.Println(price);
  }
  const auto sealed = blowfishClient::BlowfishEncrypt(PlainPrice(price), settings::Get().price_key);
  if (sealed.error) {
    logger::Log.Println(*sealed.error);
  }
  if (diagnostics) {
    logger::Stdout.Println(ByteValues(sealed.bytes));
  }
  return encoding::HexEncode(sealed.bytes);
}

// One family's price: the enciphered macro wins when present, and then the plain one stays.
void ReplacePrice(std::string& text, std::string_view sealed_macro, std::string_view plain_macro,
                  double price, bool diagnostics) {
  if (text.find(sealed_macro) != std::string::npos) {
    ReplaceAll(text, sealed_macro, EncipheredPrice(price, diagnostics));
  } else {
    ReplaceAll(text, plain_macro, PlainPrice(price));
  }
}

}  // namespace

void ReplaceAll(std::string& text, std::string_view macro, std::string_view value) {
  size_t pos = text.find(macro);
  while (pos != std::string::npos) {
    text.replace(pos, macro.size(), value);
    pos = text.find(macro, pos + value.size());
  }
}

std::string PlainPrice(double price) {
  if (!std::isfinite(price)) {
    return NonFinite(price);
  }
  char buf[400];  // room for the largest double written out in full
  const auto res = std::to_chars(buf, buf + sizeof buf, price, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

std::string replaceMacros(const customapi::CustomResponse& bid, std::string_view url) {
  std::string text(url);
  ReplaceAll(text, "${AUCTION_ID}", bid.ID);
  ReplaceAll(text, "${OPENRTB_ID}", bid.ID);
  ReplaceAll(text, "${AUCTION_BID_ID}", bid.BidID);
  ReplaceAll(text, "${OPENRTB_BID_ID}", bid.BidID);
  ReplaceAll(text, "${AUCTION_IMP_ID}", bid.Imp);
  ReplaceAll(text, "${OPENRTB_ITEM_ID}", bid.Imp);
  ReplacePrice(text, "${AUCTION_PRICE:BF}", "${AUCTION_PRICE}", bid.Price, true);
  ReplacePrice(text, "${OPENRTB_PRICE:BF}", "${OPENRTB_PRICE}", bid.Price, false);
  ReplaceAll(text, "${AUCTION_SEAT_ID}", bid.Seat);
  ReplaceAll(text, "${OPENRTB_SEAT_ID}", bid.Seat);
  ReplaceAll(text, "${AUCTION_AD_ID}", bid.AdID);
  ReplaceAll(text, "${OPENRTB_MEDIA_ID}", bid.AdID);
  ReplaceAll(text, "${AUCTION_CURRENCY}", bid.Currency);
  ReplaceAll(text, "${OPENRTB_CURRENCY}", bid.Currency);
  ReplaceAll(text, "${AUCTION_LOSS}", kLossCode);
  ReplaceAll(text, "${OPENRTB_LOSS}", kLossCode);
  return text;
}

}  // namespace ad
