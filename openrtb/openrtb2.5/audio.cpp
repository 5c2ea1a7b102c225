/*
 * Rejects an audio object that has no MIME types, and turns a sequence of zero into 1.
 */
#include "openrtb/openrtb2.5/audio.h"

namespace openrtb {

const errors::ErrorValue ErrInvalidAudioNoMimes{"openrtb: audio has no mimes"};

errors::ErrorRef Audio::Validate() const {
  if (Mimes.empty()) {
    return &ErrInvalidAudioNoMimes;
  }
  return nullptr;
}

void Audio::json_normalize(Audio& a) {
  if (a.Sequence == 0) {
    a.Sequence = 1;
  }
}

}  // namespace openrtb
