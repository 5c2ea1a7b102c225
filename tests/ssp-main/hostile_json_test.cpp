// Hostile JSON against the real binary: nesting deep enough to overflow a connection's stack if
// read by recursion, numbers beyond every range and unpaired surrogate escapes, in ad requests and
// in DSP answers.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

using testsupport::CannedAnswer;

CannedAnswer Reply(int status, std::string body) {
  CannedAnswer out;
  out.status = status;
  out.body = std::move(body);
  return out;
}

std::string Repeat(std::string_view unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) {
    out.append(unit);
  }
  return out;
}

// Bodies nested far beyond the reader's limit: arrays, objects, both mixed, and deep below a
// valid-looking top.
std::vector<std::string> DeepBodies() {
  return {
      std::string(262144, '['),
      Repeat(R"({"a":)", 150000),
      Repeat(R"([{"a":)", 100000),
      R"({"id":"r1","tmax":500,"imp":[{"id":"1","banner":{"w":1,"h":1}}],"user":{"ext":)" +
          std::string(200000, '[') + std::string(200000, ']') + "}}",
  };
}

class HostileJson : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ServiceOptions options;
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }

  testsupport::HttpResponse Post(const std::string& body) {
    auto answer = service_->Call("POST", "/ssp_request", body);
    EXPECT_TRUE(answer.has_value()) << "no answer: the process died? " << service_->Stderr();
    return answer.value_or(testsupport::HttpResponse{});
  }

  std::string Dsp(int id, const std::string& path, const std::string& ver = "2.5") const {
    return R"({"id":)" + std::to_string(id) + R"(,"ver":")" + ver + R"(","ping_url":")" +
           dsp_.Url(path) + R"(","at":1,"cur":["USD"]})";
  }

  // {"id":"r1","tmax":500,"imp":[two banners],"site":...,"dsp":[...]} with `extra` members.
  static std::string AdRequest(const std::string& dsps, const std::string& extra = "") {
    return R"({"id":"r1","tmax":500,"imp":[{"id":"1","banner":{"w":300,"h":250}},)"
           R"({"id":"2","banner":{"w":728,"h":90}}],"site":{"id":"77"},"dsp":[)" +
           dsps + "]" + extra + "}";
  }

  // The process still serves: a plain ad request with no DSP is answered as usual.
  void ExpectAlive() {
    auto answer = Post(AdRequest(""));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"ads\":{}}\n");
    EXPECT_FALSE(service_->WaitForExit(std::chrono::milliseconds(0)).has_value());
  }

  std::vector<std::string> RequestEvents() {
    testsupport::RawRedis raw(redis_.address());
    std::vector<std::string> out;
    for (const std::string& key : raw.Do({"KEYS", "mongo_request*"}).Texts()) {
      for (const std::string& entry : raw.Do({"LRANGE", key, "0", "-1"}).Texts()) {
        out.push_back(entry);
      }
    }
    return out;
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

TEST_F(HostileJson, DeepRequestBodiesAreAnswered400AndTheProcessLives) {
  for (const std::string& body : DeepBodies()) {
    auto answer = Post(body);
    EXPECT_EQ(answer.status, 400) << body.substr(0, 40);
    EXPECT_EQ(answer.body, "{\"message\":\"Request Error\"}\n");
  }
  EXPECT_EQ(dsp_.RequestCount(), 0u);
  ExpectAlive();
}

TEST_F(HostileJson, DeepButAllowedMemberTravelsToTheDspAndIntoTheEvents) {
  dsp_.Answer("/d", Reply(204, ""));
  // As deep as an ad request may go (ad_request_max_depth): the body and "user" make two levels.
  const std::string deep = std::string(62, '[') + std::string(62, ']');
  auto answer = Post(AdRequest(Dsp(1, "/d"), R"(,"user":{"ext":)" + deep + "}"));
  ASSERT_EQ(answer.status, 200);
  ASSERT_EQ(dsp_.RequestCount(), 1u);
  EXPECT_NE(dsp_.Requests()[0].body.find(R"("user":{"ext":)" + deep + "}"), std::string::npos);
  const auto events = RequestEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("user":{"ext":)" + deep + "}"), std::string::npos);
  ExpectAlive();
}

TEST_F(HostileJson, DeepDspAnswersGiveNoBidAndTheProcessLives) {
  const std::vector<std::string> bodies = DeepBodies();
  for (size_t i = 0; i < bodies.size(); ++i) {
    dsp_.Answer("/deep25_" + std::to_string(i), Reply(200, bodies[i]));
    dsp_.Answer("/deep30_" + std::to_string(i), Reply(200, bodies[i]));
    auto answer = Post(AdRequest(Dsp(1, "/deep25_" + std::to_string(i)) + "," +
                                 Dsp(2, "/deep30_" + std::to_string(i), "3.0")));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{\"ads\":{}}\n");
  }
  EXPECT_EQ(dsp_.RequestCount(), 2 * bodies.size());
  EXPECT_NE(service_->ServiceLog().find("Error : invalid character '[' exceeded max depth"),
            std::string::npos)
      << service_->ServiceLog().substr(0, 2000);
  ExpectAlive();
}

TEST_F(HostileJson, RequestNumbersBeyondRangeFailOnlyWhereAMemberReadsThem) {
  dsp_.Answer("/d", Reply(204, ""));
  // Under an unknown key and inside raw JSON no member reads the number: the request is served
  // and the raw text travels unchanged, while the event's untyped copy cannot hold it.
  auto answer =
      Post(AdRequest(Dsp(1, "/d"), R"(,"unknown":1e400,"user":{"ext":{"p":1e400,"q":2}})"));
  ASSERT_EQ(answer.status, 200);
  ASSERT_EQ(dsp_.RequestCount(), 1u);
  EXPECT_NE(dsp_.Requests()[0].body.find(R"("user":{"ext":{"p":1e400,"q":2}})"), std::string::npos)
      << dsp_.Requests()[0].body;
  const auto events = RequestEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("user":{"ext":{"p":null,"q":2}})"), std::string::npos) << events[0];

  // A number member that cannot hold it fails the decoding: 400, no DSP asked.
  for (const char* bad : {R"(,"user":{"yob":1e400})", R"(,"device":{"pxratio":-1e400})"}) {
    auto refused = Post(AdRequest(Dsp(1, "/d"), bad));
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body, "{\"message\":\"Request Error\"}\n");
  }
  EXPECT_EQ(dsp_.RequestCount(), 1u);
}

TEST_F(HostileJson, RequestLoneSurrogateBecomesReplacementCharacter) {
  dsp_.Answer("/d", Reply(204, ""));
  auto answer = Post(AdRequest(Dsp(1, "/d"), R"(,"user":{"id":"a\ud800b","gender":"\udc00"})"));
  ASSERT_EQ(answer.status, 200);
  ASSERT_EQ(dsp_.RequestCount(), 1u);
  EXPECT_NE(dsp_.Requests()[0].body.find("\"user\":{\"id\":\"a\xEF\xBF\xBD"
                                         "b\",\"gender\":\"\xEF\xBF\xBD\"}"),
            std::string::npos)
      << dsp_.Requests()[0].body;
}

TEST_F(HostileJson, DspAnswerNumbersAndSurrogatesFollowTheMemberRules) {
  // The unreadable price fails that member only: the other seat's bid, with an unpaired
  // surrogate in its markup and out-of-range numbers under an unknown key and in raw "ext",
  // still wins.
  dsp_.Answer("/d", Reply(200, R"({"id":"A","unknown":1e400,"seatbid":[)"
                               R"({"seat":"s1","bid":[{"id":"b1","impid":"1","price":1e400}]},)"
                               R"({"seat":"s2","bid":[{"id":"b2","impid":"2","price":2,)"
                               R"("adm":"x\ud800y","ext":{"big":-1e999}}]}]})"));
  auto answer = Post(AdRequest(Dsp(1, "/d")));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("\"2\":{\"id\":\"A\",\"seat\":\"s2\",\"imp\":\"2\","
                             "\"adm\":\"x\xEF\xBF\xBDy\",\"price\":2"),
            std::string::npos)
      << answer.body;
  EXPECT_NE(service_->ServiceLog().find(
                "Error : json: cannot unmarshal number 1e400 into Go struct field "),
            std::string::npos)
      << service_->ServiceLog();

  // The same rules for a 3.0 answer.
  dsp_.Answer("/d30", Reply(200, R"({"id":"B","x":[1e400],"seatbid":[{"seat":"s3","bid":[)"
                                 R"({"id":"c","item":"1","price":3,"ext":[1e400],)"
                                 R"("media":{"display":{"adm":"\ud800"}}}]}]})"));
  auto answer30 = Post(AdRequest(Dsp(2, "/d30", "3.0")));
  ASSERT_EQ(answer30.status, 200);
  EXPECT_NE(answer30.body.find("\"1\":{\"id\":\"B\",\"seat\":\"s3\",\"imp\":\"1\","
                               "\"adm\":\"\xEF\xBF\xBD\",\"price\":3"),
            std::string::npos)
      << answer30.body;
}

}  // namespace
