/*
 * Tests how site and app JSON objects map onto Site, App and the DSP-side Ext. A Site embeds an
 * Inventory, whose Ext keeps the raw "ext" text, and also has its own Ext, filled from top-level
 * keys such as "ssp", "at", "ads_txt" and "google". A table checks each site key through a
 * predicate and also checks that the rest of the inventory stays empty. An App fills its own
 * members from every key, including "ext", and leaves its Inventory untouched. The last tests pin
 * how Ext is written, including after a round trip through a CustomRequest.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/json/json.h"
#include "ssp/customapi/custom_request.h"

namespace {

using customapi::App;
using customapi::Site;

// One key of a site object and where it must land. The embedded inventory is checked to stay
// empty for every key but "ext".
struct SiteKey {
  // The braces are added in the test body, so this pair makes up the whole site object.
  const char* member;  // "key":value as it stands in the site object
  // Returns true when the decoded value reached the member this key should fill.
  std::function<bool(const Site&)> landed;
};

// Names failing cases by their key.
void PrintTo(const SiteKey& k, std::ostream* os) { *os << k.member; }

// Checks every Inventory member except Ext; Publisher and PrivacyPolicy count as empty when unset.
bool InventoryEmptyButExt(const customapi::Inventory& inv) {
  return inv.ID.empty() && inv.Name.empty() && inv.Domain.empty() && inv.Cat.empty() &&
         inv.SectionCat.empty() && inv.PageCat.empty() && !inv.PrivacyPolicy && !inv.Publisher &&
         inv.Keywords.empty();
}

class SiteKeys : public ::testing::TestWithParam<SiteKey> {};

// For example, the row "id":"77" gives the body {"id":"77"}, which must parse, set ID to "77" and
// leave the inventory empty.
TEST_P(SiteKeys, LandInTheirMember) {
  Site site;
  const std::string body = std::string("{") + GetParam().member + "}";
  ASSERT_FALSE(json::Unmarshal(body, site)) << body;
  EXPECT_TRUE(GetParam().landed(site)) << body;
  EXPECT_TRUE(InventoryEmptyButExt(site.Inventory)) << body;
}

// id through mobile fill the Site's own members, and "ext" keeps its raw text, inner spaces
// included. ssp, at, ads_txt and google fill the Site's Ext, even though they stand at the top
// level of the object.
INSTANTIATE_TEST_SUITE_P(
    Table, SiteKeys,
    ::testing::Values(
        SiteKey{R"("id":"77")", [](const Site& s) { return s.ID == "77"; }},
        SiteKey{R"("name":"n")", [](const Site& s) { return s.Name == "n"; }},
        SiteKey{R"("domain":"d.com")", [](const Site& s) { return s.Domain == "d.com"; }},
        SiteKey{R"("cat":["IAB1"])", [](const Site& s) { return s.Cat.size() == 1; }},
        SiteKey{R"("sectioncat":["IAB2"])", [](const Site& s) { return s.SectionCat.size() == 1; }},
        SiteKey{R"("pagecat":["IAB3"])", [](const Site& s) { return s.PageCat.size() == 1; }},
        SiteKey{R"("privacypolicy":0)", [](const Site& s) { return s.PrivacyPolicy == 0; }},
        SiteKey{R"("publisher":{"id":"p"})", [](const Site& s) { return s.Publisher->ID == "p"; }},
        SiteKey{R"("keywords":"k")", [](const Site& s) { return s.Keywords == "k"; }},
        SiteKey{R"("amp":1)", [](const Site& s) { return s.Amp == 1; }},
        SiteKey{R"("page":"http://p")", [](const Site& s) { return s.Page == "http://p"; }},
        SiteKey{R"("ref":"http://r")", [](const Site& s) { return s.Ref == "http://r"; }},
        SiteKey{R"("search":"q")", [](const Site& s) { return s.Search == "q"; }},
        SiteKey{R"("mobile":1)", [](const Site& s) { return s.Mobile == 1; }},
        SiteKey{R"("ext":{ "k" : 1 })",
                [](const Site& s) { return s.Inventory.Ext.text == R"({ "k" : 1 })"; }},
        SiteKey{R"("ssp":"zu")", [](const Site& s) { return s.Ext.SSP == "zu"; }},
        SiteKey{R"("at":2)", [](const Site& s) { return s.Ext.At == 2; }},
        SiteKey{R"("ads_txt":{"status":1,"auth_id":"a"})",
                [](const Site& s) { return s.Ext.Ads_txt->Status == 1; }},
        SiteKey{R"("google":{"detected_vertical":{"id":5,"weight":0.4}})",
                [](const Site& s) { return s.Ext.Google->Detected_vertical->Id == 5; }}));

// The same keys inside "ext" stay in the raw text and do not reach Site.Ext.
TEST(SiteRead, ExtMembersUnderExtAreNotTheSitesOwn) {
  // "ssp" and "at" count only where they stand directly in the site object.
  Site site;
  ASSERT_FALSE(json::Unmarshal(R"({"id":"77","ext":{"ssp":"x","at":2},"ssp":"y","at":1})", site));
  EXPECT_EQ(site.ID, "77");
  EXPECT_EQ(site.Inventory.Ext.text, R"({"ssp":"x","at":2})");
  EXPECT_EQ(site.Ext.SSP, "y");
  EXPECT_EQ(site.Ext.At, 1);
}

// has_value() means an error was returned: "at" given as text fails the whole site.
TEST(SiteRead, TextAtFailsTheSite) {
  Site site;
  EXPECT_TRUE(json::Unmarshal(R"({"id":"77","at":"2"})", site).has_value());
}

// The App's "ext" lands as raw text in app.Ext, and the unknown "ssp" key is skipped without an
// error.
TEST(AppRead, EveryKeyFillsTheAppsOwnMembers) {
  App app;
  ASSERT_FALSE(json::Unmarshal(
      R"({"id":"a1","name":"Game","domain":"g.com","cat":["IAB9"],"sectioncat":["IAB9-30"],)"
      R"("pagecat":["IAB9-5"],"privacypolicy":1,"publisher":{"id":"p","name":"Pub"},)"
      R"("keywords":"k","ext":{"store":"play"},"bundle":"com.game","storeurl":"http://s",)"
      R"("ver":"2.1","paid":1,"ssp":"ignored"})",
      app));
  EXPECT_EQ(app.ID, "a1");
  EXPECT_EQ(app.Name, "Game");
  EXPECT_EQ(app.Domain, "g.com");
  EXPECT_EQ(app.SectionCat[0], "IAB9-30");
  EXPECT_EQ(app.PrivacyPolicy, 1);
  EXPECT_EQ(app.Publisher->Name, "Pub");
  EXPECT_EQ(app.Ext.text, R"({"store":"play"})");
  EXPECT_EQ(app.Bundle, "com.game");
  EXPECT_EQ(app.StoreURL, "http://s");
  EXPECT_EQ(app.Ver, "2.1");
  EXPECT_EQ(app.Paid, 1);
  EXPECT_TRUE(InventoryEmptyButExt(app.Inventory));
  // Unlike a Site, the App's "ext" does not go to Inventory.Ext.
  EXPECT_TRUE(app.Inventory.Ext.empty());
}

// A default Ext writes only "ssp". Once at, ads_txt and google are set they are written: ads_txt
// always with status and auth_id, google as {} until Detected_vertical is set. pub_id is written
// only once set, with < and > escaped.
TEST(DspExtWrite, WritesSspAlwaysAndTheRestWhenSet) {
  customapi::Ext ext;
  EXPECT_EQ(json::Marshal(ext).text, R"({"ssp":""})");
  ext.SSP = "zu";
  ext.At = 2;
  ext.Ads_txt.emplace();
  ext.Google.emplace();
  EXPECT_EQ(json::Marshal(ext).text,
            R"({"ssp":"zu","at":2,"ads_txt":{"status":0,"auth_id":""},"google":{}})");
  ext.Google->Detected_vertical = customapi::Detected_vertical{7, 0.25};
  ext.Ads_txt->Pub_id = "pub<1>";
  EXPECT_EQ(json::Marshal(ext).text,
            R"({"ssp":"zu","at":2,"ads_txt":{"status":0,"auth_id":"","pub_id":"pub\u003c1\u003e"},)"
            R"("google":{"detected_vertical":{"id":7,"weight":0.25}}})");
}

// The dsp entry's ext is decoded into a structured Ext, so writing it drops the input's spacing
// and orders keys as ssp, at, google. The id missing from detected_vertical is not written, and
// the weight keeps the 1e-7 form.
TEST(DspExtRead, DecodedExtWritesBackCompact) {
  customapi::CustomRequest req;
  ASSERT_FALSE(json::Unmarshal(R"({"dsp":[{"ext":{ "at" : 2 , "ssp":"zu", )"
                               R"("google":{"detected_vertical":{"weight":1e-7}}}}]})",
                               req));
  EXPECT_EQ(json::Marshal(*req.Dsp[0].Ext).text,
            R"({"ssp":"zu","at":2,"google":{"detected_vertical":{"weight":1e-7}}})");
}

}  // namespace
