/*
 * Pins the JSON that json::Marshal writes for openrtb::BidRequest and its nested records, and
 * checks a few reads through json::Unmarshal. Each write test builds a record in code and compares
 * the whole output text, so member order, which empty members are left out and which appear anyway
 * are all fixed by these strings. Unmarshal returns an optional error that is empty on success,
 * which is why ASSERT_FALSE wraps it. Metric lists keep a made empty list apart from an unmade
 * one, and Site and App share their common members through Inventory.
 */
#include <gtest/gtest.h>

#include <string>

#include "openrtb/openrtb2.5/bidrequest.h"
#include "platform/json/json.h"

namespace {

using openrtb::BidRequest;

// Even an empty request writes id, as an empty string, and at, as 0, while every other empty
// member is left out.
TEST(BidRequestWrite, EmptyRequestWritesIdAndAuctionType) {
  EXPECT_EQ(json::Marshal(BidRequest{}).text, R"({"id":"","at":0})");
}

// Metric.make() gives a list that exists but is empty and is written as []; the second imp's
// Metric was never made, and it writes null rather than dropping the member.
TEST(BidRequestWrite, MetricIsWrittenAsEmptyListOrNull) {
  BidRequest req;
  req.ID = "r";
  req.Imp.resize(2);
  req.Imp[0].ID = "1";
  req.Imp[0].Metric.make();
  req.Imp[1].ID = "2";
  EXPECT_EQ(json::Marshal(req).text,
            R"({"id":"r","imp":[{"id":"1","metric":[]},{"id":"2","metric":null}],"at":0})");
}

// Reading keeps that difference: [] decodes to a made empty list and null to an unmade one, so
// each marshals back to the text it came from. The second decode into the same imp gives null
// again, so the list made by the first decode is not carried over.
TEST(BidRequestRead, EmptyMetricListIsKeptAsMade) {
  openrtb::Impression imp;
  ASSERT_FALSE(json::Unmarshal(R"({"id":"1","metric":[]})", imp));
  EXPECT_EQ(json::Marshal(imp).text, R"({"id":"1","metric":[]})");
  ASSERT_FALSE(json::Unmarshal(R"({"id":"1","metric":null})", imp));
  EXPECT_EQ(json::Marshal(imp).text, R"({"id":"1","metric":null})");
}

TEST(BidRequestWrite, FullRequestInWireOrder) {
  BidRequest req;
  req.ID = "req-1";
  openrtb::Impression& imp = req.Imp.emplace_back();
  imp.ID = "1";
  imp.Metric = {openrtb::Metric{"viewability", 0.72, "ias", {}}};
  imp.Banner.emplace();
  imp.Banner->W = 300;
  imp.Banner->H = 250;
  imp.Banner->Format = {openrtb::Format{300, 250, {}}, openrtb::Format{320, 50, {}}};
  imp.Pmp.emplace();
  imp.Pmp->Private = 1;
  imp.Pmp->Deals = {openrtb::Deal{}};
  imp.Pmp->Deals[0].ID = "deal-1";
  imp.Pmp->Deals[0].BidFloor = 2.5;
  imp.BidFloor = 0.45;
  imp.BidFloorCurrency = "USD";
  imp.Secure = 1;
  req.Site.emplace();
  req.Site->Inventory.ID = "4411";
  req.Site->Inventory.Domain = "news.example.com";
  req.Site->Inventory.PrivacyPolicy = 0;
  req.Site->Inventory.Publisher = openrtb::Publisher{"pub-1", "Pub", {}, "", {}};
  req.Site->Inventory.Content.emplace();
  req.Site->Inventory.Content->Context = 3;
  req.Site->Page = "https://news.example.com/a?b=1&c=2";
  req.Device.emplace();
  req.Device->UA = "Mozilla/5.0";
  req.Device->Geo = openrtb::Geo{};
  req.Device->Geo->Lat = 40.7128;
  req.Device->Geo->Lon = -74.006;
  req.Device->Geo->Country = "USA";
  req.Device->IP = "203.0.113.47";
  req.User.emplace();
  req.User->ID = "u1";
  req.User->Consent = "CPz";
  req.User->BuyerID = "b1";
  req.User->Data = {openrtb::Data{"dmp", "", {openrtb::Segment{"s1", "", "", {}}}, {}}};
  // Ext holds raw JSON text, and the writer compacts it, so these spaces are gone in the output.
  req.User->Ext.text = R"({ "eids" : [] })";
  req.Test = 1;
  req.AuctionType = 2;
  req.TMax = 180;
  req.Cur = {"USD", "EUR"};
  req.Bcat = {"IAB25"};
  req.BAdv = {"a.example"};
  // A Source whose first member is 0 and whose later strings are empty writes only tid.
  req.Source = openrtb::Source{0, "tx-1", "", {}};
  req.Regs = openrtb::Regulations{1, R"({"gdpr":1})"};
  EXPECT_EQ(json::Marshal(req).text,
            R"({"id":"req-1","imp":[{"id":"1",)"
            R"("metric":[{"type":"viewability","value":0.72,"vendor":"ias"}],)"
            R"("banner":{"w":300,"h":250,"format":[{"w":300,"h":250},{"w":320,"h":50}]},)"
            R"("pmp":{"private_auction":1,"deals":[{"id":"deal-1","bidfloor":2.5,"at":2}]},)"
            R"("bidfloor":0.45,"bidfloorcur":"USD","secure":1}],)"
            R"("site":{"id":"4411","domain":"news.example.com","privacypolicy":0,)"
            R"("publisher":{"id":"pub-1","name":"Pub"},"content":{"context":3},)"
            R"("page":"https://news.example.com/a?b=1\u0026c=2"},)"
            R"("device":{"ua":"Mozilla/5.0","geo":{"lat":40.7128,"lon":-74.006,"country":"USA"},)"
            R"("ip":"203.0.113.47"},"user":{"id":"u1","consent":"CPz","buyerid":"b1",)"
            R"("data":[{"id":"dmp","segment":[{"id":"s1"}]}],"ext":{"eids":[]}},"test":1,"at":2,)"
            R"("tmax":180,"cur":["USD","EUR"],"bcat":["IAB25"],"badv":["a.example"],)"
            R"("source":{"tid":"tx-1"},"regs":{"coppa":1,"ext":{"gdpr":1}}})");
}

// With App set, app is written where site would be, and a request-level pmp goes last, after at;
// its deal gains at:2 ahead of seats and type.
TEST(BidRequestWrite, AppAndRequestLevelPmp) {
  BidRequest req;
  req.App.emplace();
  req.App->Inventory.Name = "Game";
  req.App->Inventory.Ext.text = "{}";
  req.App->Bundle = "com.game";
  req.App->Paid = 1;
  req.Pmp.emplace();
  req.Pmp->Deals = {openrtb::Deal{}};
  req.Pmp->Deals[0].Seats = {"s1"};
  req.Pmp->Deals[0].Type = 1;
  EXPECT_EQ(json::Marshal(req).text,
            R"({"id":"","app":{"name":"Game","ext":{},"bundle":"com.game","paid":1},"at":0,)"
            R"("pmp":{"deals":[{"at":2,"seats":["s1"],"type":1}]}})");
}

// Both records decode their shared members into Inventory, and context given as the string "2"
// still decodes to 2. GetPrivacyPolicy reports the Site's decoded 0, reports 1 for an App that
// sent no privacypolicy, and stays 1 once 1 is set.
TEST(InventoryRead, SiteAndAppFillTheSharedMembers) {
  openrtb::Site site;
  ASSERT_FALSE(json::Unmarshal(
      R"({"id":"1","name":"n","privacypolicy":0,"content":{"id":"c","context":"2"},"amp":1})",
      site));
  EXPECT_EQ(site.Inventory.ID, "1");
  EXPECT_EQ(site.Inventory.Content->Context, 2);
  EXPECT_EQ(site.Amp, 1);
  EXPECT_EQ(site.GetPrivacyPolicy(), 0);

  openrtb::App app;
  ASSERT_FALSE(json::Unmarshal(R"({"bundle":"b","publisher":{"id":"p"}})", app));
  EXPECT_EQ(app.Inventory.Publisher->ID, "p");
  EXPECT_EQ(app.GetPrivacyPolicy(), 1);
  app.Inventory.PrivacyPolicy = 1;
  EXPECT_EQ(app.GetPrivacyPolicy(), 1);
}

// private_auction 300 does not fit in eight bits and fails the decode, which Unmarshal reports as
// an error value; 1 decodes.
TEST(PmpRead, PrivateAuctionIsAnEightBitInteger) {
  openrtb::Pmp pmp;
  EXPECT_TRUE(json::Unmarshal(R"({"private_auction":300})", pmp).has_value());
  ASSERT_FALSE(json::Unmarshal(R"({"private_auction":1})", pmp));
  EXPECT_EQ(pmp.Private, 1);
}

}  // namespace
