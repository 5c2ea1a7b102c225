#pragma once

// A DSP's answer as the auction takes it: decoded into the record of its version (a decoding
// error keeps what was read before it), then the winners picked over two DSPs that gave the same
// answer, and each winner's notice URLs, markup and answer entry written.

#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/json/json.h"
#include "ssp/ad/auction.h"
#include "ssp/ad/bidder_response.h"
#include "ssp/ad/macros.h"
#include "ssp/ad/notice_urls.h"
#include "ssp/ad/vast_wrapper.h"
#include "ssp/ad/winner_selection.h"

namespace fuzz {

template <class Answer>
void RunAnswer(std::string_view body) {
  Answer answer;
  (void)json::Unmarshal(body, answer);

  // A first-price DSP, a second-price one with a buffer, and a place that got no answer.
  std::vector<ad::bidderResponse> places(3);
  places[0] = ad::bidderResponse{7, 1, 0, answer};
  places[1] = ad::bidderResponse{8, 2, 0.05, std::move(answer)};
  // The impression ids the seed answers bid for; bids naming others are passed over.
  const ad::OfferedImps offered{"1", "2", "3", "a1", "a2", "imp-v"};
  ad::Selection selection = ad::GetHighestBid(places, offered);

  for (auto& [imp, v] : selection.winners) {
    const std::string bidder = std::to_string(v.Bidderid);
    const std::optional<std::string> nurl = ad::replaceMacros(v, v.NURL);
    const std::optional<std::string> burl = ad::replaceMacros(v, v.BURL);
    if (!nurl || !burl) {
      continue;  // the auction drops a winner whose notice URLs outgrow their limit
    }
    v.NURL = ad::WinNoticeURL(v.ID, v.Bidderid, *nurl);
    v.BURL = ad::BillingNoticeURL(v.ID, v.Bidderid, *burl);
    ad::ReplaceAll(v.Adm, "{ad_network_id}", bidder);
    ad::ReplaceAll(v.Adm, "{days}", "30");
    if (v.Adm.find("<VAST") == std::string::npos) {
      continue;
    }
    const std::string key = ad::VastWrapperKey(v.AdID, v.CID, v.ID);
    const std::string logurl = ad::ImpTrackerURL(v.AdID, v.CID, v.ID);
    const std::string vasturl = ad::VastWrapperURL(key);
    v.Adm = ad::VastWrapperDocument(
        ad::VastWrapperValues{v.AdID, logurl, v.BURL, vasturl, "zone", bidder});
  }
  ad::AnswerMap output{std::move(selection.winners)};
  json::Encoded encoded = json::Marshal(output);
  Require(!encoded.error, "answer encodes");
  RequireJson(encoded.text, "answer is JSON");
}

}  // namespace fuzz
