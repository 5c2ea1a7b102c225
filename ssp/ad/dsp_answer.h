#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/record.h"
#include "platform/settings/settings.h"
#include "ssp/ad/auction_charge.h"
#include "ssp/ad/bidder_response.h"
#include "ssp/customapi/dsp.h"

namespace ad {

// One non-empty DSP answer as the auction read it.
struct AnswerRead {
  // None when the answer's charge did not fit: it counts as no answer from that DSP.
  std::optional<bidderResponse> place;
  std::string refused_id;  // the top-level "id" of a refused answer

  // The id its response event carries.
  const std::string& ResponseId() const;
};

// Budget bytes that reading an answer of `body_bytes` holds while it is read, before it is
// parsed: `dsp_answer_read_multiple` per byte, for its copies and its parsed document.
std::uint64_t ReadingCharge(std::size_t body_bytes, const settings::Settings& limits);

// Budget bytes that the records an answer decodes into hold until its auction ends, from what its
// parsed document will build (`built`, counted from the records' declarations) at
// `dsp_answer_built_multiple`.
std::uint64_t BuiltCharge(const json::Built& built, const settings::Settings& limits);

// Reads `body` as the answer of `dsp`'s version, charging `charge` before each step: its reading
// before it is parsed, then, from the parsed document, what its records will build before any
// is built; then it is decoded from that parse. An answer a charge does not fit is logged and
// not decoded (its top-level id read when it was parsed). A decoding error is logged and the
// record keeps what was read before it (nothing for a body that is not JSON, which builds
// nothing beyond its reading). A 2.5 answer is first shown on standard output.
AnswerRead ReadAnswer(const customapi::Dsp& dsp, std::string_view body, AuctionCharge& charge,
                      const settings::Settings& limits);

}  // namespace ad
