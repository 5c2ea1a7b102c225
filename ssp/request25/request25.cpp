/*
 * Builds the OpenRTB 2.5 bid request from a decoded ad request by copying members into fresh 2.5
 * records. FormCommonObjects turns each impression into a 2.5 impression through ToImpression and
 * the media converters. It then converts site, app, device, user and regs, and lifts the
 * restriction lists to the request's top level. The restrictions' "secure" is read once and
 * stamped on every impression.
 */
#include "ssp/request25/request25.h"

#include "ssp/request25/common_objects.h"
#include "ssp/request25/media.h"

namespace request25 {

namespace {

// The restrictions' "secure" goes on every impression.
openrtb::Impression ToImpression(const customapi::Impression& in, int64_t secure) {
  // Each medium is converted only when the ad request has it, so an impression may carry several
  // media or none.
  openrtb::Impression out;
  out.ID = in.ID;
  out.Secure = secure;
  out.BidFloor = in.BidFloor;
  out.Metric = ToMetrics(in.Metric);
  if (in.Banner) {
    out.Banner = ToBanner(*in.Banner);
  }
  if (in.Video) {
    out.Video = ToVideo(*in.Video);
  }
  if (in.Audio) {
    out.Audio = ToAudio(*in.Audio);
  }
  if (in.Native) {
    out.Native = ToNative(*in.Native);
  }
  if (in.Pmp) {
    out.Pmp = ToPmp(*in.Pmp);
  }
  return out;
}

// The site's own members; its "ext" and the inline extension members stay behind.
openrtb::Site ToSite(const customapi::Site& in) {
  openrtb::Site out;
  FillInventory(in, out.Inventory);
  out.Amp = in.Amp;
  out.Page = in.Page;
  out.Ref = in.Ref;
  out.Search = in.Search;
  out.Mobile = in.Mobile;
  return out;
}

// 2.5 regulations know only "coppa" and "ext".
openrtb::Regulations ToRegs(const customapi::Regulations& in) {
  openrtb::Regulations out;
  out.Coppa = in.Coppa;
  out.Ext = in.Ext;
  return out;
}

}  // namespace

openrtb::BidRequest FormCommonObjects(const customapi::CustomRequest& req) {
  openrtb::BidRequest out;
  out.ID = req.ID;
  // With no restrictions, every impression gets secure 0.
  const int64_t secure = req.Restrictions ? req.Restrictions->Secure : 0;
  for (const customapi::Impression& imp : req.Imp) {
    out.Imp.push_back(ToImpression(imp, secure));
  }
  // A site with an empty id is left out, and so is an app with an empty bundle, even when their
  // other members are set.
  if (req.Site && !req.Site->ID.empty()) {
    out.Site = ToSite(*req.Site);
  }
  if (req.App && !req.App->Bundle.empty()) {
    out.App = ToApp<openrtb::App>(*req.App);
  }
  if (req.Device) {
    out.Device = ToDevice<openrtb::Device>(*req.Device);
  }
  if (req.User) {
    out.User = ToUser(*req.User);
  }
  if (req.Regs) {
    out.Regs = ToRegs(*req.Regs);
  }
  if (req.Restrictions) {
    out.Test = req.Restrictions->Test;
    out.Bcat = req.Restrictions->Bcat;
    out.BAdv = req.Restrictions->Badv;
    out.BApp = req.Restrictions->Bapp;
  }
  return out;
}

}  // namespace request25
