/*
 * Checks how the openrtb3 request types encode to JSON through json::Marshal, plus one request
 * decoded by json::Unmarshal and encoded again. Each test fills a record, encodes it with Encode
 * and compares the exact text, so the expected strings pin down both the key order and which
 * members are written while unset. A request's id, item and context, and an item's id and spec,
 * appear even when empty; most other members are left out until set. The last test checks
 * Item::Validate against the two exported item errors and their messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "openrtb/openrtb3/openrtb3.h"
#include "platform/json/json.h"

namespace {

// Records a test failure when marshalling reports an error, but returns the text either way, so
// the comparison that follows still runs and shows what came out.
template <class T>
std::string Encode(const T& rec) {
  auto out = json::Marshal(rec);
  EXPECT_FALSE(out.error.has_value());
  return out.text;
}

// Only the ID is set and Spec stays empty, so the item encodes with "spec":null and fails
// validation with ErrInvalidItemSpec.
openrtb3::Item ItemWithId(std::string id) {
  openrtb3::Item item;
  item.ID = std::move(id);
  return item;
}

TEST(Openrtb3Request, EmptyRequestWritesItsAlwaysMembers) {
  openrtb3::Request req;
  // A default request writes id as an empty string, item as null and context as an empty object,
  // and leaves out everything else.
  EXPECT_EQ(Encode(req), R"({"id":"","item":null,"context":{}})");
  // make() turns the nil item list into an empty one, which changes its encoding from null to []
  // without adding an element.
  req.Item.make();
  EXPECT_EQ(Encode(req), R"({"id":"","item":[],"context":{}})");
}

TEST(Openrtb3Request, ItemsWithoutSpecWriteSpecNull) {
  openrtb3::Request req;
  req.ID = "r1";
  // Neither item has a Spec, so each writes spec as null after its id.
  req.Item = {ItemWithId("1"), ItemWithId("2")};
  EXPECT_EQ(Encode(req),
            R"({"id":"r1","item":[{"id":"1","spec":null},{"id":"2","spec":null}],"context":{}})");
}

// Every top-level member and every Source member is set, so the expected text gives the key order
// of both; FinalSaleDecision is written under the key fd.
TEST(Openrtb3Request, TopLevelMembersInWireOrder) {
  openrtb3::Request req;
  req.ID = "r";
  req.Test = 1;
  req.TMax = 120;
  req.AT = openrtb3::FirstPrice;
  req.Cur = {"USD"};
  req.Seat = {"s1"};
  req.WSeat = 1;
  req.CData = "cd";
  openrtb3::Source& src = req.Source.emplace();
  src.FinalSaleDecision = 1;
  src.TID = "t";
  src.TS = 9;
  src.DS = "d";
  src.DSMap = "m";
  src.Cert = "c";
  src.Digest = "g";
  src.PChain = "p";
  // Ext holds raw JSON, which is written into the output as an object rather than as a quoted
  // string.
  src.Ext = json::Raw{R"({"k":1})"};
  req.Item = {ItemWithId("i")};
  req.Package = 1;
  req.Ext = json::Raw{R"({"ssp":"x"})"};
  // Context was never touched yet is still written as {} between package and ext.
  EXPECT_EQ(Encode(req),
            R"({"id":"r","test":1,"tmax":120,"at":1,"cur":["USD"],"seat":["s1"],"wseat":1,)"
            R"("cdata":"cd","source":{"fd":1,"tid":"t","ts":9,"ds":"d","dsmap":"m","cert":"c",)"
            R"("digest":"g","pchain":"p","ext":{"k":1}},"item":[{"id":"i","spec":null}],)"
            R"("package":1,"context":{},"ext":{"ssp":"x"}})");
}

// The two deals show that deal members appear only when set: the first writes id and flr, the
// second id and at, with DealPrice written as 3.
TEST(Openrtb3Request, ItemMembersInWireOrder) {
  openrtb3::Item item;
  item.ID = "i";
  item.Qty = 2;
  item.Seq = 3;
  item.Flr = 0.5;
  item.FlrCur = "USD";
  item.Exp = 30;
  item.DT = 4;
  item.Dlvy = 1;
  openrtb3::Metric& metric = item.Metric.emplace_back();
  metric.Type = "viewability";
  metric.Value = 0.7;
  metric.Vendor = "v";
  openrtb3::Deal& floored = item.Deal.emplace_back();
  floored.ID = "d1";
  floored.Flr = 2;
  openrtb3::Deal& priced = item.Deal.emplace_back();
  priced.ID = "d2";
  priced.AT = openrtb3::DealPrice;
  item.Private = 1;
  // An emplaced but empty Spec encodes as an object whose placement is null.
  item.Spec.emplace();
  item.Ext = json::Raw{"{}"};
  EXPECT_EQ(Encode(item),
            R"({"id":"i","qty":2,"seq":3,"flr":0.5,"flrcur":"USD","exp":30,"dt":4,"dlvy":1,)"
            R"("metric":[{"type":"viewability","value":0.7,"vendor":"v"}],)"
            R"("deal":[{"id":"d1","flr":2},{"id":"d2","at":3}],"private":1,)"
            R"("spec":{"placement":null},"ext":{}})");
}

// Each default value shows what its type writes while unset: Metric only type, Event type and a
// null method list, Displayfmt w and h, DataN len, and Title nothing.
TEST(Openrtb3Request, MetricTypeAndEventAreAlwaysWritten) {
  EXPECT_EQ(Encode(openrtb3::Metric{}), R"({"type":""})");
  EXPECT_EQ(Encode(openrtb3::Event{}), R"({"type":0,"method":null})");
  EXPECT_EQ(Encode(openrtb3::Displayfmt{}), R"({"w":0,"h":0})");
  EXPECT_EQ(Encode(openrtb3::DataN{}), R"({"len":0})");
  EXPECT_EQ(Encode(openrtb3::Title{}), R"({})");
}

TEST(Openrtb3Request, DisplayWithFormatsNativeAndEvents) {
  openrtb3::Display display;
  display.Ctype = {1};
  display.Ampren = 1;
  display.Instl = 1;
  display.Mimes = {"image/png"};
  // A nullopt inside these lists is written as a JSON null element, so the list keeps its length
  // and positions.
  display.Displayfmt = {openrtb3::Displayfmt{}, std::nullopt};
  // A default Nativefmt writes its asset list as null.
  display.Nativefmt = openrtb3::Nativefmt{};
  openrtb3::Event event;
  event.Type = 1;
  event.Method = {1, 2};
  display.Event = {event, std::nullopt};
  EXPECT_EQ(Encode(display), R"({"ctype":[1],"ampren":1,"instl":1,"mimes":["image/png"],)"
                             R"("displayfmt":[{"w":0,"h":0},null],"nativefmt":{"asset":null},)"
                             R"("event":[{"type":1,"method":[1,2]},null]})");
}

TEST(Openrtb3Request, NativeAssetsWriteTheirAlwaysMembers) {
  openrtb3::Asset asset;
  // Only W is set, yet the image also writes type, wmin, h and hmin as 0 and mime as null, and the
  // asset writes id 0 though Id was never set.
  asset.Img.emplace().W = 300;
  openrtb3::Nativefmt native;
  // The null first entry stays in place as null ahead of the filled asset.
  native.Asset = {std::nullopt, asset};
  EXPECT_EQ(Encode(native),
            R"({"asset":[null,{"id":0,"img":{"type":0,"w":300,"wmin":0,"h":0,"hmin":0,)"
            R"("mime":null}}]})");

  // With more members set, the asset adds req, title, data and video around id and img in the
  // order shown below.
  openrtb3::Asset full;
  full.Id = 4;
  full.Req = 1;
  full.Title.emplace().Len = 25;
  openrtb3::Img& img = full.Img.emplace();
  img.Type = 3;
  img.W = 1;
  img.Wmin = 2;
  img.H = 3;
  img.Hmin = 4;
  img.Mime = {"image/jpeg"};
  full.Data.emplace().Type = 2;
  // Data is reached through the optional's arrow, so it has to be emplaced first, as the line
  // above does.
  full.Data->Len = 90;
  full.Video.emplace().Mime = {"video/mp4"};
  EXPECT_EQ(Encode(full),
            R"({"id":4,"req":1,"title":{"len":25},"img":{"type":3,"w":1,"wmin":2,"h":3,)"
            R"("hmin":4,"mime":["image/jpeg"]},"data":{"type":2,"len":90},)"
            R"("video":{"mime":["video/mp4"]}})");
}

// Each member gets a distinct value in declaration order, so any change in key order shows up as a
// mismatch.
TEST(Openrtb3Request, VideoMembersInWireOrder) {
  openrtb3::Video v;
  v.Mime = {"video/mp4"};
  v.Ptype = 1;
  v.Pos = 2;
  v.Delay = 3;
  v.Skip = 4;
  v.Skipmin = 5;
  v.Skipafter = 6;
  v.Playmethod = {7};
  v.Playend = 8;
  v.Api = {9};
  v.Ctype = {10};
  v.W = 11;
  v.H = 12;
  v.Minbitr = 13;
  v.Maxbitr = 14;
  v.Mindur = 15;
  v.Maxdur = 16;
  v.MaxExtended = 17;
  v.Delivery = {18};
  v.Linear = 19;
  v.Boxing = 20;
  openrtb3::Comp comp;
  comp.Display.emplace().Mimes = {"image/gif"};
  // The companion list holds one filled entry and one null; the filled companion writes only its
  // display.
  v.Comp = {comp, std::nullopt};
  v.Comptype = {21};
  EXPECT_EQ(Encode(v),
            R"({"mime":["video/mp4"],"ptype":1,"pos":2,"delay":3,"skip":4,"skipmin":5,)"
            R"("skipafter":6,"playmethod":[7],"playend":8,"api":[9],"ctype":[10],"w":11,"h":12,)"
            R"("minbitr":13,"maxbitr":14,"mindur":15,"maxdur":16,"maxextended":17,)"
            R"("delivery":[18],"linear":19,"boxing":20,)"
            R"("comp":[{"display":{"mimes":["image/gif"]}},null],"comptype":[21]})");
}

// Audio carries both MaxExtended and Maxext, written under the separate keys maxextended and
// maxext, and a default Comp writes as {}.
TEST(Openrtb3Request, AudioMembersInWireOrder) {
  openrtb3::Audio a;
  a.Mime = {"audio/mp4"};
  a.Delay = 1;
  a.Skip = 2;
  a.Skipmin = 3;
  a.Skipafter = 4;
  a.Playmethod = 5;
  a.Feed = 6;
  a.Nvol = 7;
  a.Api = {8};
  a.Ctype = {9};
  a.Mindur = 10;
  a.Maxdur = 11;
  a.MaxExtended = 12;
  a.Maxext = 13;
  a.Minbitr = 14;
  a.Maxbitr = 15;
  a.Delivery = {16};
  a.Maxseq = 17;
  a.Comp = {openrtb3::Comp{}};
  a.Comptype = {18};
  EXPECT_EQ(Encode(a),
            R"({"mime":["audio/mp4"],"delay":1,"skip":2,"skipmin":3,"skipafter":4,)"
            R"("playmethod":5,"feed":6,"nvol":7,"api":[8],"ctype":[9],"mindur":10,"maxdur":11,)"
            R"("maxextended":12,"maxext":13,"minbitr":14,"maxbitr":15,"delivery":[16],)"
            R"("maxseq":17,"comp":[{}],"comptype":[18]})");
}

// Several members are written under keys that differ from their field names: CCPA as us_privacy,
// SecCat as sectioncat and RefPage as ref.
TEST(Openrtb3Request, ContextMembersInWireOrder) {
  openrtb3::Context ctx;
  openrtb3::Regulations& regs = ctx.Regs.emplace();
  regs.GDPR = 1;
  regs.Coppa = 1;
  regs.CCPA = "1YNN";
  regs.Ext = json::Raw{"{}"};
  openrtb3::Restrictions& rs = ctx.Restrictions.emplace();
  rs.Cattax = 2;
  rs.Bcat = {"IAB25"};
  rs.Badv = {"a.example"};
  rs.Bapp = {"com.x"};
  rs.Battr = {3};
  openrtb3::Site& site = ctx.Site.emplace();
  site.ID = "77";
  site.Name = "news";
  site.Cat = {"IAB12"};
  site.PageCat = {"IAB12-1"};
  site.SecCat = {"IAB12-2"};
  site.Domain = "news.example";
  site.Mobile = 1;
  site.Amp = 1;
  site.Page = "https://news.example/a";
  site.RefPage = "https://ref.example/";
  site.Pub.emplace().ID = "p1";
  ctx.User.emplace().ID = "u";
  ctx.Device.emplace().Type = 1;
  ctx.Device->UA = "ua";
  // App members live partly in Inventory and partly on App itself, yet all of them land flat in
  // one app object, Inventory's members first.
  openrtb3::App app;
  app.Inventory.ID = "a";
  // A zero that was set is still written, as "privacypolicy":0.
  app.Inventory.PrivacyPolicy = 0;
  app.Inventory.Publisher.emplace().Name = "pn";
  app.Inventory.Keywords = "k";
  app.Bundle = "com.example.app";
  app.Paid = 1;
  ctx.App = app;
  openrtb3::Dooh& dooh = ctx.Dooh.emplace();
  dooh.ID = "d";
  dooh.Pub.emplace().ID = "dp";
  dooh.Fixed = 1;
  dooh.Etime = 5;
  EXPECT_EQ(Encode(ctx),
            R"({"regs":{"gdpr":1,"coppa":1,"us_privacy":"1YNN","ext":{}},)"
            R"("restrictions":{"cattax":2,"bcat":["IAB25"],"badv":["a.example"],)"
            R"("bapp":["com.x"],"battr":[3]},)"
            R"("site":{"id":"77","name":"news","cat":["IAB12"],"pagecat":["IAB12-1"],)"
            R"("sectioncat":["IAB12-2"],"domain":"news.example","mobile":1,"amp":1,)"
            R"("page":"https://news.example/a","ref":"https://ref.example/","pub":{"id":"p1"}},)"
            R"("user":{"id":"u"},"device":{"type":1,"ua":"ua"},)"
            R"("app":{"id":"a","privacypolicy":0,"publisher":{"name":"pn"},"keywords":"k",)"
            R"("bundle":"com.example.app","paid":1},)"
            R"("dooh":{"id":"d","pub":{"id":"dp"},"fixed":1,"etime":5}})");
}

// Whitespace between the raw ext's tokens is dropped on output, while the space inside the string
// value "x y" is kept.
TEST(Openrtb3Request, RawExtIsWrittenCompact) {
  openrtb3::Request req;
  req.ID = "r";
  req.Ext = json::Raw{"{\n  \"a\" : [ 1, 2 ],\n  \"b\" : \"x y\"\n}"};
  EXPECT_EQ(Encode(req), R"({"id":"r","item":null,"context":{},"ext":{"a":[1,2],"b":"x y"}})");
}

// Decoding and encoding again must give back the same text, which holds only if every member read
// is kept and the input already follows the encoder's key order and always-written members.
TEST(Openrtb3Request, RequestReadsBackIntoTheSameText) {
  const std::string text =
      R"({"id":"r","test":1,"item":[{"id":"1","flr":1.5,"spec":{"placement":{"secure":1,)"
      R"("display":{"mimes":["image/png"],"displayfmt":[{"w":300,"h":250}]},)"
      R"("video":{"mime":["video/mp4"],"comp":[{"display":{"displayfmt":[{"w":1,"h":2}]}}]}}}}],)"
      R"("context":{"site":{"id":"s"},"device":{"geo":{"lat":1.25,"country":"DE"}}}})";
  openrtb3::Request req;
  // Unmarshal's result is empty on success, so ASSERT_FALSE ends the test on any decode error.
  ASSERT_FALSE(json::Unmarshal(text, req));
  EXPECT_EQ(Encode(req), text);
}

// One validation case: a label printed on failure, the item to check and the error Validate should
// return, with nullptr meaning none.
struct ItemCase {
  const char* name;
  openrtb3::Item item;
  errors::ErrorRef want;
};

// An item missing both ID and Spec reports ErrInvalidItemID, so the ID is checked before the Spec.
TEST(Openrtb3Item, Validate) {
  openrtb3::Item no_id;
  no_id.Spec.emplace();
  openrtb3::Item valid = ItemWithId("1");
  valid.Spec.emplace();
  const ItemCase cases[] = {
      {"no id", no_id, &openrtb3::ErrInvalidItemID},
      {"no id, no spec", openrtb3::Item{}, &openrtb3::ErrInvalidItemID},
      {"no spec", ItemWithId("1"), &openrtb3::ErrInvalidItemSpec},
      {"valid", valid, nullptr},
  };
  for (const ItemCase& c : cases) {
    EXPECT_EQ(c.item.Validate(), c.want) << c.name;
  }
  // The error texts are part of what is checked, not only the identity of the error objects.
  EXPECT_EQ(openrtb3::ErrInvalidItemID.Error(), "openrtb: item ID missing");
  EXPECT_EQ(openrtb3::ErrInvalidItemSpec.Error(), "openrtb: item Spec missing");
}

}  // namespace
