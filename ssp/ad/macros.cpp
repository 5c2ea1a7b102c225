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
bool ReplacePrice(std::string& text, std::string_view sealed_macro, std::string_view plain_macro,
                  double price, bool diagnostics, size_t limit) {
  if (text.find(sealed_macro) != std::string::npos) {
    return ReplaceAll(text, sealed_macro, EncipheredPrice(price, diagnostics), limit);
  }
  return ReplaceAll(text, plain_macro, PlainPrice(price), limit);
}

}  // namespace

bool ReplaceAll(std::string& text, std::string_view macro, std::string_view value, size_t limit) {
  size_t pos = text.find(macro);
  if (pos == std::string::npos) {
    return text.size() <= limit;
  }
  std::string out;
  size_t from = 0;
  for (; pos != std::string::npos; pos = text.find(macro, from)) {
    if (out.size() + (pos - from) + value.size() > limit) {
      return false;
    }
    out.append(text, from, pos - from);
    out += value;
    from = pos + macro.size();
  }
  if (out.size() + (text.size() - from) > limit) {
    return false;
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
  return true;
}

std::string PlainPrice(double price) {
  if (!std::isfinite(price)) {
    return NonFinite(price);
  }
  char buf[400];  // room for the largest double written out in full
  const auto res = std::to_chars(buf, buf + sizeof buf, price, std::chars_format::fixed, 2);
  return std::string(buf, res.ptr);
}

std::optional<std::string> replaceMacros(const customapi::CustomResponse& bid, std::string_view url,
                                         size_t limit) {
  std::string text(url);
  if (text.size() > limit) {
    return std::nullopt;
  }
  if (text.find("${") == std::string::npos) {
    return text;  // the usual case: nothing to substitute
  }
  // Sixteen steps, each a single copy over the text that the step before produced, so a value
  // inserted by one step is substituted again by the later ones, and all of it stops at `limit`.
  const bool ok =
      ReplaceAll(text, "${AUCTION_ID}", bid.ID, limit) &&
      ReplaceAll(text, "${OPENRTB_ID}", bid.ID, limit) &&
      ReplaceAll(text, "${AUCTION_BID_ID}", bid.BidID, limit) &&
      ReplaceAll(text, "${OPENRTB_BID_ID}", bid.BidID, limit) &&
      ReplaceAll(text, "${AUCTION_IMP_ID}", bid.Imp, limit) &&
      ReplaceAll(text, "${OPENRTB_ITEM_ID}", bid.Imp, limit) &&
      ReplacePrice(text, "${AUCTION_PRICE:BF}", "${AUCTION_PRICE}", bid.Price, true, limit) &&
      ReplacePrice(text, "${OPENRTB_PRICE:BF}", "${OPENRTB_PRICE}", bid.Price, false, limit) &&
      ReplaceAll(text, "${AUCTION_SEAT_ID}", bid.Seat, limit) &&
      ReplaceAll(text, "${OPENRTB_SEAT_ID}", bid.Seat, limit) &&
      ReplaceAll(text, "${AUCTION_AD_ID}", bid.AdID, limit) &&
      ReplaceAll(text, "${OPENRTB_MEDIA_ID}", bid.AdID, limit) &&
      ReplaceAll(text, "${AUCTION_CURRENCY}", bid.Currency, limit) &&
      ReplaceAll(text, "${OPENRTB_CURRENCY}", bid.Currency, limit) &&
      ReplaceAll(text, "${AUCTION_LOSS}", kLossCode, limit) &&
      ReplaceAll(text, "${OPENRTB_LOSS}", kLossCode, limit);
  if (!ok) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::string> replaceMacros(const customapi::CustomResponse& bid,
                                         std::string_view url) {
  return replaceMacros(bid, url, static_cast<size_t>(settings::Get().notice_url_limit_bytes));
}

}  // namespace ad
