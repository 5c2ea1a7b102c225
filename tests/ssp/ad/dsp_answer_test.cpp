#include "ssp/ad/dsp_answer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/http/body_budget.h"
#include "platform/json/json.h"
#include "ssp/logger/logger.h"
#include "tests/support/log_capture.h"

namespace {

// An answer is charged before each step: its reading before it is parsed, then, from the parsed
// document, what its records will build before any is built. One that fits is decoded and keeps
// its charge; one that does not is no answer from that DSP, logged with the DSP and the charge,
// and only its top-level id is read, for its event, when it was parsed. A body that is not JSON
// builds nothing beyond its reading.
TEST(ReadAnswer, IsChargedBeforeItIsBuiltAndRefusedWhenTheBudgetCannotTakeIt) {
  std::string empty_bids;
  for (int i = 0; i < 20000; ++i) {
    empty_bids += i > 0 ? ",{}" : "{}";
  }
  const std::string bids25 = R"({"id":"h","seatbid":[{"seat":"s","bid":[)" + empty_bids + "]}]}";
  const std::string bids30 = R"({"id":"h3","seatbid":[{"seat":"s","bid":[)" + empty_bids + "]}]}";
  const std::string bid25 =
      R"({"id":"a25","seatbid":[{"seat":"s","bid":[{"impid":"1","price":1}]}]})";
  const std::string bid30 =
      R"({"id":"a30","seatbid":[{"seat":"s","bid":[{"item":"1","price":1}]}]})";
  enum class Held { Nothing, Reading, ReadingAndBuilt };
  constexpr std::uint64_t kAmple = 0;          // nothing else holds the budget
  constexpr std::uint64_t kFewMiB = 4 << 20;   // left for this answer: its reading, not its build
  constexpr std::uint64_t kLittle = 64 << 10;  // not even its reading
  struct Case {
    const char* name;
    std::string ver;
    std::string body;
    std::uint64_t left;
    bool placed;
    std::string response_id;
    Held held;
    const char* logged;  // a line the service log holds
  };
  const std::vector<Case> cases = {
      {"a 2.5 answer", "2.5", bid25, kFewMiB, true, "a25", Held::ReadingAndBuilt, nullptr},
      {"a 3.0 answer", "3.0", bid30, kFewMiB, true, "a30", Held::ReadingAndBuilt, nullptr},
      {"not JSON", "2.5", "<html>", kFewMiB, true, "", Held::Reading, "Error :"},
      {"2.5 empty bids", "2.5", bids25, kFewMiB, false, "h", Held::Reading,
       "Error : answer of DSP 7 refused: its charge of "},
      {"3.0 empty bids", "3.0", bids30, kFewMiB, false, "h3", Held::Reading,
       "Error : answer of DSP 7 refused: its charge of "},
      {"an id of another kind", "2.5", R"({"id":5,"seatbid":[{"bid":[)" + empty_bids + "]}]}",
       kFewMiB, false, "", Held::Reading, "Error : answer of DSP 7 refused"},
      {"no room to read it", "2.5", bids25, kLittle, false, "", Held::Nothing,
       "Error : answer of DSP 7 refused: its charge of "},
      {"empty bids with room for them", "2.5", bids25, kAmple, true, "h", Held::ReadingAndBuilt,
       nullptr},
  };
  const settings::Settings limits = settings::Defaults();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::LogCapture log(logger::Log);
    constexpr std::uint64_t kBudget = 1 << 30;
    http::BodyBudget budget;
    budget.SetLimit(kBudget);
    http::BodyReservation others(&budget);
    http::BodyReservation held(&budget);
    if (c.left != kAmple) {
      ASSERT_TRUE(others.GrowTo(kBudget / 4 * 3 - c.left));
    }
    ad::AuctionCharge charge(&held, 1);
    customapi::Dsp dsp;
    dsp.ID = 7;
    dsp.Ver = c.ver;
    const ad::AnswerRead read = ad::ReadAnswer(dsp, c.body, charge, limits);
    EXPECT_EQ(read.place.has_value(), c.placed);
    EXPECT_EQ(read.ResponseId(), c.response_id);
    std::uint64_t expected = 0;
    if (c.held != Held::Nothing) {
      expected += ad::ReadingCharge(c.body.size(), limits);
    }
    if (c.held == Held::ReadingAndBuilt) {
      json::Doc doc;
      ASSERT_FALSE(json::Doc::Parse(c.body, json::Doc::Mode::WholeText, doc));
      const json::Built built = c.ver == "3.0" ? json::WhatReadBuilds<openrtb3::Response>(doc)
                                               : json::WhatReadBuilds<openrtb::BidResponse>(doc);
      expected += ad::BuiltCharge(built, limits);
      EXPECT_GT(ad::BuiltCharge(built, limits), built.bytes);
    }
    EXPECT_EQ(charge.total(), expected);
    if (c.logged != nullptr) {
      EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
    }
  }
}

}  // namespace
