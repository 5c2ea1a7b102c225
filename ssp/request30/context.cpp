/*
 * Builds the OpenRTB 3.0 context from a decoded ad request, converting each part the request has
 * on its own. The app, device, user and publisher converters of the 2.5 request are reused, so
 * both versions copy those members the same way. ToContext is the only entry point; the private
 * converters copy members one to one and rename them where the 3.0 keys differ.
 */
#include "ssp/request30/context.h"

#include "ssp/request25/common_objects.h"

namespace request30 {

namespace {

using request25::ToPublisher;

openrtb3::Regulations ToRegs(const customapi::Regulations& in) {
  openrtb3::Regulations out;
  out.GDPR = in.Gdpr;
  out.Coppa = in.Coppa;
  out.CCPA = in.Ccpa;
  out.Ext = in.Ext;
  return out;
}

// "secure" and "test" go elsewhere: onto the placements and the request.
openrtb3::Restrictions ToRestrictions(const customapi::Restrictions& in) {
  openrtb3::Restrictions out;
  out.Cattax = in.Cattax;
  out.Bcat = in.Bcat;
  out.Badv = in.Badv;
  out.Bapp = in.Bapp;
  out.Battr = in.Battr;
  out.Ext = in.Ext;
  return out;
}

// The 3.0 site has no "keywords", "privacypolicy" or "search"; the site's extension members
// stay behind.
openrtb3::Site ToSite(const customapi::Site& in) {
  openrtb3::Site out;
  out.ID = in.ID;
  out.Name = in.Name;
  out.Cat = in.Cat;
  out.PageCat = in.PageCat;
  // The 3.0 keys differ here: "sectioncat" goes out as "seccat", and below, "ref" goes out as
  // "refpage".
  out.SecCat = in.SectionCat;
  out.Domain = in.Domain;
  out.Mobile = in.Mobile;
  out.Amp = in.Amp;
  out.Page = in.Page;
  out.RefPage = in.Ref;
  if (in.Publisher) {
    out.Pub = ToPublisher(*in.Publisher);
  }
  return out;
}

openrtb3::Dooh ToDooh(const customapi::Dooh& in) {
  openrtb3::Dooh out;
  out.ID = in.ID;
  if (in.Pub) {
    out.Pub = ToPublisher(*in.Pub);
  }
  out.Fixed = in.Fixed;
  out.Etime = in.Etime;
  return out;
}

}  // namespace

openrtb3::Context ToContext(const customapi::CustomRequest& req) {
  openrtb3::Context out;
  // This is the same rule as the 2.5 request: a site without an id or an app without a bundle is
  // left out, so the context holds both only when both pass.
  if (req.Site && !req.Site->ID.empty()) {
    out.Site = ToSite(*req.Site);
  }
  if (req.App && !req.App->Bundle.empty()) {
    out.App = request25::ToApp<openrtb3::App>(*req.App);
  }
  if (req.Device) {
    out.Device = request25::ToDevice<openrtb3::Device>(*req.Device);
  }
  if (req.User) {
    out.User = request25::ToUser(*req.User);
  }
  if (req.Regs) {
    out.Regs = ToRegs(*req.Regs);
  }
  if (req.Restrictions) {
    out.Restrictions = ToRestrictions(*req.Restrictions);
  }
  if (req.Dooh) {
    out.Dooh = ToDooh(*req.Dooh);
  }
  return out;
}

}  // namespace request30
