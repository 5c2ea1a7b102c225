/*
 * Checks request30::FormCommonObjects, which builds an OpenRTB 3.0 request from a decoded custom
 * ad request. Impressions become items with placement specs, and user, site and restrictions move
 * under context. Golden fixtures are compared byte for byte, inline edge cases pin how media merge
 * and which fields are narrowed or dropped, and a last test checks that editing the built request
 * does not reach the ad request. Decode and Encode record JSON errors as failures but still
 * return.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.h"
#include "platform/text/ascii.h"
#include "ssp/customapi/custom_request.h"
#include "ssp/request30/request30.h"
#include "tests/support/fixture.h"

namespace {

customapi::CustomRequest Decode(const std::string& text) {
  customapi::CustomRequest req;
  auto err = json::Unmarshal(text, req);
  EXPECT_FALSE(err.has_value()) << (err ? err->message : "");
  return req;
}

// Takes a const reference, so Build can pass the temporary from FormCommonObjects straight in.
std::string Encode(const openrtb3::Request& built) {
  auto out = json::Marshal(built);
  EXPECT_FALSE(out.error.has_value());
  return out.text;
}

std::string Build(const std::string& ad_request) {
  return Encode(request30::FormCommonObjects(Decode(ad_request)));
}

class Request30Golden : public testing::TestWithParam<const char*> {};

TEST_P(Request30Golden, MapsTheAdRequestExactly) {
  const std::string name = GetParam();
  const std::string ad_request = testsupport::ReadFixture("builders/" + name + ".request.json");
  // Each fixture needs a .request.json and an .openrtb30.json file under builders/.
  const std::string want = testsupport::ReadFixture("builders/" + name + ".openrtb30.json");
  ASSERT_FALSE(ad_request.empty()) << name;
  ASSERT_FALSE(want.empty()) << name;
  EXPECT_EQ(Build(ad_request), ascii::Trim(want, testsupport::kEditorBlanks));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Request30Golden,
                         testing::Values("banner", "video", "native", "audio", "pmp",
                                         "site_and_app", "no_restrictions"));

struct EdgeCase {
  const char* name;
  const char* ad_request;
  const char* want;
};

TEST(Request30, EdgeCases) {
  // No impressions still gives an empty item list and an empty context. Banner and native share
  // one display, with a data asset gaining len 0. Empty segment and bcat lists are dropped, yet
  // restrictions remain as an empty object. A test of 255 keeps its low byte as signed, giving -1.
  // boxingallowed is dropped while companion ads become comp display formats. With all four media,
  // secure moves onto the placement and an empty native gives asset null.
  const EdgeCase cases[] = {
      {"no impressions", R"({"id":"e"})", R"({"id":"e","item":[],"context":{}})"},
      {"banner and native share one display",
       R"({"id":"e","imp":[{"id":"1","banner":{"w":1,"h":2},)"
       R"("native":{"request":{"assets":[{"id":7,"data":{"type":1}}]}}}]})",
       R"({"id":"e","item":[{"id":"1","spec":{"placement":{"display":{"displayfmt":)"
       R"([{"w":1,"h":2}],"nativefmt":{"asset":[{"id":7,"data":{"type":1,"len":0}}]}}}}}],)"
       R"("context":{}})"},
      {"data without segments, empty lists left out",
       R"({"id":"e","user":{"data":[{"id":"d","segment":[]}]},"restrictions":{"bcat":[]}})",
       R"({"id":"e","item":[],"context":{"restrictions":{},"user":{"data":[{"id":"d"}]}}})"},
      {"test keeps only its low byte, as a signed value",
       R"({"id":"e","restrictions":{"test":255}})",
       R"({"id":"e","test":-1,"item":[],"context":{"restrictions":{}}})"},
      {"native asset video: companions carried, boxing never",
       R"({"id":"e","imp":[{"id":"1","native":{"request":{"assets":[{"id":1,)"
       R"("video":{"boxingallowed":1,"companionad":[{"w":5,"h":6,"pos":1}]}}]}}}]})",
       R"({"id":"e","item":[{"id":"1","spec":{"placement":{"display":{"nativefmt":{"asset":[)"
       R"({"id":1,"video":{"comp":[{"display":{"displayfmt":[{"w":5,"h":6}]}}]}}]}}}}}],)"
       R"("context":{}})"},
      {"all four media in one placement",
       R"({"id":"e","imp":[{"id":"1","banner":{"w":1,"h":1},"video":{"w":2},"audio":{"feed":1},)"
       R"("native":{}}],"restrictions":{"secure":1}})",
       R"({"id":"e","item":[{"id":"1","spec":{"placement":{"secure":1,"display":{"displayfmt":)"
       R"([{"w":1,"h":1}],"nativefmt":{"asset":null}},"video":{"w":2},"audio":{"feed":1}}}}],)"
       R"("context":{"restrictions":{}}})"},
  };
  for (const EdgeCase& c : cases) {
    EXPECT_EQ(Build(c.ad_request), c.want) << c.name;
  }
}

// The auction edits the built request per DSP; the ad request must not notice.
TEST(Request30, BuiltRequestSharesNothingWithTheAdRequest) {
  const customapi::CustomRequest req =
      Decode(testsupport::ReadFixture("builders/banner.request.json"));
  const std::string before = json::Marshal(req).text;

  openrtb3::Request built = request30::FormCommonObjects(req);
  const std::string first = Encode(built);
  // These edits reach display mimes, a metric's ext, the bcat list, a segment value, the site
  // publisher's categories and the top-level ext. Any shared storage with req would show in its
  // encoding.
  built.Item[0].Spec->Placement->Display->Mimes.push_back("image/gif");
  built.Item[0].Metric[0].Ext = json::Raw{"{}"};
  built.Context.Restrictions->Bcat.clear();
  built.Context.User->Data[0].Segment[0].Value = "changed";
  built.Context.Site->Pub->Cat.push_back("IAB1");
  built.Ext = json::Raw{R"({"ssp":"dsp"})"};

  EXPECT_EQ(json::Marshal(req).text, before);
  // Rebuilding from the untouched request reproduces the first encoding exactly.
  EXPECT_EQ(Encode(request30::FormCommonObjects(req)), first);
}

}  // namespace
