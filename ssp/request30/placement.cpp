/*
 * Converts an impression's media into the 3.0 placement forms: video, audio, native assets and the
 * companion banners of video and audio. Each companion becomes a Comp holding one display with the
 * banner's mimes and a single format from SingleFormat. Native assets go through the shared 2.5
 * asset converter and take their video from ToVideo with boxing dropped.
 */
#include "ssp/request30/placement.h"

#include "ssp/request25/common_objects.h"

namespace request30 {

// The list holds exactly one format, so a 300 by 250 banner goes out as one size; no zero check is
// made, so 0 by 0 is kept as given.
json::List<std::optional<openrtb3::Displayfmt>> SingleFormat(int64_t w, int64_t h) {
  openrtb3::Displayfmt fmt;
  fmt.W = w;
  fmt.H = h;
  return {fmt};
}

namespace {

// Companion banners keep their mimes and size; "pos" and "id" stay behind.
json::List<std::optional<openrtb3::Comp>> ToComps(const json::List<customapi::Banner>& in) {
  json::List<std::optional<openrtb3::Comp>> out;
  for (const customapi::Banner& banner : in) {
    // emplace_back returns the new optional, already holding a Comp, so its Display can be made in
    // place; companions keep the list's order and count.
    openrtb3::Display& display = out.emplace_back(openrtb3::Comp{})->Display.emplace();
    display.Mimes = banner.Mimes;
    display.Displayfmt = SingleFormat(banner.W, banner.H);
  }
  return out;
}

openrtb3::Asset ToAsset(const customapi::Asset& in) {
  auto out = request25::ToAssetWithoutVideo<openrtb3::Asset>(in);
  if (in.Video) {
    out.Video = ToVideo(*in.Video, Boxing::Dropped);
  }
  return out;
}

}  // namespace

// "protocol", "sequence", "battr" and "ext" have no 3.0 place; "playend" is never set.
openrtb3::Video ToVideo(const customapi::Video& in, Boxing boxing) {
  openrtb3::Video out;
  out.Mime = in.Mimes;
  out.Mindur = in.MinDuration;
  out.Maxdur = in.MaxDuration;
  out.Ctype = in.Protocols;
  out.W = in.W;
  out.H = in.H;
  out.Delay = in.StartDelay;
  out.Linear = in.Linearity;
  out.Skip = in.Skip;
  out.Skipmin = in.SkipMin;
  out.Skipafter = in.SkipAfter;
  out.MaxExtended = in.MaxExtended;
  out.Minbitr = in.MinBitrate;
  out.Maxbitr = in.MaxBitrate;
  // Boxing is copied only when the caller asks for it and the ad request sets it; otherwise the
  // 3.0 member stays unset.
  if (boxing == Boxing::Carried && in.BoxingAllowed) {
    out.Boxing = *in.BoxingAllowed;
  }
  out.Playmethod = in.PlaybackMethod;
  out.Delivery = in.Delivery;
  out.Pos = in.Pos;
  out.Comp = ToComps(in.CompanionAd);
  out.Api = in.Api;
  out.Comptype = in.CompanionType;
  out.Ptype = in.Placement;
  return out;
}

// "sequence", "battr", "stitched" and "ext" have no 3.0 place; the skip members, "playmethod"
// and "maxext" are never set.
openrtb3::Audio ToAudio(const customapi::Audio& in) {
  openrtb3::Audio out;
  out.Mime = in.Mimes;
  out.Mindur = in.MinDuration;
  out.Maxdur = in.MaxDuration;
  out.Ctype = in.Protocols;
  out.Delay = in.StartDelay;
  out.MaxExtended = in.MaxExtended;
  out.Minbitr = in.MinBitrate;
  out.Maxbitr = in.MaxBitrate;
  out.Delivery = in.Delivery;
  out.Comp = ToComps(in.CompanionAd);
  out.Api = in.API;
  out.Comptype = in.CompanionType;
  out.Maxseq = in.MaxSequence;
  out.Feed = in.Feed;
  out.Nvol = in.NVol;
  return out;
}

openrtb3::Nativefmt ToNativefmt(const customapi::Native& in) {
  openrtb3::Nativefmt out;
  if (!in.Request) {
    return out;
  }
  for (const std::optional<customapi::Asset>& asset : in.Request->Asset) {
    if (asset) {
      out.Asset.push_back(ToAsset(*asset));
    } else {
      out.Asset.emplace_back(std::nullopt);
    }
  }
  return out;
}

}  // namespace request30
