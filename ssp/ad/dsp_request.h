#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "openrtb/openrtb2.5/bidrequest.h"
#include "openrtb/openrtb3/request.h"
#include "ssp/customapi/dsp.h"

namespace ad {

// Exactly "3.0" selects OpenRTB 3.0; any other version text, an absent one included, 2.5.
inline bool IsOpenRtb30(const customapi::Dsp& dsp) { return dsp.Ver == "3.0"; }

// The auction's two bid requests, built once and tailored in place for each DSP entry. A
// `source` (and for 3.0 an `ext`) is only ever replaced, so an entry without one is sent what the
// last earlier entry of its version left.
class DspRequests {
 public:
  DspRequests(openrtb::BidRequest r25, openrtb3::Request r30)
      : r25_(std::move(r25)), r30_(std::move(r30)), built_source25_(r25_.Source),
        built_source30_(r30_.Source), built_ext30_(r30_.Ext) {}

  // Tailors the request of the entry's version and returns its JSON; empty when encoding failed
  // (already logged).
  std::string EncodeFor(const customapi::Dsp& dsp, int64_t tmax);

  // The JSON that EncodeFor gave `entries[i]` when the entries were tailored in list order,
  // encoded again, so that an auction need not hold every DSP's request until it has its winners.
  std::string EncodeAsSentTo(const std::vector<customapi::Dsp>& entries, size_t i, int64_t tmax);

 private:
  void Tailor(const customapi::Dsp& dsp, int64_t tmax);

  openrtb::BidRequest r25_;
  openrtb3::Request r30_;
  // What the builders left in the members that tailoring only ever replaces.
  std::optional<openrtb::Source> built_source25_;
  std::optional<openrtb3::Source> built_source30_;
  json::Raw built_ext30_;
};

}  // namespace ad
