#include "ssp/request30/request30.h"

#include "platform/json/json.h"
#include "ssp/request25/common_objects.h"
#include "ssp/request30/context.h"
#include "ssp/request30/placement.h"

namespace request30 {

namespace {

// A banner and a native request share the one display of the placement; an impression with no
// media at all keeps no spec.
std::optional<openrtb3::Spec> ToSpec(const customapi::Impression& in, int64_t secure) {
  if (!in.Banner && !in.Video && !in.Audio && !in.Native) {
    return std::nullopt;
  }
  openrtb3::Placement placement;
  placement.Secure = secure;
  if (in.Banner || in.Native) {
    openrtb3::Display& display = placement.Display.emplace();
    if (in.Banner) {
      display.Mimes = in.Banner->Mimes;
      display.Displayfmt = SingleFormat(in.Banner->W, in.Banner->H);
    }
    if (in.Native) {
      display.Nativefmt = ToNativefmt(*in.Native);
    }
  }
  if (in.Video) {
    placement.Video = ToVideo(*in.Video, Boxing::Carried);
  }
  if (in.Audio) {
    placement.Audio = ToAudio(*in.Audio);
  }
  openrtb3::Spec spec;
  spec.Placement = std::move(placement);
  return spec;
}

// Deals only for a private auction; the pmp's "ext" has no 3.0 place.
void ApplyPmp(const customapi::Pmp& in, openrtb3::Item& out) {
  out.Private = in.Private;
  if (in.Private == 0) {
    return;
  }
  for (const customapi::Deal& deal : in.Deals) {
    openrtb3::Deal& copy = out.Deal.emplace_back();
    copy.ID = deal.ID;
    copy.Flr = deal.Flr;
  }
}

openrtb3::Item ToItem(const customapi::Impression& in, int64_t secure) {
  openrtb3::Item out;
  out.ID = in.ID;
  out.Flr = in.BidFloor;
  out.Metric = request25::ToMetrics(in.Metric);
  out.Spec = ToSpec(in, secure);
  if (in.Pmp) {
    ApplyPmp(*in.Pmp, out);
  }
  return out;
}

// The restrictions' "ext" as the writer would send it: whitespace between tokens removed.
json::Raw CompactExt(const json::Raw& ext) {
  json::Encoded encoded = json::Marshal(ext);
  if (encoded.error) {
    return {};
  }
  return json::Raw{std::move(encoded.text)};
}

}  // namespace

openrtb3::Request FormCommonObjects(const customapi::CustomRequest& req) {
  openrtb3::Request out;
  out.ID = req.ID;
  const int64_t secure = req.Restrictions ? req.Restrictions->Secure : 0;
  out.Item.make();
  for (const customapi::Impression& imp : req.Imp) {
    out.Item.push_back(ToItem(imp, secure));
  }
  out.Context = ToContext(req);
  if (req.Restrictions) {
    // The 3.0 "test" is 8 bits wide: only the low byte of the ad request's value survives.
    out.Test = static_cast<int8_t>(req.Restrictions->Test);
    if (!req.Restrictions->Ext.empty()) {
      out.Ext = CompactExt(req.Restrictions->Ext);
    }
  }
  return out;
}

}  // namespace request30
