#pragma once

#include "openrtb/openrtb3/placement.h"
#include "ssp/customapi/media.h"

// The media of an impression in their 3.0 form, with the 3.0 keys.

namespace request30 {

// "boxing" is carried for the impression's own video only, never for a native asset's.
enum class Boxing { Carried, Dropped };

openrtb3::Video ToVideo(const customapi::Video& in, Boxing boxing);
openrtb3::Audio ToAudio(const customapi::Audio& in);

// The asset list only when the native request has one with entries; a null asset stays null.
openrtb3::Nativefmt ToNativefmt(const customapi::Native& in);

// One display format of the given size, as a banner and each companion carry it.
json::List<std::optional<openrtb3::Displayfmt>> SingleFormat(int64_t w, int64_t h);

}  // namespace request30
