/*
 * Holds a video placement's defaults and checks. A missing boxing flag reads as 1. Validate
 * requires mime types and some protocol. json_normalize turns an unset sequence and linearity into
 * 1.
 */
#include "openrtb/openrtb2.5/video.h"

namespace openrtb {

const errors::ErrorValue ErrInvalidVideoNoMimes{"openrtb: video has no mimes"};
const errors::ErrorValue ErrInvalidVideoNoLinearity{"openrtb: video linearity missing"};
const errors::ErrorValue ErrInvalidVideoNoMinDuration{"openrtb: video min-duration missing"};
const errors::ErrorValue ErrInvalidVideoNoMaxDuration{"openrtb: video max-duration missing"};
const errors::ErrorValue ErrInvalidVideoNoProtocols{"openrtb: video protocols missing"};

int64_t Video::GetBoxingAllowed() const { return BoxingAllowed.value_or(1); }

errors::ErrorRef Video::Validate() const {
  // Mimes are checked first, so a video with neither mimes nor protocols reports the mime error.
  if (Mimes.empty()) {
    return &ErrInvalidVideoNoMimes;
  }
  // Either the single Protocol or a non-empty Protocols list is enough, so Protocol 0 with
  // Protocols [2] passes.
  if (Protocol == 0 && Protocols.empty()) {
    return &ErrInvalidVideoNoProtocols;
  }
  return nullptr;
}

// Only 0 is replaced, so a value that is already set, such as Linearity 2, is kept.
void Video::json_normalize(Video& v) {
  if (v.Sequence == 0) {
    v.Sequence = 1;
  }
  if (v.Linearity == 0) {
    v.Linearity = 1;
  }
}

}  // namespace openrtb
