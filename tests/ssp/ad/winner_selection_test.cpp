/*
 * Checks GetHighestBid. For each offered impression it picks the highest valid bid from the
 * places' answers, in OpenRTB 2.5 or 3.0 form, and builds loss notice URLs for losing bids as each
 * case pins down. A bid displaces the leader only at a higher price, except that a later bid of
 * the same seat wins a tie. A place whose at is 2 adds its buffer to the bid price. The result
 * gives winners by impression id, each winner's place index and the loss notices in order. An
 * optional HoldBytes charge may refuse a winner's copy or a loss notice.
 */
#include "ssp/ad/winner_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/encoding/base64.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "ssp/logger/logger.h"
#include "tests/support/log_capture.h"

namespace {

// The impression ids of the ad request the answers below reply to.
const ad::OfferedImps kOffered{"1", "2", "3"};

// Parses body as OpenRTB 2.5. Unmarshal gives false on success, so a parse failure fails the test
// and shows the body.
ad::bidderResponse Place25(int64_t bidderid, int64_t at, double buffer, const std::string& body) {
  openrtb::BidResponse answer;
  EXPECT_FALSE(json::Unmarshal(body, answer)) << body;
  return ad::bidderResponse{bidderid, at, buffer, std::move(answer)};
}

// OpenRTB 3.0 answers get at 1 and buffer 0, so no buffer ever applies to them.
ad::bidderResponse Place30(int64_t bidderid, const std::string& body) {
  openrtb3::Response answer;
  EXPECT_FALSE(json::Unmarshal(body, answer)) << body;
  return ad::bidderResponse{bidderid, 1, 0, std::move(answer)};
}

// The bidder's loss URL carried by one of our loss notice URLs.
std::string LossTarget(const std::string& url) {
  // Parses the query after the first ? and base64-decodes its lurl value.
  const auto query = http::ParseQuery(url.substr(url.find('?') + 1));
  return encoding::Base64Decode(query.Get("lurl")).data;
}

TEST(GetHighestBid, NoAnswersGiveNothing) {
  // Three default places with no answer, and an empty list, both give no winners and no loss
  // notices.
  std::vector<ad::bidderResponse> places(3);
  const auto out = ad::GetHighestBid(places, kOffered);
  EXPECT_TRUE(out.winners.empty());
  EXPECT_TRUE(out.lnotices.empty());
  EXPECT_TRUE(ad::GetHighestBid({}, kOffered).winners.empty());
}

TEST(GetHighestBid, SeatsWithoutBidsAreSkipped) {
  // A seat with no bid member, one with an empty array and one with only nulls each contribute
  // nothing.
  std::vector<ad::bidderResponse> places{
      Place25(1, 1, 0,
              R"({"id":"a","seatbid":[{"seat":"s"},{"seat":"t","bid":[]},)"
              R"({"seat":"u","bid":[null,null]}]})")};
  const auto out = ad::GetHighestBid(places, kOffered);
  EXPECT_TRUE(out.winners.empty());
  EXPECT_TRUE(out.lnotices.empty());
}

TEST(GetHighestBid, WithinASeatTheLaterOfEqualBidsWins) {
  // Two bids of seat s tie at 1 for impression 1, and the second wins. The answer's id, bidid and
  // cur, and the seat name, are copied onto the winner. Beaten bids of the winning answer get no
  // loss notice.
  std::vector<ad::bidderResponse> places{
      Place25(1, 1, 0,
              R"({"id":"a","bidid":"bb","cur":"USD","seatbid":[{"seat":"s","bid":[null,)"
              R"({"id":"1","impid":"1","price":1,"adm":"first","adid":"x"},)"
              R"({"id":"2","impid":"1","price":1,"adm":"second","adid":"y","nurl":"n","burl":"b"},)"
              R"({"id":"3","impid":"1","price":0.5,"adm":"lower"}]}]})")};
  const auto out = ad::GetHighestBid(places, kOffered);
  ASSERT_EQ(out.winners.count("1"), 1u);
  const auto& w = out.winners.at("1");
  EXPECT_EQ(w.Adm, "second");
  EXPECT_EQ(w.AdID, "y");
  EXPECT_EQ(w.NURL, "n");
  EXPECT_EQ(w.BURL, "b");
  EXPECT_EQ(w.ID, "a");
  EXPECT_EQ(w.BidID, "bb");
  EXPECT_EQ(w.Currency, "USD");
  EXPECT_EQ(w.Seat, "s");
  EXPECT_EQ(w.Bidderid, 1);
  EXPECT_TRUE(out.lnotices.empty());
}

TEST(GetHighestBid, EqualPriceNeverDisplacesTheLeader) {
  std::vector<ad::bidderResponse> places{
      Place25(1, 1, 0, R"({"id":"first","seatbid":[{"bid":[{"impid":"1","price":2}]}]})"),
      Place25(2, 1, 0,
              R"({"id":"second","seatbid":[{"seat":"x","bid":[{"impid":"1","price":2,)"
              R"("lurl":"http://l/?p=${AUCTION_PRICE}&r=${AUCTION_LOSS}&s=${AUCTION_SEAT_ID}"}]},)"
              R"({"seat":"y","bid":[{"impid":"1","price":1.5}]}]})")};
  // Answer 2 ties at 2 and does not displace answer 1, so both its bids lose. Its lurl macros get
  // its own price 2.00, loss code 102 and seat x. Its bid without lurl still gets a notice, with
  // lurl left empty.
  const auto out = ad::GetHighestBid(places, kOffered);
  EXPECT_EQ(out.winners.at("1").ID, "first");
  ASSERT_EQ(out.lnotices.size(), 2u);
  EXPECT_NE(out.lnotices[0].find("/loss_notice?id=second&bidderid=2&lurl="), std::string::npos);
  EXPECT_EQ(LossTarget(out.lnotices[0]), "http://l/?p=2.00&r=102&s=x");
  EXPECT_NE(out.lnotices[1].find("&lurl=&sig="), std::string::npos)
      << "a loser without lurl: " << out.lnotices[1];
}

// One auction of two answers. A bids 1 at first_at with the case's buffer; B bids second_price at
// 2 with buffer 0.25.
struct BufferCase {
  const char* name;
  int64_t first_at;
  double buffer;
  double second_price;
  const char* winner;
  double winning_price;
  size_t loss_notices;
};

class SecondPriceBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(SecondPriceBuffer, AppliesToTheFiledLeaderOnly) {
  const BufferCase& c = GetParam();
  std::vector<ad::bidderResponse> places{
      Place25(1, c.first_at, c.buffer,
              R"({"id":"A","seatbid":[{"bid":[{"impid":"1","price":1}]}]})"),
      Place25(2, 2, 0.25,
              R"({"id":"B","seatbid":[{"bid":[{"impid":"1","price":)" +
                  std::to_string(c.second_price) + "}]}]}")};
  const auto out = ad::GetHighestBid(places, kOffered);
  EXPECT_EQ(out.winners.at("1").ID, c.winner);
  EXPECT_DOUBLE_EQ(out.winners.at("1").Price, c.winning_price);
  EXPECT_EQ(out.lnotices.size(), c.loss_notices);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecondPriceBuffer,
    ::testing::Values(BufferCase{"BufferedLeaderHolds", 2, 0.5, 1.4, "A", 1.5, 1},
                      BufferCase{"EqualToBufferedHolds", 2, 0.5, 1.5, "A", 1.5, 1},
                      BufferCase{"HigherWinsWithItsOwnBuffer", 2, 0.5, 1.6, "B", 1.85, 0},
                      BufferCase{"NoBufferUnlessAtTwo", 1, 0.5, 1.0, "A", 1.0, 1},
                      BufferCase{"NegativeBufferLowersThePrice", 2, -0.5, 0.75, "B", 1.0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(GetHighestBid, EachBidOfASeatCompetesForItsOwnImpression) {
  std::vector<ad::bidderResponse> places{
      Place25(1, 1, 0, R"({"id":"A","seatbid":[{"bid":[{"impid":"2","price":2.5}]}]})"),
      Place25(2, 1, 0,
              R"({"id":"B","seatbid":[{"bid":[{"impid":"1","price":1,"adm":"one"},)"
              R"({"impid":"2","price":2,"adm":"two","lurl":"l2"},)"
              R"({"impid":"1","price":1.2,"adm":"one-better"}]}]})")};
  // B's two bids for impression 1 compete with each other, and the later 1.2 wins. B's bid of 2
  // loses to A's 2.5 and gets the only notice. winner_place holds the winning answer's index in
  // places.
  const auto out = ad::GetHighestBid(places, kOffered);
  ASSERT_EQ(out.winners.size(), 2u);
  EXPECT_EQ(out.winners.at("1").Adm, "one-better");
  EXPECT_EQ(out.winners.at("1").Imp, "1");
  EXPECT_EQ(out.winners.at("2").ID, "A");
  ASSERT_EQ(out.lnotices.size(), 1u);
  EXPECT_EQ(LossTarget(out.lnotices[0]), "l2");
  EXPECT_EQ(out.winner_place.at("1"), 1u);
  EXPECT_EQ(out.winner_place.at("2"), 0u);
}

// Bids that cannot be paid or placed are passed over as if absent: the seat's other bids still
// compete, and each answer holding such bids gets one line in the service log.
TEST(GetHighestBid, OnlyFinitePositivePricesForOfferedImpressionsTakePart) {
  struct Case {
    std::string bad_bid;
    std::string logged;
  };
  // Each bad bid sits both before and after the good one. Prices are logged with two decimals, a
  // missing impid as an empty name, and a newline in impid as ?, so the entry stays on one line.
  for (const Case& c : {Case{R"({"impid":"1","price":-5})", "price -5.00 for impression \"1\""},
                        Case{R"({"impid":"1","price":0})", "price 0.00 for impression \"1\""},
                        Case{R"({"impid":"9","price":3})", "impression \"9\" not offered"},
                        Case{R"({"price":3})", "impression \"\" not offered"},
                        Case{R"({"impid":"x\nError : forged","price":3})",
                             "impression \"x?Error : forged\" not offered"}}) {
    SCOPED_TRACE(c.bad_bid);
    testsupport::LogCapture log(logger::Log);
    std::vector<ad::bidderResponse> places{Place25(5, 1, 0,
                                                   R"({"id":"A","seatbid":[{"bid":[)" + c.bad_bid +
                                                       R"(,{"impid":"1","price":1,"lurl":"l"},)" +
                                                       c.bad_bid + "]}]}")};
    const auto out = ad::GetHighestBid(places, kOffered);
    ASSERT_EQ(out.winners.size(), 1u);
    EXPECT_DOUBLE_EQ(out.winners.at("1").Price, 1);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Error : 2 bids of DSP 5 passed over, the first: " + c.logged + "\n"),
              std::string::npos)
        << text;
    // Both bad bids give a single line, naming their count and only the first.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

TEST(GetHighestBid, NonFinitePricesArePassedOver) {
  for (const double price : {INFINITY, -INFINITY, NAN}) {
    std::vector<ad::bidderResponse> places{Place25(
        1, 1, 0, R"({"id":"A","seatbid":[{"bid":[{"impid":"1","price":1},{"impid":"1"}]}]})")};
    // JSON cannot carry infinity or NaN, so the price is set on the parsed bid directly.
    std::get<openrtb::BidResponse>(places[0].Response).SeatBid[0].Bid[1]->Price = price;
    const auto out = ad::GetHighestBid(places, kOffered);
    ASSERT_EQ(out.winners.size(), 1u);
    EXPECT_DOUBLE_EQ(out.winners.at("1").Price, 1);
  }
}

TEST(GetHighestBid, SecondPriceResultIsAlwaysFinite) {
  testsupport::LogCapture log(logger::Log);
  // B's price plus its buffer, 1.7e308 + 1.7e308, overflows to infinity, so that bid is passed
  // over and logged, and A wins impression 1. C's 1.7e308 + 0.5 rounds back to 1.7e308 and stays
  // finite.
  std::vector<ad::bidderResponse> places{
      Place25(1, 1, 0, R"({"id":"A","seatbid":[{"bid":[{"impid":"1","price":2}]}]})"),
      Place25(2, 2, 1.7e308, R"({"id":"B","seatbid":[{"bid":[{"impid":"1","price":1.7e308}]}]})"),
      Place25(3, 2, 0.5, R"({"id":"C","seatbid":[{"bid":[{"impid":"2","price":1.7e308}]}]})")};
  const auto out = ad::GetHighestBid(places, kOffered);
  ASSERT_EQ(out.winners.size(), 2u);
  EXPECT_EQ(out.winners.at("1").ID, "A");
  EXPECT_EQ(out.winners.at("2").ID, "C");
  EXPECT_TRUE(std::isfinite(out.winners.at("2").Price));
  EXPECT_NE(log.Text().find("Error : 1 bids of DSP 2 passed over"), std::string::npos)
      << log.Text();
}

TEST(GetHighestBid, OpenRtb30MarkupAndAdId) {
  std::vector<ad::bidderResponse> places{
      Place30(4, R"({"id":"R","bidid":"b","cur":"EUR","seatbid":[{"seat":"s","bid":[)"
                 R"({"item":"1","price":1,"media":{"ad":{"id":"ad1"},"display":{"adm":"d"}}},)"
                 R"({"item":"1","price":1,"media":{"display":{"adm":""},"audio":{"adm":"a"}}},)"
                 R"({"item":"2","price":1,"cid":"c2","media":{"ad":{"id":"ad2"}}},)"
                 R"({"item":"3","price":1}]}]})")};
  const auto out = ad::GetHighestBid(places, kOffered);
  ASSERT_EQ(out.winners.size(), 3u);
  // Both bids for item 1 tie, so the later one wins. Its empty display adm falls back to the audio
  // adm, and it carries no ad id.
  EXPECT_EQ(out.winners.at("1").Adm, "a");
  EXPECT_EQ(out.winners.at("1").AdID, "");
  EXPECT_EQ(out.winners.at("1").Currency, "EUR");
  // A bid without markup still wins, with an empty Adm; its cid fills CID.
  EXPECT_EQ(out.winners.at("2").Adm, "");
  EXPECT_EQ(out.winners.at("2").AdID, "ad2");
  EXPECT_EQ(out.winners.at("2").CID, "c2");
  EXPECT_EQ(out.winners.at("3").Bidderid, 4);
}

// With a charge, each winner filed and each loss notice is charged as it is made: a winner the
// charge refuses is passed over, a loss notice it refuses dropped, each told in the service log.
TEST(GetHighestBid, WinnersAndLossNoticesAreChargedAsTheyAreMade) {
  struct Case {
    const char* name;
    uint64_t left;  // bytes the charge may still take
    size_t winners;
    size_t lnotices;
    const char* logged;
  };
  const uint64_t kAll = std::numeric_limits<uint64_t>::max();
  // With 10 bytes left, the winner's copy fits but the loss notice does not. With 0, DSP 1's
  // 3-byte copy is refused and no winner remains.
  for (const Case& c : {Case{"all fits", kAll, 1, 1, nullptr},
                        Case{"the winner's copy fits, the loss notice not", 10, 1, 0,
                             "Error : 1 loss notices of DSP 2 dropped: they do not fit"},
                        Case{"nothing fits", 0, 0, 0,
                             "bids of DSP 1 passed over, the first: its copy of 3 bytes does "
                             "not fit the body budget"}}) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log(logger::Log);
    const std::vector<ad::bidderResponse> places{
        Place25(1, 1, 0, R"({"id":"a","seatbid":[{"bid":[{"impid":"1","price":2,"adm":"x"}]}]})"),
        Place25(2, 1, 0,
                R"({"id":"b","seatbid":[{"bid":[{"impid":"1","price":1,"adm":"y",)"
                R"("lurl":"http://loss.example/l"}]}]})")};
    uint64_t left = c.left;
    // Refuses any amount larger than what is left and otherwise deducts it, so each charge only
    // shrinks what later charges may take.
    const ad::HoldBytes hold = [&](uint64_t bytes) {
      if (bytes > left) {
        return false;
      }
      left -= bytes;
      return true;
    };
    // This overload takes a count and an accessor per place instead of a vector, together with the
    // charge.
    const auto out = ad::GetHighestBid(
        places.size(), [&](size_t i) -> const ad::bidderResponse& { return places[i]; }, kOffered,
        hold);
    EXPECT_EQ(out.winners.size(), c.winners);
    EXPECT_EQ(out.lnotices.size(), c.lnotices);
    if (c.logged != nullptr) {
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
  }
}

}  // namespace
