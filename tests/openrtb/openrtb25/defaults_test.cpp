/*
 * Shows where defaults are applied: Video's linearity and sequence become 1, Audio's sequence 1
 * and Deal's auction type 2, both on encode and on decode. Encoding writes the default into the
 * record itself, so a member reads 1 after Marshal. Decoding replaces the whole target and then
 * applies the defaults. A failed decode leaves the target exactly as it was, with no defaults
 * applied.
 */
#include <gtest/gtest.h>

#include <string>

#include "openrtb/openrtb2.5/impression.h"
#include "platform/json/json.h"

namespace {

using openrtb::Audio;
using openrtb::Deal;
using openrtb::Video;

// Marshal sets Sequence and Linearity in v itself, not only in the text, and a second Marshal
// gives the same text. Values already set are kept.
TEST(VideoEncode, FillsSequenceAndLinearityIntoTheRecord) {
  Video v;
  EXPECT_EQ(json::Marshal(v).text, R"({"linearity":1,"sequence":1})");
  EXPECT_EQ(v.Sequence, 1);
  EXPECT_EQ(v.Linearity, 1);
  EXPECT_EQ(json::Marshal(v).text, R"({"linearity":1,"sequence":1})");  // same text again

  Video kept;
  kept.Linearity = 2;
  kept.Sequence = 3;
  EXPECT_EQ(json::Marshal(kept).text, R"({"linearity":2,"sequence":3})");
}

// mimes is written even when the list was never made, as null; a made empty list writes [].
TEST(AudioEncode, MimesAlwaysAndSequenceDefaulted) {
  Audio a;
  EXPECT_EQ(json::Marshal(a).text, R"({"mimes":null,"sequence":1})");
  EXPECT_EQ(a.Sequence, 1);
  a.Mimes = {"audio/mp4"};
  a.Sequence = 4;
  EXPECT_EQ(json::Marshal(a).text, R"({"mimes":["audio/mp4"],"sequence":4})");
  Audio made;
  made.Mimes.make();
  EXPECT_EQ(json::Marshal(made).text, R"({"mimes":[],"sequence":1})");
}

// at:2 comes from the default. A deal with only AuctionType 3 writes just at, since its empty id
// is left out.
TEST(DealEncode, AuctionTypeDefaultsToTwo) {
  Deal d;
  d.ID = "d1";
  EXPECT_EQ(json::Marshal(d).text, R"({"id":"d1","at":2})");
  EXPECT_EQ(d.AuctionType, 2);
  Deal three;
  three.AuctionType = 3;
  EXPECT_EQ(json::Marshal(three).text, R"({"at":3})");
}

// Defaults reach records nested anywhere: the video inside a native asset and each deal in pmp,
// while a null asset stays null. Encoding also stores the default in the nested video, as the last
// check reads.
TEST(DefaultsEncode, ApplyWhereverTheRecordsStand) {
  openrtb::Impression imp;
  imp.ID = "1";
  imp.Video.emplace();
  imp.Audio.emplace();
  imp.Pmp.emplace();
  imp.Pmp->Deals = {Deal{}, Deal{}};
  imp.Native.emplace();
  imp.Native->Request.emplace();
  openrtb::Asset asset;
  asset.Id = 4;
  asset.Video.emplace();
  imp.Native->Request->Asset = {std::nullopt, asset};
  imp.Video->CompanionAd = {openrtb::Banner{}};
  EXPECT_EQ(json::Marshal(imp).text,
            R"({"id":"1","metric":null,"video":{"linearity":1,"sequence":1,"companionad":[{}]},)"
            R"("audio":{"mimes":null,"sequence":1},"native":{"request":{"assets":[null,)"
            R"({"id":4,"video":{"linearity":1,"sequence":1}}]}},)"
            R"("pmp":{"deals":[{"at":2},{"at":2}]}})");
  EXPECT_EQ(imp.Native->Request->Asset[1]->Video->Linearity, 1);
}

// Members absent from the body take their defaults after the decode.
TEST(VideoDecode, OnlyMimesYieldsTheDefaults) {
  Video v;
  ASSERT_FALSE(json::Unmarshal(R"({"mimes":["video/mp4"]})", v));
  EXPECT_EQ(v.Sequence, 1);
  EXPECT_EQ(v.Linearity, 1);
}

// Members the body leaves out end up empty rather than kept, and Linearity goes back to 1 from the
// 2 set before.
TEST(VideoDecode, ReplacesTheWholeRecord) {
  Video v;
  v.Mimes = {"video/mp4"};
  v.Protocols = {2};
  v.Linearity = 2;
  ASSERT_FALSE(json::Unmarshal(R"({"w":640})", v));
  EXPECT_TRUE(v.Mimes.empty());
  EXPECT_TRUE(v.Protocols.empty());
  EXPECT_EQ(v.W, 640);
  EXPECT_EQ(v.Linearity, 1);
}

// h given as a string fails the decode. W stays 320 although 640 came first, and Sequence stays 0
// because no default was applied.
TEST(VideoDecode, FailureLeavesTheTargetAsItWas) {
  Video v;
  v.Mimes = {"video/mp4"};
  v.W = 320;
  EXPECT_TRUE(json::Unmarshal(R"({"w":640,"h":"360"})", v).has_value());
  EXPECT_EQ(v.W, 320);
  EXPECT_EQ(v.Mimes.size(), 1u);
  EXPECT_EQ(v.Sequence, 0);
}

// A Deal decode also empties WSeat and sets at to 2. The later decode fails because at is a
// string, so the id from the earlier decode remains.
TEST(DefaultsDecode, AudioAndDealAndNestedVideo) {
  Audio a;
  ASSERT_FALSE(json::Unmarshal(R"({"mimes":["audio/mp4"]})", a));
  EXPECT_EQ(a.Sequence, 1);
  Deal d;
  d.WSeat = {"s"};
  ASSERT_FALSE(json::Unmarshal(R"({"id":"d"})", d));
  EXPECT_EQ(d.AuctionType, 2);
  EXPECT_TRUE(d.WSeat.empty());
  EXPECT_TRUE(json::Unmarshal(R"({"at":"2"})", d).has_value());
  EXPECT_EQ(d.ID, "d");

  openrtb::Impression imp;
  ASSERT_FALSE(json::Unmarshal(
      R"({"id":"1","native":{"request":{"assets":[{"id":1,"video":{"linearity":2}}]}},)"
      R"("pmp":{"deals":[{"id":"x","at":1},{"id":"y"}]}})",
      imp));
  // The nested video keeps its given linearity 2 but still gains sequence 1.
  EXPECT_EQ(imp.Native->Request->Asset[0]->Video->Linearity, 2);
  EXPECT_EQ(imp.Native->Request->Asset[0]->Video->Sequence, 1);
  EXPECT_EQ(imp.Pmp->Deals[0].AuctionType, 1);
  EXPECT_EQ(imp.Pmp->Deals[1].AuctionType, 2);
}

// GetBoxingAllowed gives 1 while the member is absent. A decoded 0 is kept and written, and 2 is
// returned as it is.
TEST(VideoAccessors, BoxingAllowedIsOneWhenAbsent) {
  Video v;
  EXPECT_EQ(v.GetBoxingAllowed(), 1);
  ASSERT_FALSE(json::Unmarshal(R"({"boxingallowed":0})", v));
  EXPECT_EQ(v.GetBoxingAllowed(), 0);
  EXPECT_EQ(json::Marshal(v).text, R"({"linearity":1,"sequence":1,"boxingallowed":0})");
  ASSERT_FALSE(json::Unmarshal(R"({"boxingallowed":2})", v));
  EXPECT_EQ(v.GetBoxingAllowed(), 2);
}

}  // namespace
