/*
 * Picks the winning bid per impression across all DSP answers of one auction. For each answer in
 * list order, new25 or new30 reduces each seat to its best admissible bid per impression,
 * converted to CustomResponse form. Auction::Compete then either files that bid against the
 * impression's current winner or turns it into a loss notice URL. Passed-over bids and dropped
 * loss notices are counted per answer and logged once after it. The optional hold callback charges
 * the bytes each filed winner and each notice copies out of the answer.
 */
#include "ssp/ad/winner_selection.h"

#include <cmath>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "platform/linelog/shown_text.h"
#include "platform/settings/settings.h"
#include "ssp/ad/macros.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/logger/logger.h"

namespace ad {

namespace {

// How much of an outside id a log line shows.
constexpr size_t kShownBytes = 64;

std::string Shown(std::string_view text) { return linelog::ShownText(text, kShownBytes); }

void Note(PassedOver& passed, std::string what) {
  // The post-increment makes the first call store its reason; later calls only count.
  if (passed.count++ == 0) {
    passed.first = std::move(what);
  }
}

// Only a bid that can be paid and placed takes part: a finite price above 0 for an impression
// of the ad request.
bool Admissible(double price, const std::string& imp, const OfferedImps& offered,
                PassedOver& passed) {
  // `!(price > 0)` also rejects NaN, and isfinite rejects the infinities, so NaN, 0, -1 and +inf
  // are all noted and dropped.
  if (!std::isfinite(price) || !(price > 0)) {
    Note(passed, "price " + PlainPrice(price) + " for impression \"" + Shown(imp) + "\"");
    return false;
  }
  if (offered.find(imp) == offered.end()) {
    Note(passed, "impression \"" + Shown(imp) + "\" not offered");
    return false;
  }
  return true;
}

// Groups a seat's bids by impression, keeping the best per impression. `imp_of` and `fill` adapt
// the two OpenRTB versions. Only the final best of each impression is filled in, so a long
// answer id is copied once per impression, not once per better bid.
template <class SeatT, class ImpOf, class Fill>
std::vector<result> BestPerImpression(const SeatT& seat, const OfferedImps& offered,
                                      PassedOver& passed, ImpOf imp_of, Fill fill) {
  using Bid = std::decay_t<decltype(**seat.Bid.begin())>;
  struct Slot {
    const Bid* best;
    // Kept apart from `best` because a later, better bid must not change which lurl the seat's
    // loss notice uses.
    const Bid* first;  // its lurl is the seat's loss URL for the impression
  };
  std::vector<Slot> slots;  // in the order of each impression's first bid
  // A seat may bid for thousands of impressions: find an impression's slot without a scan.
  std::unordered_map<std::string_view, size_t> slot_of;
  for (const auto& entry : seat.Bid) {
    if (!entry) {
      continue;
    }
    const Bid& bid = *entry;
    const std::string& imp = imp_of(bid);
    if (!Admissible(bid.Price, imp, offered, passed)) {
      continue;
    }
    // A new impression gets the next slot index; a known one returns its existing slot.
    const auto [at, added] = slot_of.try_emplace(imp, slots.size());
    if (added) {
      slots.push_back(Slot{&bid, &bid});
    } else if (bid.Price >= slots[at->second].best->Price) {
      slots[at->second].best = &bid;
    }
  }
  std::vector<result> best;
  best.reserve(slots.size());
  for (const Slot& s : slots) {
    // `fill` runs once per impression, only for the final best bid.
    best.push_back(result{fill(*s.best), s.best->Price, s.first->LURL});
  }
  return best;
}

const std::string& FirstAdm(const openrtb3::Media& media) {
  // A function-local static makes the empty result a valid reference to return.
  static const std::string kNone;
  if (media.Display && !media.Display->Adm.empty()) {
    return media.Display->Adm;
  }
  if (media.Video && !media.Video->Adm.empty()) {
    return media.Video->Adm;
  }
  if (media.Audio && !media.Audio->Adm.empty()) {
    return media.Audio->Adm;
  }
  return kNone;
}

struct Auction {
  Selection out;
  const OfferedImps& offered;
  const HoldBytes& hold;
  // Both counters are reset by GetHighestBid before each answer, so each log line covers one
  // answer.
  PassedOver passed;            // of the answer being visited
  size_t dropped_lnotices = 0;  // of the answer being visited

  // The index of the answer being visited, recorded as the winning place of each bid it files.
  size_t place_index = 0;

  // Without a hold callback every size fits.
  bool Held(uint64_t bytes) const { return !hold || hold(bytes); }

  void Compete(const bidderResponse& place, const std::string& answer_id, result cand) {
    // For example, a bid of 1.0 from a place with At == 2 and a buffer of 0.1 is filed at 1.1; a
    // later candidate at 1.05 then compares 1.05 against 1.1 and gets a loss notice.
    const double filed_price = place.At == 2 ? cand.p + place.SeconBidBuffer : cand.p;
    if (!std::isfinite(filed_price)) {
      Note(passed, "price " + PlainPrice(cand.p) + " with the second-price buffer is not finite");
      return;
    }
    auto filed = out.winners.find(cand.cr.Imp);
    // Only a strictly higher price displaces the filed winner, so on a tie the earlier answer
    // keeps the impression.
    if (filed != out.winners.end() && !(cand.p > filed->second.Price)) {
      // At least the answer id and the loss URL, charged before the notice is made.
      const uint64_t least = answer_id.size() + cand.lurl.size();
      if (!Held(least)) {
        ++dropped_lnotices;
        return;
      }
      // An empty result means the expansion grew past notice_url_limit_bytes; the notice is then
      // dropped and logged without counting.
      const auto lurl = replaceMacros(cand.cr, cand.lurl);
      if (!lurl) {
        logger::Log.Println("Error : loss notice of DSP", place.Bidderid,
                            "dropped: its lurl grows past", settings::Get().notice_url_limit_bytes,
                            "bytes");
        return;
      }
      std::string notice = LossNoticeURL(answer_id, place.Bidderid, *lurl);
      if (notice.size() > least && !Held(notice.size() - least)) {
        ++dropped_lnotices;
        return;
      }
      out.lnotices.push_back(std::move(notice));
      return;
    }
    // A winner keeps a copy of every text field, so the full TextBytes is charged before filing.
    if (const uint64_t bytes = TextBytes(cand.cr); !Held(bytes)) {
      Note(passed, "its copy of " + std::to_string(bytes) + " bytes does not fit the body budget");
      return;
    }
    cand.cr.Price = filed_price;
    out.winner_place.insert_or_assign(cand.cr.Imp, place_index);
    // The key is copied first because `cand.cr` is moved into the map in the same call.
    const std::string imp = cand.cr.Imp;
    out.winners.insert_or_assign(imp, std::move(cand.cr));
  }

  void Visit(const bidderResponse& place, const openrtb::BidResponse& answer) {
    for (const openrtb::SeatBid& seat : answer.SeatBid) {
      for (result& cand : new25(answer, seat, place.Bidderid, offered, passed)) {
        Compete(place, answer.ID, std::move(cand));
      }
    }
  }

  void Visit(const bidderResponse& place, const openrtb3::Response& answer) {
    for (const openrtb3::SeatBid& seat : answer.SeatBid) {
      for (result& cand : new30(answer, seat, place.Bidderid, offered, passed)) {
        Compete(place, answer.ID, std::move(cand));
      }
    }
  }
};

}  // namespace

// Sums only the text fields; the price and the bidder id are not counted.
uint64_t TextBytes(const customapi::CustomResponse& cr) {
  return cr.ID.size() + cr.BidID.size() + cr.Currency.size() + cr.Seat.size() + cr.Imp.size() +
         cr.AdID.size() + cr.CID.size() + cr.Adm.size() + cr.NURL.size() + cr.BURL.size();
}

std::vector<result> new25(const openrtb::BidResponse& answer, const openrtb::SeatBid& seat,
                          int64_t bidderid, const OfferedImps& offered, PassedOver& passed) {
  return BestPerImpression(
      seat, offered, passed, [](const openrtb::Bid& b) -> const std::string& { return b.ImpID; },
      [&](const openrtb::Bid& b) {
        customapi::CustomResponse cr;
        cr.ID = answer.ID;
        cr.BidID = answer.BidID;
        cr.Currency = answer.Currency;
        cr.Seat = seat.Seat;
        cr.Imp = b.ImpID;
        cr.AdID = b.AdID;
        cr.CID = b.CampaignID;
        cr.Adm = b.AdMarkup;
        cr.Price = b.Price;
        cr.Bidderid = bidderid;
        cr.NURL = b.NURL;
        cr.BURL = b.BURL;
        return cr;
      });
}

// A bid without Media leaves AdID and Adm empty; Adm is taken from the first non-empty markup
// among display, video and audio.
std::vector<result> new30(const openrtb3::Response& answer, const openrtb3::SeatBid& seat,
                          int64_t bidderid, const OfferedImps& offered, PassedOver& passed) {
  return BestPerImpression(
      seat, offered, passed, [](const openrtb3::Bid& b) -> const std::string& { return b.Item; },
      [&](const openrtb3::Bid& b) {
        customapi::CustomResponse cr;
        cr.ID = answer.ID;
        cr.BidID = answer.BidID;
        cr.Currency = answer.Cur;
        cr.Seat = seat.Seat;
        cr.Imp = b.Item;
        if (b.Media) {
          if (b.Media->Ad) {
            cr.AdID = b.Media->Ad->ID;
          }
          cr.Adm = FirstAdm(*b.Media);
        }
        cr.CID = b.CID;
        cr.Price = b.Price;
        cr.Bidderid = bidderid;
        cr.NURL = b.NURL;
        cr.BURL = b.BURL;
        return cr;
      });
}

Selection GetHighestBid(size_t count, const std::function<const bidderResponse&(size_t)>& answer_at,
                        const OfferedImps& offered, const HoldBytes& hold) {
  Auction auction{{}, offered, hold, {}};
  for (size_t i = 0; i < count; ++i) {
    const bidderResponse& place = answer_at(i);
    // The filed winners in `out` carry over from answer to answer; only the per-answer counters
    // start fresh.
    auction.passed = PassedOver{};
    auction.dropped_lnotices = 0;
    // An answer holding neither response type contributes no bids but still advances place_index.
    if (const auto* r25 = std::get_if<openrtb::BidResponse>(&place.Response)) {
      auction.Visit(place, *r25);
    } else if (const auto* r30 = std::get_if<openrtb3::Response>(&place.Response)) {
      auction.Visit(place, *r30);
    }
    if (auction.passed.count > 0) {
      logger::Log.Println("Error :", auction.passed.count, "bids of DSP", place.Bidderid,
                          "passed over, the first:", auction.passed.first);
    }
    if (auction.dropped_lnotices > 0) {
      logger::Log.Println("Error :", auction.dropped_lnotices, "loss notices of DSP",
                          place.Bidderid, "dropped: they do not fit the body budget");
    }
    // The index advances for every answer so it stays equal to the `i` passed to answer_at.
    ++auction.place_index;
  }
  return std::move(auction.out);
}

}  // namespace ad
