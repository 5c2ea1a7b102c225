/*
 * Copies the ad request's geo, publisher, user and metric records into their OpenRTB 2.5
 * counterparts member by member. ToUser builds on ToGeo and the file-local ToData, and the
 * header's templates use ToGeo and ToPublisher for devices and inventory.
 */
#include "ssp/request25/common_objects.h"

namespace request25 {

openrtb::Geo ToGeo(const customapi::Geo& in) {
  openrtb::Geo out;
  out.Lat = in.Lat;
  out.Lon = in.Lon;
  out.Type = in.Type;
  out.Accuracy = in.Accuracy;
  out.LastFix = in.LastFix;
  out.IPService = in.IPService;
  out.Country = in.Country;
  out.Region = in.Region;
  out.RegionFIPS104 = in.RegionFIPS104;
  out.Metro = in.Metro;
  out.City = in.City;
  out.Zip = in.Zip;
  out.UTCOffset = in.UTCOffset;
  out.Ext = in.Ext;
  return out;
}

openrtb::Publisher ToPublisher(const customapi::Publisher& in) {
  openrtb::Publisher out;
  out.ID = in.ID;
  out.Name = in.Name;
  out.Cat = in.Cat;
  out.Domain = in.Domain;
  out.Ext = in.Ext;
  return out;
}

namespace {

openrtb::Data ToData(const customapi::Data& in) {
  openrtb::Data out;
  out.ID = in.ID;
  out.Name = in.Name;
  for (const customapi::Segment& seg : in.Segment) {
    // One output segment is appended per input segment, so an input with no segments leaves the
    // output list as it was default-constructed.
    openrtb::Segment& copy = out.Segment.emplace_back();
    copy.ID = seg.ID;
    copy.Name = seg.Name;
    copy.Value = seg.Value;
    copy.Ext = seg.Ext;
  }
  out.Ext = in.Ext;
  return out;
}

}  // namespace

openrtb::User ToUser(const customapi::User& in) {
  openrtb::User out;
  out.ID = in.ID;
  out.Consent = in.Consent;
  out.BuyerID = in.BuyerID;
  out.BuyerUID = in.BuyerUID;
  out.YOB = in.YOB;
  out.Gender = in.Gender;
  out.Keywords = in.Keywords;
  out.CustomData = in.CustomData;
  // Geo is optional; the output stays unset when the input has none.
  if (in.Geo) {
    out.Geo = ToGeo(*in.Geo);
  }
  for (const customapi::Data& data : in.Data) {
    // Data entries are appended only as they exist, so no input data leaves the output list
    // untouched.
    out.Data.push_back(ToData(data));
  }
  out.Ext = in.Ext;
  return out;
}

json::List<openrtb::Metric> ToMetrics(const json::List<customapi::Metric>& in) {
  json::List<openrtb::Metric> out;
  // The list is made before the loop, unlike the data and segment lists above, which change only
  // when entries are appended.
  out.make();
  for (const customapi::Metric& m : in) {
    openrtb::Metric& copy = out.emplace_back();
    copy.Type = m.Type;
    copy.Value = m.Value;
    copy.Vendor = m.Vendor;
    copy.Ext = m.Ext;
  }
  return out;
}

}  // namespace request25
