#pragma once

#include "openrtb/openrtb2.5/bidrequest.h"
#include "openrtb/openrtb2.5/impression.h"
#include "openrtb/openrtb2.5/inventory.h"
#include "platform/json/types.h"
#include "ssp/customapi/custom_request.h"

// Mappings from the ad request that the 2.5 and the 3.0 builders share. Geo, user, publisher and
// metric are the same records in both versions; the app and the device have the same members,
// so one template fills either version's record. Everything is copied: the auction edits the
// built requests per DSP, and the ad request must stay as it was decoded.

namespace request25 {

openrtb::Geo ToGeo(const customapi::Geo& in);
openrtb::Publisher ToPublisher(const customapi::Publisher& in);

// Every member; "data" and each entry's "segment" only when they have entries.
openrtb::User ToUser(const customapi::User& in);

// A made list, so that an impression without metrics still carries an empty one.
json::List<openrtb::Metric> ToMetrics(const json::List<customapi::Metric>& in);

// Every member but "connectiontype", which no bid request carries.
template <class DeviceT>
DeviceT ToDevice(const customapi::Device& in) {
  DeviceT out;
  out.UA = in.UA;
  if (in.Geo) {
    out.Geo = ToGeo(*in.Geo);
  }
  out.DNT = in.DNT;
  out.LMT = in.LMT;
  out.IP = in.IP;
  out.IPv6 = in.IPv6;
  out.DeviceType = in.DeviceType;
  out.Make = in.Make;
  out.Model = in.Model;
  out.OS = in.OS;
  out.OSVer = in.OSVer;
  out.HwVer = in.HwVer;
  out.H = in.H;
  out.W = in.W;
  out.PPI = in.PPI;
  out.PxRatio = in.PxRatio;
  out.JS = in.JS;
  out.GeoFetch = in.GeoFetch;
  out.FlashVer = in.FlashVer;
  out.Language = in.Language;
  out.Carrier = in.Carrier;
  out.MCCMNC = in.MCCMNC;
  out.IFA = in.IFA;
  out.IDSHA1 = in.IDSHA1;
  out.IDMD5 = in.IDMD5;
  out.PIDSHA1 = in.PIDSHA1;
  out.PIDMD5 = in.PIDMD5;
  out.MacSHA1 = in.MacSHA1;
  out.MacMD5 = in.MacMD5;
  out.Ext = in.Ext;
  return out;
}

// The members a site and an app share, into either version's inventory part.
template <class InventoryT, class SourceT>
void FillInventory(const SourceT& in, InventoryT& out) {
  out.ID = in.ID;
  out.Name = in.Name;
  out.Domain = in.Domain;
  out.Cat = in.Cat;
  out.SectionCat = in.SectionCat;
  out.PageCat = in.PageCat;
  out.PrivacyPolicy = in.PrivacyPolicy;
  if (in.Publisher) {
    out.Publisher = ToPublisher(*in.Publisher);
  }
  out.Keywords = in.Keywords;
}

// The app's own members (its embedded inventory part is always empty after decoding); "ext" is
// not carried. The caller checks for a bundle.
template <class AppT>
AppT ToApp(const customapi::App& in) {
  AppT out;
  FillInventory(in, out.Inventory);
  out.Bundle = in.Bundle;
  out.StoreURL = in.StoreURL;
  out.Ver = in.Ver;
  out.Paid = in.Paid;
  return out;
}

// A native asset request's members but its video, which each version converts its own way.
template <class AssetT>
AssetT ToAssetWithoutVideo(const customapi::Asset& in) {
  AssetT out;
  out.Id = in.Id;
  out.Req = in.Req;
  if (in.Title) {
    out.Title.emplace().Len = in.Title->Len;
  }
  if (in.Img) {
    auto& img = out.Img.emplace();
    img.Type = in.Img->Type;
    img.W = in.Img->W;
    img.Wmin = in.Img->Wmin;
    img.H = in.Img->H;
    img.Hmin = in.Img->Hmin;
    img.Mime = in.Img->Mime;
  }
  if (in.Data) {
    auto& data = out.Data.emplace();
    data.Type = in.Data->Type;
    data.Len = in.Data->Len;
  }
  return out;
}

}  // namespace request25
