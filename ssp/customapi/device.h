/*
 * Declares the device object and the geo object it shares with user.geo, each as a plain struct
 * whose json_fields binds every member to its JSON key. Numbers default to 0 and strings to empty,
 * so a missing key reads as zero or empty. Ext is kept as json::Raw rather than decoded into a
 * record. No field here carries json::always.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/record.h"
#include "platform/json/types.h"

namespace customapi {

// device.geo, user.geo
struct Geo {
  double Lat = 0;
  double Lon = 0;
  int64_t Type = 0;
  int64_t Accuracy = 0;
  int64_t LastFix = 0;
  int64_t IPService = 0;
  std::string Country;
  std::string Region;
  std::string RegionFIPS104;
  std::string Metro;
  std::string City;
  std::string Zip;
  int64_t UTCOffset = 0;
  // Kept as raw JSON, so whatever the ext object holds is carried without a record for it.
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Geo;
    // "regionFIPS104" is the only key here written with capitals.
    return json::fields(field<&R::Lat>("lat"), field<&R::Lon>("lon"), field<&R::Type>("type"),
                        field<&R::Accuracy>("accuracy"), field<&R::LastFix>("lastfix"),
                        field<&R::IPService>("ipservice"), field<&R::Country>("country"),
                        field<&R::Region>("region"), field<&R::RegionFIPS104>("regionFIPS104"),
                        field<&R::Metro>("metro"), field<&R::City>("city"), field<&R::Zip>("zip"),
                        field<&R::UTCOffset>("utcoffset"), field<&R::Ext>("ext"));
  }
};

// device
struct Device {
  std::string UA;
  // The member hides the type's name inside the struct, so the type is named through the
  // customapi:: qualifier; being optional, an absent geo differs from one at 0,0.
  std::optional<customapi::Geo> Geo;
  int64_t DNT = 0;
  int64_t LMT = 0;
  std::string IP;
  std::string IPv6;
  int64_t DeviceType = 0;
  std::string Make;
  std::string Model;
  std::string OS;
  std::string OSVer;
  std::string HwVer;
  int64_t H = 0;
  int64_t W = 0;
  int64_t PPI = 0;
  double PxRatio = 0;
  int64_t JS = 0;
  int64_t GeoFetch = 0;
  std::string FlashVer;
  std::string Language;
  std::string Carrier;
  std::string MCCMNC;
  int64_t ConnType = 0;
  std::string IFA;
  std::string IDSHA1;
  std::string IDMD5;
  std::string PIDSHA1;
  std::string PIDMD5;
  std::string MacSHA1;
  std::string MacMD5;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Device;
    // Several keys differ from their member names: OSVer is "osv", HwVer is "hwv", ConnType is
    // "connectiontype", IDSHA1 is "didsha1" and PIDSHA1 is "dpidsha1"; the JSON side must be
    // matched by these keys, not by the member names.
    return json::fields(
        field<&R::UA>("ua"), field<&R::Geo>("geo"), field<&R::DNT>("dnt"), field<&R::LMT>("lmt"),
        field<&R::IP>("ip"), field<&R::IPv6>("ipv6"), field<&R::DeviceType>("devicetype"),
        field<&R::Make>("make"), field<&R::Model>("model"), field<&R::OS>("os"),
        field<&R::OSVer>("osv"), field<&R::HwVer>("hwv"), field<&R::H>("h"), field<&R::W>("w"),
        field<&R::PPI>("ppi"), field<&R::PxRatio>("pxratio"), field<&R::JS>("js"),
        field<&R::GeoFetch>("geofetch"), field<&R::FlashVer>("flashver"),
        field<&R::Language>("language"), field<&R::Carrier>("carrier"), field<&R::MCCMNC>("mccmnc"),
        field<&R::ConnType>("connectiontype"), field<&R::IFA>("ifa"), field<&R::IDSHA1>("didsha1"),
        field<&R::IDMD5>("didmd5"), field<&R::PIDSHA1>("dpidsha1"), field<&R::PIDMD5>("dpidmd5"),
        field<&R::MacSHA1>("macsha1"), field<&R::MacMD5>("macmd5"), field<&R::Ext>("ext"));
  }
};

}  // namespace customapi
