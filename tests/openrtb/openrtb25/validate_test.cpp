/*
 * Table tests for the Validate methods of BidRequest, Impression, BidResponse, Video and Audio.
 * Each row's body must decode cleanly, and Validate must then return the exact expected error
 * value, compared by address, or null when the record is valid. The rows trace the order of
 * checks, since only the first failing check is reported. The last test pins each error value's
 * text.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "openrtb/openrtb2.5/bidrequest.h"
#include "openrtb/openrtb2.5/bidresponse.h"
#include "platform/json/json.h"

namespace {

// name labels the row in test names; want is the address of the expected error value, or nullptr.
template <class T>
struct ValidateCase {
  const char* name;
  const char* body;
  errors::ErrorRef want;
};

template <class T>
void PrintTo(const ValidateCase<T>& c, std::ostream* os) {
  *os << c.name;
}

// The decode must succeed so that only Validate is under test, applied to the record as decoded.
template <class T>
errors::ErrorRef ValidateBody(const char* body) {
  T rec;
  EXPECT_FALSE(json::Unmarshal(body, rec)) << body;
  return rec.Validate();
}

// Gives words rather than addresses when a comparison fails.
std::string Text(errors::ErrorRef e) { return e ? e->Error() : "no error"; }

using RequestCase = ValidateCase<openrtb::BidRequest>;
class BidRequestValidate : public ::testing::TestWithParam<RequestCase> {};

// Compares the texts first for a readable message, then the pointers themselves, which identify
// the error value.
TEST_P(BidRequestValidate, FirstFailingCheckWins) {
  EXPECT_EQ(Text(ValidateBody<openrtb::BidRequest>(GetParam().body)), Text(GetParam().want));
  EXPECT_EQ(ValidateBody<openrtb::BidRequest>(GetParam().body), GetParam().want);
}

// An empty body fails on the id before the imps. A request with both site and app fails on that
// before its imp without an id is looked at. Having neither site nor app passes. Errors from an
// imp, such as a missing id or a video without protocols, come through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, BidRequestValidate,
    ::testing::Values(
        RequestCase{"valid", R"({"id":"r","imp":[{"id":"1","banner":{}}]})", nullptr},
        RequestCase{"no_id_no_imps", R"({})", &openrtb::ErrInvalidReqNoID},
        RequestCase{"no_imps", R"({"id":"r","imp":[]})", &openrtb::ErrInvalidReqNoImps},
        RequestCase{"site_and_app_before_imps", R"({"id":"r","imp":[{}],"site":{},"app":{}})",
                    &openrtb::ErrInvalidReqMultiInv},
        RequestCase{"neither_site_nor_app", R"({"id":"r","imp":[{"id":"1"}]})", nullptr},
        RequestCase{"imp_without_id", R"({"id":"r","imp":[{"id":"1"},{}],"site":{}})",
                    &openrtb::ErrInvalidImpNoID},
        RequestCase{"imp_video_error",
                    R"({"id":"r","imp":[{"id":"1","video":{"mimes":["a"]}}],"app":{}})",
                    &openrtb::ErrInvalidVideoNoProtocols}),
    [](const auto& info) { return std::string(info.param.name); });

using ImpCase = ValidateCase<openrtb::Impression>;
class ImpressionValidate : public ::testing::TestWithParam<ImpCase> {};

TEST_P(ImpressionValidate, FirstFailingCheckWins) {
  EXPECT_EQ(ValidateBody<openrtb::Impression>(GetParam().body), GetParam().want)
      << Text(ValidateBody<openrtb::Impression>(GetParam().body));
}

// A banner with audio is allowed, but video beside banner or native counts as multiple assets. The
// id check comes first, as the no_id row shows. A single protocol key with mimes passes. An empty
// audio passes here although Audio::Validate alone fails on it.
INSTANTIATE_TEST_SUITE_P(
    Table, ImpressionValidate,
    ::testing::Values(ImpCase{"banner_audio", R"({"id":"1","banner":{},"audio":{}})", nullptr},
                      ImpCase{"banner_video", R"({"id":"1","banner":{},"video":{}})",
                              &openrtb::ErrInvalidImpMultiAssets},
                      ImpCase{"video_native", R"({"id":"1","native":{},"video":{}})",
                              &openrtb::ErrInvalidImpMultiAssets},
                      ImpCase{"no_id", R"({"banner":{},"video":{}})", &openrtb::ErrInvalidImpNoID},
                      ImpCase{"video_protocol",
                              R"({"id":"1","video":{"mimes":["v"],"protocol":2}})", nullptr},
                      ImpCase{"video_no_mimes", R"({"id":"1","video":{"protocols":[2]}})",
                              &openrtb::ErrInvalidVideoNoMimes},
                      ImpCase{"audio_not_validated", R"({"id":"1","audio":{}})", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

using ResponseCase = ValidateCase<openrtb::BidResponse>;
class BidResponseValidate : public ::testing::TestWithParam<ResponseCase> {};

TEST_P(BidResponseValidate, FirstFailingCheckWins) {
  EXPECT_EQ(ValidateBody<openrtb::BidResponse>(GetParam().body), GetParam().want)
      << Text(ValidateBody<openrtb::BidResponse>(GetParam().body));
}

// A missing id is reported before the empty seat list. No seatbid and an empty list give the same
// error. A seat without bids fails even after a good seat. A null bid counts as a bid without an
// id.
INSTANTIATE_TEST_SUITE_P(
    Table, BidResponseValidate,
    ::testing::Values(
        ResponseCase{"valid", R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"1"}]}]})",
                     nullptr},
        ResponseCase{"no_id", R"({"seatbid":[]})", &openrtb::ErrInvalidRespNoID},
        ResponseCase{"no_seats", R"({"id":"r"})", &openrtb::ErrInvalidRespNoSeatBids},
        ResponseCase{"empty_seats", R"({"id":"r","seatbid":[]})",
                     &openrtb::ErrInvalidRespNoSeatBids},
        ResponseCase{"seat_without_bids",
                     R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"1"}]},{"seat":"s"}]})",
                     &openrtb::ErrInvalidSeatBidBid},
        ResponseCase{"bid_without_id", R"({"id":"r","seatbid":[{"bid":[{"impid":"1"}]}]})",
                     &openrtb::ErrInvalidBidNoID},
        ResponseCase{"bid_without_imp", R"({"id":"r","seatbid":[{"bid":[{"id":"b"}]}]})",
                     &openrtb::ErrInvalidBidNoImpID},
        ResponseCase{"null_bid_counts_as_bid_without_id",
                     R"({"id":"r","seatbid":[{"bid":[{"id":"b","impid":"1"},null]}]})",
                     &openrtb::ErrInvalidBidNoID}),
    [](const auto& info) { return std::string(info.param.name); });

// Video checks mimes before protocols, and passes once both are set; Audio needs only mimes.
TEST(VideoAudioValidate, Checks) {
  openrtb::Video v;
  EXPECT_EQ(v.Validate(), &openrtb::ErrInvalidVideoNoMimes);
  v.Mimes = {"video/mp4"};
  EXPECT_EQ(v.Validate(), &openrtb::ErrInvalidVideoNoProtocols);
  v.Protocols = {2, 3};
  EXPECT_EQ(v.Validate(), nullptr);
  openrtb::Audio a;
  EXPECT_EQ(a.Validate(), &openrtb::ErrInvalidAudioNoMimes);
  a.Mimes = {"audio/mp4"};
  EXPECT_EQ(a.Validate(), nullptr);
}

// Fixes the Error() text of each value, each starting with the openrtb: prefix.
TEST(ErrorValues, TextsAreTheSystemsOwn) {
  const std::pair<const errors::ErrorValue*, const char*> table[] = {
      {&openrtb::ErrInvalidAudioNoMimes, "openrtb: audio has no mimes"},
      {&openrtb::ErrInvalidBidNoID, "openrtb: bid is missing ID"},
      {&openrtb::ErrInvalidBidNoImpID, "openrtb: bid is missing impression ID"},
      {&openrtb::ErrInvalidReqNoID, "openrtb: request ID missing"},
      {&openrtb::ErrInvalidReqNoImps, "openrtb: request has no impressions"},
      {&openrtb::ErrInvalidReqMultiInv, "openrtb: request has multiple inventory sources"},
      {&openrtb::ErrInvalidRespNoID, "openrtb: response missing ID"},
      {&openrtb::ErrInvalidRespNoSeatBids, "openrtb: response missing seatbids"},
      {&openrtb::ErrInvalidImpNoID, "openrtb: impression ID missing"},
      {&openrtb::ErrInvalidImpMultiAssets, "openrtb: impression has multiple assets"},
      {&openrtb::ErrInvalidSeatBidBid, "openrtb: seatbid is missing bids"},
      {&openrtb::ErrInvalidVideoNoMimes, "openrtb: video has no mimes"},
      {&openrtb::ErrInvalidVideoNoLinearity, "openrtb: video linearity missing"},
      {&openrtb::ErrInvalidVideoNoMinDuration, "openrtb: video min-duration missing"},
      {&openrtb::ErrInvalidVideoNoMaxDuration, "openrtb: video max-duration missing"},
      {&openrtb::ErrInvalidVideoNoProtocols, "openrtb: video protocols missing"},
  };
  for (const auto& [err, text] : table) {
    EXPECT_EQ(err->Error(), text);
  }
}

}  // namespace
