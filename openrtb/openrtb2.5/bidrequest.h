/*
 * Describes the bid request sent to a bidder and the device, user, regulation and source records
 * it carries. BidRequest is the root. Its impression list comes from impression.h and its site or
 * app from inventory.h, and both Device and User may hold a Geo. Each struct's json_fields binds
 * members to JSON keys; at request level only id and at are written even when empty.
 * BidRequest::Validate walks the request top-down and defers to Impression::Validate for each
 * impression.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb2.5/impression.h"
#include "openrtb/openrtb2.5/inventory.h"
#include "openrtb/openrtb2.5/pmp.h"
#include "platform/errors/error_value.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

namespace openrtb {

// BidRequest::Validate returns these in the order its checks run, and the first failing check
// wins.
extern const errors::ErrorValue ErrInvalidReqNoID;
extern const errors::ErrorValue ErrInvalidReqNoImps;
extern const errors::ErrorValue ErrInvalidReqMultiInv;

// device.geo, user.geo
struct Geo {
  // Lat and Lon default to 0, so a missing coordinate and an explicit 0 decode to the same value.
  double Lat = 0;
  double Lon = 0;
  int64_t Type = 0;
  int64_t Accuracy = 0;
  int64_t LastFix = 0;
  int64_t IPService = 0;
  std::string Country;
  std::string Region;
  // The key keeps the mixed-case spelling regionFIPS104, unlike the other Geo keys.
  std::string RegionFIPS104;
  std::string Metro;
  std::string City;
  std::string Zip;
  int64_t UTCOffset = 0;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Geo;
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
  std::optional<openrtb::Geo> Geo;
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
  // The hashed identifiers map to keys with a d prefix, IDSHA1 to didsha1 and PIDSHA1 to dpidsha1,
  // while MacSHA1 and MacMD5 keep their names as keys.
  std::string IDSHA1;
  std::string IDMD5;
  std::string PIDSHA1;
  std::string PIDMD5;
  std::string MacSHA1;
  std::string MacMD5;
  json::Raw Ext;

  // Member names and keys differ in several places, for example OSVer to osv, HwVer to hwv and
  // ConnType to connectiontype, so match JSON by this table and not by member names.
  static constexpr auto json_fields() {
    using json::field;
    using R = Device;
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

// user
struct User {
  std::string ID;
  std::string Consent;
  std::string BuyerID;
  std::string BuyerUID;
  int64_t YOB = 0;
  std::string Gender;
  std::string Keywords;
  std::string CustomData;
  std::optional<openrtb::Geo> Geo;
  // This uses the Data and Segment records from inventory.h, the same ones site content carries.
  json::List<openrtb::Data> Data;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = User;
    return json::fields(field<&R::ID>("id"), field<&R::Consent>("consent"),
                        field<&R::BuyerID>("buyerid"), field<&R::BuyerUID>("buyeruid"),
                        field<&R::YOB>("yob"), field<&R::Gender>("gender"),
                        field<&R::Keywords>("keywords"), field<&R::CustomData>("customdata"),
                        field<&R::Geo>("geo"), field<&R::Data>("data"), field<&R::Ext>("ext"));
  }
};

// regs
struct Regulations {
  // Coppa is a plain integer, so an absent key and an explicit 0 look the same after decoding.
  int64_t Coppa = 0;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Regulations;
    return json::fields(field<&R::Coppa>("coppa"), field<&R::Ext>("ext"));
  }
};

// source
struct Source {
  // It is written under the short key fd.
  int64_t FinalSaleDecision = 0;
  std::string TransactionID;
  std::string PaymentChain;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Source;
    return json::fields(field<&R::FinalSaleDecision>("fd"), field<&R::TransactionID>("tid"),
                        field<&R::PaymentChain>("pchain"), field<&R::Ext>("ext"));
  }
};

// The bid request sent to a DSP that speaks OpenRTB 2.5.
struct BidRequest {
  std::string ID;
  // Validate rejects the request when this list is empty, then validates each entry in order.
  json::List<Impression> Imp;
  // Site and App are alternatives, and Validate rejects a request that sets both; a request with
  // neither passes.
  std::optional<openrtb::Site> Site;
  std::optional<openrtb::App> App;
  std::optional<openrtb::Device> Device;
  std::optional<openrtb::User> User;
  int64_t Test = 0;
  int64_t AuctionType = 0;  // written even when never set
  int64_t TMax = 0;
  json::List<std::string> WSeat;
  json::List<std::string> BSeat;
  json::List<std::string> WLang;
  int64_t AllImps = 0;
  json::List<std::string> Cur;
  json::List<std::string> Bcat;
  json::List<std::string> BAdv;
  json::List<std::string> BApp;
  std::optional<openrtb::Source> Source;
  std::optional<Regulations> Regs;
  json::Raw Ext;
  std::optional<openrtb::Pmp> Pmp;  // request-level deals; the exchange never sets it

  // ErrInvalidReqNoID, ErrInvalidReqNoImps, ErrInvalidReqMultiInv, the first impression error
  // or nullptr.
  errors::ErrorRef Validate() const;

  // id and at are forced, so a request with AuctionType 0 still writes "at": 0.
  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = BidRequest;
    return json::fields(
        field<&R::ID>("id", always), field<&R::Imp>("imp"), field<&R::Site>("site"),
        field<&R::App>("app"), field<&R::Device>("device"), field<&R::User>("user"),
        field<&R::Test>("test"), field<&R::AuctionType>("at", always), field<&R::TMax>("tmax"),
        field<&R::WSeat>("wseat"), field<&R::BSeat>("bseat"), field<&R::WLang>("wlang"),
        field<&R::AllImps>("allimps"), field<&R::Cur>("cur"), field<&R::Bcat>("bcat"),
        field<&R::BAdv>("badv"), field<&R::BApp>("bapp"), field<&R::Source>("source"),
        field<&R::Regs>("regs"), field<&R::Ext>("ext"), field<&R::Pmp>("pmp"));
  }
};

}  // namespace openrtb
