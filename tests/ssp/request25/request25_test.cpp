/*
 * Checks request25::FormCommonObjects, which builds an OpenRTB 2.5 bid request from a decoded
 * custom ad request. Golden fixtures are compared byte for byte after encoding, inline edge cases
 * pin defaults and omissions, and a last test checks that editing the built request leaves the ad
 * request unchanged. Decode and Encode record any JSON error as a test failure but still return,
 * so one bad case does not stop the rest.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.h"
#include "platform/text/ascii.h"
#include "ssp/customapi/custom_request.h"
#include "ssp/request25/request25.h"
#include "tests/support/fixture.h"

namespace {

// On a decode error the failure is recorded and the partly filled request is still returned.
customapi::CustomRequest Decode(const std::string& text) {
  customapi::CustomRequest req;
  auto err = json::Unmarshal(text, req);
  EXPECT_FALSE(err.has_value()) << (err ? err->message : "");
  return req;
}

std::string Encode(openrtb::BidRequest& built) {
  auto out = json::Marshal(built);
  EXPECT_FALSE(out.error.has_value());
  return out.text;
}

// Chains decode, build and encode, so each case is a text in and a text out.
std::string Build(const std::string& ad_request) {
  openrtb::BidRequest built = request25::FormCommonObjects(Decode(ad_request));
  return Encode(built);
}

class Request25Golden : public testing::TestWithParam<const char*> {};

TEST_P(Request25Golden, MapsTheAdRequestExactly) {
  const std::string name = GetParam();
  const std::string ad_request = testsupport::ReadFixture("builders/" + name + ".request.json");
  // The parameter is a fixture's base name. It needs both a .request.json and an .openrtb25.json
  // file under builders/.
  const std::string want = testsupport::ReadFixture("builders/" + name + ".openrtb25.json");
  ASSERT_FALSE(ad_request.empty()) << name;
  ASSERT_FALSE(want.empty()) << name;
  // The expected text is trimmed of the blanks an editor leaves at its ends, since the encoder
  // writes none.
  EXPECT_EQ(Build(ad_request), ascii::Trim(want, testsupport::kEditorBlanks));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Request25Golden,
                         testing::Values("banner", "video", "native", "audio", "pmp",
                                         "site_and_app", "no_restrictions"));

struct EdgeCase {
  const char* name;
  const char* ad_request;
  const char* want;
};

TEST(Request25, EdgeCases) {
  // No impressions still gives at 0. Each impression gains an empty metric list. Empty segment and
  // bcat lists are left out. A test of 255 is kept whole. A native asset video gains linearity 1
  // and sequence 1.
  const EdgeCase cases[] = {
      {"no impressions", R"({"id":"e"})", R"({"id":"e","at":0})"},
      {"banner and native are carried side by side",
       R"({"id":"e","imp":[{"id":"1","banner":{"w":1,"h":2},)"
       R"("native":{"request":{"assets":[{"id":7,"data":{"type":1}}]}}}]})",
       R"({"id":"e","imp":[{"id":"1","metric":[],"banner":{"w":1,"h":2},)"
       R"("native":{"request":{"assets":[{"id":7,"data":{"type":1}}]}}}],"at":0})"},
      {"data without segments, empty lists left out",
       R"({"id":"e","user":{"data":[{"id":"d","segment":[]}]},"restrictions":{"bcat":[]}})",
       R"({"id":"e","user":{"data":[{"id":"d"}]},"at":0})"},
      {"test keeps its whole value", R"({"id":"e","restrictions":{"test":255}})",
       R"({"id":"e","test":255,"at":0})"},
      {"native asset video gets the encode defaults",
       R"({"id":"e","imp":[{"id":"1","native":{"request":{"assets":[{"id":1,)"
       R"("video":{"companionad":[{"w":5,"h":6,"pos":1}]}}]}}}]})",
       R"({"id":"e","imp":[{"id":"1","metric":[],"native":{"request":{"assets":[{"id":1,)"
       R"("video":{"linearity":1,"sequence":1,"companionad":[{"w":5,"h":6,"pos":1}]}}]}}}],)"
       R"("at":0})"},
  };
  for (const EdgeCase& c : cases) {
    EXPECT_EQ(Build(c.ad_request), c.want) << c.name;
  }
}

// The auction edits and encodes the built request per DSP; the ad request must not notice.
TEST(Request25, BuiltRequestSharesNothingWithTheAdRequest) {
  const customapi::CustomRequest req =
      Decode(testsupport::ReadFixture("builders/video.request.json"));
  const std::string before = json::Marshal(req).text;

  openrtb::BidRequest built = request25::FormCommonObjects(req);
  const std::string first = Encode(built);
  // These edits reach into nested members: video mimes, a companion, the metric list, the
  // publisher and the device. Any of them shared with req would change its encoding.
  built.Imp[0].Video->Mimes.push_back("video/ogg");
  built.Imp[0].Video->CompanionAd[0].Mimes.clear();
  built.Imp[0].Metric.emplace_back().Type = "x";
  built.App->Inventory.Publisher->ID = "changed";
  built.Device->UA = "changed";

  EXPECT_EQ(json::Marshal(req).text, before);
  // The source keeps 0 here, so the linearity and sequence defaults are set only on the built
  // copy.
  EXPECT_EQ(req.Imp[0].Video->Sequence, 0);
  EXPECT_EQ(req.Imp[0].Video->Linearity, 0);

  openrtb::BidRequest again = request25::FormCommonObjects(req);
  // Building again after the edits gives the first encoding, so no edit reached the ad request.
  EXPECT_EQ(Encode(again), first);
}

}  // namespace
