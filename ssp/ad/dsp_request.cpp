/*
 * Holds the auction's 2.5 and 3.0 requests and overwrites their per-DSP fields before each
 * encoding. A missing source or ext leaves the previous entry's value in place. EncodeAsSentTo
 * therefore restores the built values and replays Tailor over every earlier entry, which
 * reproduces what entry i was sent.
 */
#include "ssp/ad/dsp_request.h"

#include "platform/json/json.h"
#include "ssp/logger/logger.h"

namespace ad {

namespace {

// The copy of a DSP entry's ext that a 3.0 request carries: a google without a detected
// vertical is left out.
customapi::Ext ExtCopy(const customapi::Ext& ext) {
  customapi::Ext copy;
  copy.SSP = ext.SSP;
  copy.At = ext.At;
  copy.Ads_txt = ext.Ads_txt;
  if (ext.Google && ext.Google->Detected_vertical) {
    copy.Google.emplace();
    copy.Google->Detected_vertical = ext.Google->Detected_vertical;
  }
  return copy;
}

template <class Request>
std::string Encode(const Request& request) {
  json::Encoded out = json::Marshal(request);
  if (out.error) {
    logger::Log.Println("Error :", logger::Shown(out.error->message));
    // An empty result marks the failure, and the log line is its only report.
    return {};
  }
  return std::move(out.text);
}

}  // namespace

void DspRequests::Tailor(const customapi::Dsp& dsp, int64_t tmax) {
  if (IsOpenRtb30(dsp)) {
    r30_.TMax = tmax;
    r30_.Cur = dsp.Cur;
    r30_.AT = dsp.AT;
    if (dsp.Source) {
      openrtb3::Source source;
      source.TID = dsp.Source->TID;
      source.TS = dsp.Source->TS;
      source.DS = dsp.Source->DS;
      r30_.Source = std::move(source);
    }
    if (dsp.Ext) {
      r30_.Ext.text = Encode(ExtCopy(*dsp.Ext));
    }
    return;
  }
  r25_.TMax = tmax;
  r25_.Cur = dsp.Cur;
  r25_.AuctionType = dsp.AT;
  if (dsp.Source) {
    openrtb::Source source;
    // A 2.5 source carries only the transaction id.
    source.TransactionID = dsp.Source->TID;
    r25_.Source = std::move(source);
  }
}

std::string DspRequests::EncodeFor(const customapi::Dsp& dsp, int64_t tmax) {
  Tailor(dsp, tmax);
  return IsOpenRtb30(dsp) ? Encode(r30_) : Encode(r25_);
}

std::string DspRequests::EncodeAsSentTo(const std::vector<customapi::Dsp>& entries, size_t i,
                                        int64_t tmax) {
  r25_.Source = built_source25_;
  r30_.Source = built_source30_;
  r30_.Ext = built_ext30_;
  // Earlier entries of both versions are replayed, since each version's leftover source and ext
  // depend on the entries before i. The tmax and cur fields are overwritten for entry i anyway.
  for (size_t earlier = 0; earlier < i; ++earlier) {
    Tailor(entries[earlier], tmax);
  }
  return EncodeFor(entries[i], tmax);
}

}  // namespace ad
