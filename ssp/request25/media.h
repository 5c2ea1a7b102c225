#pragma once

#include "openrtb/openrtb2.5/audio.h"
#include "openrtb/openrtb2.5/banner.h"
#include "openrtb/openrtb2.5/impression.h"
#include "openrtb/openrtb2.5/pmp.h"
#include "openrtb/openrtb2.5/video.h"
#include "ssp/customapi/impression.h"
#include "ssp/customapi/media.h"

// What an impression offers, from the ad request's form to the 2.5 one. The 2.5 defaults
// (sequence, linearity, deal auction type) are not added here: encoding fills them in.

namespace request25 {

// "w", "h", "pos", "mimes" and "id"; nothing else of the 2.5 banner is set.
openrtb::Banner ToBanner(const customapi::Banner& in);

// All members one to one; the companion list only when it has entries.
openrtb::Video ToVideo(const customapi::Video& in);
openrtb::Audio ToAudio(const customapi::Audio& in);

// The native request only when it has assets; a null asset stays null.
openrtb::Native ToNative(const customapi::Native& in);

// Deals are carried only for a private auction.
openrtb::Pmp ToPmp(const customapi::Pmp& in);

}  // namespace request25
