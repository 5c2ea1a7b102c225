#include "ssp/ad/winner_selection.h"

#include <string_view>

#include "ssp/ad/macros.h"
#include "ssp/ad/notice_urls.h"

namespace ad {

namespace {

// Groups a seat's bids by impression, keeping the best per impression. `imp_of` and `fill` adapt
// the two OpenRTB versions.
template <class SeatT, class ImpOf, class Fill>
std::vector<result> BestPerImpression(const SeatT& seat, ImpOf imp_of, Fill fill) {
  std::vector<result> best;
  for (const auto& entry : seat.Bid) {
    if (!entry) {
      continue;
    }
    const auto& bid = *entry;
    const std::string& imp = imp_of(bid);
    result* slot = nullptr;
    for (result& r : best) {
      if (r.cr.Imp == imp) {
        slot = &r;
        break;
      }
    }
    if (slot == nullptr) {
      best.push_back(result{fill(bid), bid.Price, bid.LURL});
      continue;
    }
    if (bid.Price >= slot->p) {
      slot->cr = fill(bid);
      slot->p = bid.Price;
    }
  }
  return best;
}

const std::string& FirstAdm(const openrtb3::Media& media) {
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

  size_t place_index = 0;

  void Compete(const bidderResponse& place, const std::string& answer_id, result cand) {
    auto filed = out.winners.find(cand.cr.Imp);
    if (filed != out.winners.end() && !(cand.p > filed->second.Price)) {
      const std::string lurl = replaceMacros(cand.cr, cand.lurl);
      out.lnotices.push_back(LossNoticeURL(answer_id, place.Bidderid, lurl));
      return;
    }
    if (place.At == 2) {
      cand.cr.Price += place.SeconBidBuffer;
    }
    out.winner_place.insert_or_assign(cand.cr.Imp, place_index);
    const std::string imp = cand.cr.Imp;
    out.winners.insert_or_assign(imp, std::move(cand.cr));
  }

  void Visit(const bidderResponse& place, const openrtb::BidResponse& answer) {
    for (const openrtb::SeatBid& seat : answer.SeatBid) {
      for (result& cand : new25(answer, seat, place.Bidderid)) {
        Compete(place, answer.ID, std::move(cand));
      }
    }
  }

  void Visit(const bidderResponse& place, const openrtb3::Response& answer) {
    for (const openrtb3::SeatBid& seat : answer.SeatBid) {
      for (result& cand : new30(answer, seat, place.Bidderid)) {
        Compete(place, answer.ID, std::move(cand));
      }
    }
  }
};

}  // namespace

std::vector<result> new25(const openrtb::BidResponse& answer, const openrtb::SeatBid& seat,
                          int64_t bidderid) {
  return BestPerImpression(
      seat, [](const openrtb::Bid& b) -> const std::string& { return b.ImpID; },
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

std::vector<result> new30(const openrtb3::Response& answer, const openrtb3::SeatBid& seat,
                          int64_t bidderid) {
  return BestPerImpression(
      seat, [](const openrtb3::Bid& b) -> const std::string& { return b.Item; },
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

Selection GetHighestBid(const std::vector<bidderResponse>& arrRes) {
  Auction auction;
  for (const bidderResponse& place : arrRes) {
    if (const auto* r25 = std::get_if<openrtb::BidResponse>(&place.Response)) {
      auction.Visit(place, *r25);
    } else if (const auto* r30 = std::get_if<openrtb3::Response>(&place.Response)) {
      auction.Visit(place, *r30);
    }
    ++auction.place_index;
  }
  return std::move(auction.out);
}

}  // namespace ad
