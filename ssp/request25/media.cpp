/*
 * Converts the ad request's banner, video, audio, native and private-marketplace objects into
 * OpenRTB 2.5 records by copying members. Video and audio share ToCompanions for their companion
 * banners. Native assets take their shared members from ToAssetWithoutVideo, with the video
 * converted here by ToVideo.
 */
#include "ssp/request25/media.h"

#include "ssp/request25/common_objects.h"

namespace request25 {

// Only size, position, mimes and id are carried into the banner.
openrtb::Banner ToBanner(const customapi::Banner& in) {
  openrtb::Banner out;
  out.W = in.W;
  out.H = in.H;
  out.Pos = in.Pos;
  out.Mimes = in.Mimes;
  out.ID = in.ID;
  return out;
}

namespace {

json::List<openrtb::Banner> ToCompanions(const json::List<customapi::Banner>& in) {
  json::List<openrtb::Banner> out;
  // There is no make() call here, unlike ToMetrics: an input with no companions leaves the output
  // list as it was default-constructed.
  for (const customapi::Banner& banner : in) {
    out.push_back(ToBanner(banner));
  }
  return out;
}

openrtb::Asset ToAsset(const customapi::Asset& in) {
  auto out = request25::ToAssetWithoutVideo<openrtb::Asset>(in);
  // The asset's video goes through the same ToVideo as an impression's video, companions included.
  if (in.Video) {
    out.Video = ToVideo(*in.Video);
  }
  return out;
}

}  // namespace

openrtb::Video ToVideo(const customapi::Video& in) {
  openrtb::Video out;
  out.Mimes = in.Mimes;
  out.MinDuration = in.MinDuration;
  out.MaxDuration = in.MaxDuration;
  out.Protocols = in.Protocols;
  out.Protocol = in.Protocol;
  out.W = in.W;
  out.H = in.H;
  out.StartDelay = in.StartDelay;
  out.Linearity = in.Linearity;
  out.Skip = in.Skip;
  out.SkipMin = in.SkipMin;
  out.SkipAfter = in.SkipAfter;
  out.Sequence = in.Sequence;
  out.BAttr = in.BAttr;
  out.MaxExtended = in.MaxExtended;
  out.MinBitrate = in.MinBitrate;
  out.MaxBitrate = in.MaxBitrate;
  out.BoxingAllowed = in.BoxingAllowed;
  out.PlaybackMethod = in.PlaybackMethod;
  out.Delivery = in.Delivery;
  out.Pos = in.Pos;
  out.CompanionAd = ToCompanions(in.CompanionAd);
  out.Api = in.Api;
  out.CompanionType = in.CompanionType;
  out.Placement = in.Placement;
  out.Ext = in.Ext;
  return out;
}

openrtb::Audio ToAudio(const customapi::Audio& in) {
  openrtb::Audio out;
  out.Mimes = in.Mimes;
  out.MinDuration = in.MinDuration;
  out.MaxDuration = in.MaxDuration;
  out.Protocols = in.Protocols;
  out.StartDelay = in.StartDelay;
  out.Sequence = in.Sequence;
  out.BAttr = in.BAttr;
  out.MaxExtended = in.MaxExtended;
  out.MinBitrate = in.MinBitrate;
  out.MaxBitrate = in.MaxBitrate;
  out.Delivery = in.Delivery;
  out.CompanionAd = ToCompanions(in.CompanionAd);
  out.API = in.API;
  out.CompanionType = in.CompanionType;
  out.MaxSequence = in.MaxSequence;
  out.Feed = in.Feed;
  out.Stitched = in.Stitched;
  out.NVol = in.NVol;
  out.Ext = in.Ext;
  return out;
}

openrtb::Native ToNative(const customapi::Native& in) {
  openrtb::Native out;
  // A native with no request, or with an empty asset list, becomes an empty Native whose Request
  // stays unset.
  if (!in.Request || in.Request->Asset.empty()) {
    return out;
  }
  openrtb::Nativefmt& request = out.Request.emplace();
  for (const std::optional<customapi::Asset>& asset : in.Request->Asset) {
    if (asset) {
      request.Asset.push_back(ToAsset(*asset));
    } else {
      // An absent asset stays as an empty entry, so asset positions match the input.
      request.Asset.emplace_back(std::nullopt);
    }
  }
  return out;
}

openrtb::Pmp ToPmp(const customapi::Pmp& in) {
  openrtb::Pmp out;
  out.Private = in.Private;
  // Deals are carried only for a private auction; with Private 0, any deals in the input are
  // dropped.
  if (in.Private != 0) {
    for (const customapi::Deal& deal : in.Deals) {
      openrtb::Deal& copy = out.Deals.emplace_back();
      copy.ID = deal.ID;
      // Only the deal's id and floor are carried; the input's Flr becomes BidFloor.
      copy.BidFloor = deal.Flr;
    }
  }
  out.Ext = in.Ext;
  return out;
}

}  // namespace request25
