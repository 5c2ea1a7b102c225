/*
 * Table-driven tests of Impression::Validate and Video::Validate, where each case is parsed from
 * JSON and its result is compared by address with the customapi error objects. The rows fix the
 * order of the checks. A missing ID is reported first. More than one of banner, video and native
 * comes next. For a video, missing mimes are reported before missing protocols. Audio never counts
 * as an asset, and the texts of the error values are pinned word for word.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/json/json.h"
#include "ssp/customapi/errors.h"
#include "ssp/customapi/impression.h"

namespace {

using customapi::Impression;

// One table row: the case name, the impression JSON, and the expected error, matched by pointer
// (kNone when the impression is valid).
struct ImpCase {
  const char* name;
  const char* imp;
  errors::ErrorRef want;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const ImpCase& c, std::ostream* os) { *os << c.name; }

class ImpressionValidate : public ::testing::TestWithParam<ImpCase> {};

// The streamed text is only built on failure and shows the actual error's text, or "no error".
TEST_P(ImpressionValidate, FirstFailingCheckWins) {
  Impression imp;
  ASSERT_FALSE(json::Unmarshal(GetParam().imp, imp));
  EXPECT_EQ(imp.Validate(), GetParam().want)
      << (imp.Validate() ? imp.Validate()->Error() : "no error");
}

// A named null, so that table rows read as "no error".
const errors::ErrorRef kNone = nullptr;

// The lambda turns each row's name into the test's name. The rows show that audio next to one
// other medium passes, that either a "protocol" number or a non-empty "protocols" list satisfies a
// video, and that linearity and durations are not required.
INSTANTIATE_TEST_SUITE_P(
    Table, ImpressionValidate,
    ::testing::Values(
        ImpCase{"banner", R"({"id":"1","banner":{"w":300,"h":250}})", kNone},
        ImpCase{"no_media", R"({"id":"1"})", kNone},
        ImpCase{"no_id", R"({"banner":{}})", &customapi::ErrInvalidImpNoID},
        ImpCase{"no_id_before_assets", R"({"banner":{},"native":{}})",
                &customapi::ErrInvalidImpNoID},
        ImpCase{"banner_audio", R"({"id":"1","banner":{},"audio":{}})", kNone},
        ImpCase{"video_audio", R"({"id":"1","video":{"mimes":["v"],"protocol":2},"audio":{}})",
                kNone},
        ImpCase{"banner_native", R"({"id":"1","banner":{},"native":{}})",
                &customapi::ErrInvalidImpMultiAssets},
        ImpCase{"banner_video", R"({"id":"1","banner":{},"video":{}})",
                &customapi::ErrInvalidImpMultiAssets},
        ImpCase{"video_protocol", R"({"id":"1","video":{"mimes":["video/mp4"],"protocol":2}})",
                kNone},
        ImpCase{"video_protocols",
                R"({"id":"1","video":{"mimes":["video/mp4"],"protocols":[2,3]}})", kNone},
        ImpCase{"video_no_protocol", R"({"id":"1","video":{"mimes":["video/mp4"]}})",
                &customapi::ErrInvalidVideoNoProtocols},
        ImpCase{"video_empty_protocols", R"({"id":"1","video":{"mimes":["a"],"protocols":[]}})",
                &customapi::ErrInvalidVideoNoProtocols},
        ImpCase{"video_no_mimes", R"({"id":"1","video":{"protocols":[2,3]}})",
                &customapi::ErrInvalidVideoNoMimes},
        ImpCase{"video_empty_mimes", R"({"id":"1","video":{"mimes":[],"protocol":2}})",
                &customapi::ErrInvalidVideoNoMimes},
        ImpCase{"video_no_linearity_nor_durations",
                R"({"id":"1","video":{"mimes":["a"],"protocol":1,"linearity":0}})", kNone}),
    [](const auto& info) { return std::string(info.param.name); });

// A default Video fails on mimes first. Once Mimes is set, the failure moves to protocols, and a
// single Protocol value clears it.
TEST(VideoValidate, MakesTheSameTwoChecks) {
  customapi::Video v;
  EXPECT_EQ(v.Validate(), &customapi::ErrInvalidVideoNoMimes);
  v.Mimes = {"video/mp4"};
  EXPECT_EQ(v.Validate(), &customapi::ErrInvalidVideoNoProtocols);
  v.Protocol = 3;
  EXPECT_EQ(v.Validate(), nullptr);
}

// Audio on its own leaves the count at zero; banner, video and native each add one.
TEST(ImpressionAssets, AudioIsNotCounted) {
  Impression imp;
  EXPECT_EQ(imp.assetCount(), 0);
  imp.Audio.emplace();
  EXPECT_EQ(imp.assetCount(), 0);
  imp.Banner.emplace();
  imp.Video.emplace();
  imp.Native.emplace();
  EXPECT_EQ(imp.assetCount(), 3);
}

// Each text is compared in full, so changing any wording breaks this test.
TEST(ErrorValues, HaveTheirTextsAndAreDistinctFromEachOther) {
  EXPECT_EQ(customapi::ErrInvalidImpNoID.Error(), "CustomRequest: impression ID missing");
  EXPECT_EQ(customapi::ErrInvalidImpMultiAssets.Error(),
            "CustomRequest: impression has multiple assets");
  EXPECT_EQ(customapi::ErrInvalidVideoNoMimes.Error(), "CustomRequest: video has no mimes");
  EXPECT_EQ(customapi::ErrInvalidVideoNoLinearity.Error(),
            "CustomRequest: video linearity missing");
  EXPECT_EQ(customapi::ErrInvalidVideoNoMinDuration.Error(),
            "CustomRequest: video min-duration missing");
  EXPECT_EQ(customapi::ErrInvalidVideoNoMaxDuration.Error(),
            "CustomRequest: video max-duration missing");
  EXPECT_EQ(customapi::ErrInvalidVideoNoProtocols.Error(),
            "CustomRequest: video protocols missing");
}

}  // namespace
