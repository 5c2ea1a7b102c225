// Cost of the JSON binding on the ad request path: decoding the ad request into its records and
// encoding an OpenRTB 2.5 bid request of the same content, against RapidJSON on the same bytes.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "openrtb/openrtb2.5/bidrequest.h"
#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/customapi/custom_request.h"
#include "ssp/validate/door.h"

namespace {

// The fixture is read once into a function-local static. A missing file and an empty file both
// read as empty text and end the process.
const std::string& AdRequestBody() {
  static const std::string body = [] {
    std::ifstream in(std::string(SSP_SOURCE_DIR) + "/tests/fixtures/customapi/ad_request.json",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().empty()) {
      std::cerr << "ad request fixture not found under " << SSP_SOURCE_DIR << "\n";
      std::exit(1);
    }
    return text.str();
  }();
  return body;
}

// The single Format entry repeats the banner's own width and height.
openrtb::Banner ToBanner(const customapi::Banner& b) {
  openrtb::Banner out;
  out.W = b.W;
  out.H = b.H;
  out.Pos = b.Pos;
  out.Mimes = b.Mimes;
  out.ID = b.ID;
  out.Format = {openrtb::Format{b.W, b.H, {}}};  // the model keeps no format list of its own
  return out;
}

// Companion ads go through ToBanner, so each of them also gains a one-entry Format list.
openrtb::Video ToVideo(const customapi::Video& v) {
  openrtb::Video out;
  out.Mimes = v.Mimes;
  out.MinDuration = v.MinDuration;
  out.MaxDuration = v.MaxDuration;
  out.Protocols = v.Protocols;
  out.W = v.W;
  out.H = v.H;
  out.StartDelay = v.StartDelay;
  out.Linearity = v.Linearity;
  out.Skip = v.Skip;
  out.SkipAfter = v.SkipAfter;
  out.BAttr = v.BAttr;
  out.PlaybackMethod = v.PlaybackMethod;
  out.Delivery = v.Delivery;
  out.Pos = v.Pos;
  for (const customapi::Banner& c : v.CompanionAd) {
    out.CompanionAd.push_back(ToBanner(c));
  }
  out.Api = v.Api;
  out.CompanionType = v.CompanionType;
  out.Placement = v.Placement;
  return out;
}

// `secure` comes from the request's restrictions, since the impression records here do not carry
// it. BuildBidRequest passes 0 when there are no restrictions.
openrtb::Impression ToImpression(const customapi::Impression& imp, int64_t secure) {
  openrtb::Impression out;
  out.ID = imp.ID;
  for (const customapi::Metric& m : imp.Metric) {
    out.Metric.push_back(openrtb::Metric{m.Type, m.Value, m.Vendor, m.Ext});
  }
  out.Metric.make();
  if (imp.Banner) {
    out.Banner = ToBanner(*imp.Banner);
  }
  if (imp.Video) {
    out.Video = ToVideo(*imp.Video);
  }
  if (imp.Pmp) {
    out.Pmp.emplace();
    out.Pmp->Private = imp.Pmp->Private;
    out.Pmp->Ext = imp.Pmp->Ext;
    // Each deal keeps only its id, and its flr becomes BidFloor.
    for (const customapi::Deal& d : imp.Pmp->Deals) {
      openrtb::Deal& deal = out.Pmp->Deals.emplace_back();
      deal.ID = d.ID;
      deal.BidFloor = d.Flr;
    }
  }
  out.BidFloor = imp.BidFloor;
  out.Secure = secure;
  return out;
}

openrtb::Geo ToGeo(const customapi::Geo& g) {
  openrtb::Geo out;
  out.Lat = g.Lat;
  out.Lon = g.Lon;
  out.Type = g.Type;
  out.Country = g.Country;
  out.Region = g.Region;
  out.Metro = g.Metro;
  out.City = g.City;
  out.Zip = g.Zip;
  out.UTCOffset = g.UTCOffset;
  return out;
}

// Fills a site the caller has already emplaced. The publisher is built by position, and its {}
// members are left empty.
void FillSite(const customapi::Site& s, openrtb::Site& out) {
  out.Inventory.ID = s.ID;
  out.Inventory.Name = s.Name;
  out.Inventory.Domain = s.Domain;
  out.Inventory.Cat = s.Cat;
  out.Inventory.PageCat = s.PageCat;
  out.Inventory.PrivacyPolicy = s.PrivacyPolicy;
  if (s.Publisher) {
    out.Inventory.Publisher =
        openrtb::Publisher{s.Publisher->ID, s.Publisher->Name, {}, s.Publisher->Domain, {}};
  }
  out.Inventory.Keywords = s.Keywords;
  out.Page = s.Page;
  out.Ref = s.Ref;
  out.Mobile = s.Mobile;
}

void FillDevice(const customapi::Device& d, openrtb::Device& out) {
  out.UA = d.UA;
  if (d.Geo) {
    out.Geo = ToGeo(*d.Geo);
  }
  out.IP = d.IP;
  out.DeviceType = d.DeviceType;
  out.Make = d.Make;
  out.OS = d.OS;
  out.OSVer = d.OSVer;
  out.H = d.H;
  out.W = d.W;
  out.JS = d.JS;
  out.Language = d.Language;
}

// Each data entry is emplaced and then filled, and its segments are copied field by field.
void FillUser(const customapi::User& u, openrtb::User& out) {
  out.ID = u.ID;
  out.Consent = u.Consent;
  out.BuyerUID = u.BuyerUID;
  out.YOB = u.YOB;
  out.Gender = u.Gender;
  for (const customapi::Data& d : u.Data) {
    openrtb::Data& data = out.Data.emplace_back();
    data.ID = d.ID;
    data.Name = d.Name;
    for (const customapi::Segment& s : d.Segment) {
      data.Segment.push_back(openrtb::Segment{s.ID, s.Name, s.Value, s.Ext});
    }
  }
  out.Ext = u.Ext;
}

// A stand-in for the real builder: enough of the request to weigh like what is sent.
openrtb::BidRequest BuildBidRequest(const customapi::CustomRequest& req) {
  openrtb::BidRequest out;
  out.ID = req.ID;
  const int64_t secure = req.Restrictions ? req.Restrictions->Secure : 0;
  for (const customapi::Impression& imp : req.Imp) {
    out.Imp.push_back(ToImpression(imp, secure));
  }
  if (req.Site) {
    FillSite(*req.Site, out.Site.emplace());
  }
  if (req.Device) {
    FillDevice(*req.Device, out.Device.emplace());
  }
  if (req.User) {
    FillUser(*req.User, out.User.emplace());
  }
  if (req.Restrictions) {
    out.Test = req.Restrictions->Test;
    out.Bcat = req.Restrictions->Bcat;
    out.BAdv = req.Restrictions->Badv;
    out.BApp = req.Restrictions->Bapp;
  }
  if (req.Regs) {
    out.Regs = openrtb::Regulations{req.Regs->Coppa, req.Regs->Ext};
  }
  // The auction type, currency and source are read from the first dsp entry, so the fixture must
  // carry at least one; front() on an empty list is undefined.
  const customapi::Dsp& dsp = req.Dsp.front();
  out.AuctionType = dsp.AT;
  out.TMax = req.TMax;
  out.Cur = dsp.Cur;
  if (dsp.Source) {
    // Only the TID is taken from the dsp's source, and the other members are left at zero or
    // empty.
    out.Source = openrtb::Source{0, dsp.Source->TID, "", {}};
  }
  return out;
}

// Decoding happens once, outside the timed loops. A decode error ends the process with its
// message.
customapi::CustomRequest DecodedRequest() {
  customapi::CustomRequest req;
  if (auto err = json::Unmarshal(AdRequestBody(), req)) {
    std::cerr << "ad request fixture does not decode: " << err->message << "\n";
    std::exit(1);
  }
  return req;
}

// RapidJSON's DOM parse of the same bytes, used as the baseline. SetBytesProcessed lets the
// benchmark report throughput as iterations times body size.
void BM_RapidJsonParse(benchmark::State& state) {
  const std::string& body = AdRequestBody();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    benchmark::DoNotOptimize(doc.HasParseError());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RapidJsonParse);

// Parse and write back: what a DOM round trip costs without any records.
void BM_RapidJsonParseWrite(benchmark::State& state) {
  const std::string& body = AdRequestBody();
  for (auto _ : state) {
    rapidjson::Document doc;
    doc.Parse(body.data(), body.size());
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buf);
    doc.Accept(writer);
    benchmark::DoNotOptimize(buf.GetSize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RapidJsonParseWrite);

void BM_DecodeCustomRequest(benchmark::State& state) {
  const std::string& body = AdRequestBody();
  for (auto _ : state) {
    customapi::CustomRequest req;
    // Reading Imp.size after the decode keeps the decoded records in use, so the decode cannot be
    // optimized away.
    benchmark::DoNotOptimize(json::Unmarshal(body, req));
    benchmark::DoNotOptimize(req.Imp.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeCustomRequest);

// The same body as the endpoint takes it: its bounds checked and what it builds counted before
// it is decoded.
void BM_DecodeAtTheDoor(benchmark::State& state) {
  const std::string& body = AdRequestBody();
  // Default settings serve as the door's limits.
  const settings::Settings limits = settings::Defaults();
  for (auto _ : state) {
    customapi::CustomRequest req;
    benchmark::DoNotOptimize(validate::DecodeAtTheDoor(body, req, limits, nullptr));
    benchmark::DoNotOptimize(req.Imp.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeAtTheDoor);

// The door's count of what the parsed body will build, alone: its share of the door.
void BM_DoorCharge(benchmark::State& state) {
  const std::string& body = AdRequestBody();
  const settings::Settings limits = settings::Defaults();
  json::Doc doc;
  // A truthy result from Parse means the body failed to parse. The parse happens once before the
  // loop, so only the charge is timed.
  if (json::Doc::Parse(body, json::Doc::Mode::FirstValue, doc)) {
    state.SkipWithError("the ad request does not parse");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(validate::HandlingCharge(doc, limits));
  }
}
BENCHMARK(BM_DoorCharge);

void BM_EncodeBidRequest(benchmark::State& state) {
  // Not const: encoding writes the video, audio and deal defaults into the record.
  openrtb::BidRequest bid_request = BuildBidRequest(DecodedRequest());
  size_t bytes = 0;
  for (auto _ : state) {
    json::Encoded out = json::Marshal(bid_request);
    bytes = out.text.size();
    benchmark::DoNotOptimize(out.text.data());
  }
  state.counters["out_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeBidRequest);

// The layer's share of one ad request: decode, then encode a bid request built from it.
void BM_DecodeThenEncode(benchmark::State& state) {
  const std::string& body = AdRequestBody();
  // The bid request is built once, so the loop times the decode plus the encode but not the
  // building.
  openrtb::BidRequest bid_request = BuildBidRequest(DecodedRequest());
  for (auto _ : state) {
    customapi::CustomRequest req;
    benchmark::DoNotOptimize(json::Unmarshal(body, req));
    json::Encoded out = json::Marshal(bid_request);
    benchmark::DoNotOptimize(out.text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeThenEncode);

// The builder stand-in alone, so its copies can be told apart from the binding's work.
void BM_BuildBidRequestByHand(benchmark::State& state) {
  // Decoding happens once, so only the record copies are timed.
  const customapi::CustomRequest req = DecodedRequest();
  for (auto _ : state) {
    openrtb::BidRequest out = BuildBidRequest(req);
    benchmark::DoNotOptimize(out.Imp.size());
  }
}
BENCHMARK(BM_BuildBidRequestByHand);

}  // namespace

BENCHMARK_MAIN();
