// End-to-end auctions: the real service binary, a private Redis and local mock DSPs.
#include <gtest/gtest.h>
#include <nettle/blowfish.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/encoding/base64.h"
#include "platform/http/url.h"
#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/mongoClient/event_records.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

using testsupport::CannedAnswer;

// A 2.5 answer with one seat and one bid per entry of `bids` ({impid, price}).
std::string Answer25(const std::string& id, const std::string& seat,
                     const std::vector<std::pair<std::string, double>>& bids,
                     const std::string& extra_bid_members = "") {
  // For example, id "A", seat "sa" and bids {{"1", 1.0}} give one bid "bid0" on impid "1" with
  // adid "ad1", cid "cA" and adm "<b>A</b>". std::to_string writes the price with six decimals
  // (1.000000). extra_bid_members is pasted in before each bid's closing brace, so it must start
  // with a comma.
  std::string out = R"({"id":")" + id + R"(","bidid":"B-)" + id +
                    R"(","cur":"USD","seatbid":[{"seat":")" + seat + R"(","bid":[)";
  for (size_t i = 0; i < bids.size(); ++i) {
    if (i > 0) {
      out += ",";
    }
    out += R"({"id":"bid)" + std::to_string(i) + R"(","impid":")" + bids[i].first +
           R"(","price":)" + std::to_string(bids[i].second) + R"(,"adid":"ad)" + bids[i].first +
           R"(","cid":"c)" + id + R"(","adm":"<b>)" + id + R"(</b>")" + extra_bid_members + "}";
  }
  return out + "]}]}";
}

class AuctionEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ServiceOptions options;
    options.env["SSP_REDIS_ADDRESS"] = redis_.address();
    // Each test gets a fresh service that stores its events in this fixture's own Redis. The
    // members are declared redis_, dsp_, service_, so the service is destroyed first and stops
    // before its Redis and mock DSPs go away.
    service_ = std::make_unique<testsupport::ServiceProcess>(options);
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }

  testsupport::HttpResponse Post(const std::string& body) {
    auto answer = service_->Call("POST", "/ssp_request", body);
    EXPECT_TRUE(answer.has_value());
    // On a failed call, an empty response is returned so that later status checks fail instead of
    // the test crashing.
    return answer.value_or(testsupport::HttpResponse{});
  }

  // {"id":"r1","tmax":<tmax>,"imp":[...],"dsp":[<dsps>]}
  static std::string AdRequest(
      const std::string& dsps, int tmax = 500,
      const std::string& imps = R"([{"id":"1","banner":{"w":300,"h":250}}])") {
    // Every request has id "r1" and site id "77". The DSP list is inserted unquoted, so each entry
    // must be a JSON object such as Dsp() builds.
    return R"({"id":"r1","tmax":)" + std::to_string(tmax) + R"(,"imp":)" + imps +
           R"(,"site":{"id":"77"},"dsp":[)" + dsps + "]}";
  }

  std::string Dsp(int id, const std::string& path, const std::string& ver = "2.5",
                  const std::string& extra = "") const {
    // Every entry bids with at 1 and currency USD. `extra` goes in before the closing brace and
    // must start with a comma, e.g. R"(,"gzip":1)".
    return R"({"id":)" + std::to_string(id) + R"(,"ver":")" + ver + R"(","ping_url":")" +
           dsp_.Url(path) + R"(","at":1,"cur":["USD"])" + extra + "}";
  }

  // Entries of every list whose name starts with `prefix`, newest first, datetime blanked.
  std::vector<std::string> Events(const std::string& prefix) {
    testsupport::RawRedis raw(redis_.address());
    std::vector<std::string> out;
    // KEYS matches every list under the prefix, and LRANGE 0 -1 reads each list whole. The
    // timestamp is replaced by "T" so that entries can be compared exactly.
    for (const std::string& key : raw.Do({"KEYS", prefix + "*"}).Texts()) {
      for (std::string entry : raw.Do({"LRANGE", key, "0", "-1"}).Texts()) {
        static const std::regex kDatetime(R"("datetime":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d")");
        out.push_back(std::regex_replace(entry, kDatetime, R"("datetime":"T")"));
      }
    }
    return out;
  }

  // Win records are stored off the auction's path; the orderly stop pushes every one.
  std::vector<std::string> WinsAfterStop() {
    // SIGTERM must end the process with exit code 0. Only after that stop are the win lists read.
    EXPECT_EQ(service_->Stop(SIGTERM), 0) << service_->Stderr();
    return Events("mongo_win");
  }

  testsupport::RedisServer redis_;
  testsupport::MockDsp dsp_;
  std::unique_ptr<testsupport::ServiceProcess> service_;
};

// The bidder URL carried in a notice URL's query value `key`.
std::string NoticeTarget(const std::string& notice_url, const std::string& key) {
  // The query starts after the first '?'. With no '?', find returns npos, and npos + 1 wraps to 0,
  // so the whole string is parsed.
  const auto query = http::ParseQuery(notice_url.substr(notice_url.find('?') + 1));
  auto decoded = encoding::Base64Decode(query.Get(key));
  EXPECT_TRUE(decoded.ok());
  return decoded.data;
}

// Turns the hex into bytes two characters at a time and decrypts them with Blowfish under the
// configured price key. It then strips as many trailing bytes as the last plain byte's value.
// Sixteen hex digits give one 8-byte block.
std::string DecipherHexPrice(const std::string& hex) {
  const std::string& key = settings::Get().price_key;
  blowfish_ctx ctx;
  blowfish_set_key(&ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  std::string plain(bytes.size(), '\0');
  blowfish_decrypt(&ctx, bytes.size(), reinterpret_cast<uint8_t*>(plain.data()),
                   reinterpret_cast<const uint8_t*>(bytes.data()));
  const auto pad = static_cast<unsigned char>(plain.back());
  return plain.substr(0, plain.size() - pad);
}

TEST_F(AuctionEndToEnd, OpenRtb25WinIsAnsweredWithRewrittenUrlsAndRecorded) {
  dsp_.Answer("/d25",
              CannedAnswer{200, Answer25("resp1", "s1", {{"1", 1.5}},
                                         R"(,"nurl":"http://n.example/w?p=${AUCTION_PRICE})"
                                         R"(","burl":"http://b.example/b?p=${OPENRTB_PRICE})"
                                         R"(&e=${AUCTION_PRICE:BF}&l=${AUCTION_LOSS}")")});
  auto answer = Post(AdRequest(Dsp(7, "/d25")));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.Header("Content-Type").value_or(""), "application/json");

  const std::string base = settings::Get().public_base_url;
  const std::regex burl_re(R"re("burl":"([^"]*)")re");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(answer.body, m, burl_re)) << answer.body;
  std::string burl = std::regex_replace(m[1].str(), std::regex(R"(\\u0026)"), "&");
  // The bidder's burl is replaced by the service's own billing notice. That notice carries the
  // answer id, the DSP id and the bidder's URL base64-encoded under burl.
  EXPECT_EQ(burl.rfind(base + "/billing_notice?id=resp1&bidderid=7&burl=", 0), 0u) << burl;
  const std::string bidder_burl = NoticeTarget(burl, "burl");
  std::smatch parts;
  // In the bidder's URL, ${OPENRTB_PRICE} is filled with 1.50, and ${AUCTION_PRICE:BF} with 16 hex
  // digits that decipher back to 1.50.
  ASSERT_TRUE(std::regex_match(
      bidder_burl, parts, std::regex(R"(http://b\.example/b\?p=1\.50&e=([0-9a-f]{16})&l=102)")))
      << bidder_burl;
  EXPECT_EQ(DecipherHexPrice(parts[1].str()), "1.50");

  EXPECT_EQ(answer.body,
            R"({"ads":{"1":{"id":"resp1","bidid":"B-resp1","cur":"USD","seat":"s1","imp":"1",)"
            R"("adid":"ad1","cid":"cresp1","adm":"\u003cb\u003eresp1\u003c/b\u003e",)"
            R"("price":1.5,"burl":")" +
                m[1].str() + "\"}}}\n");

  ASSERT_EQ(dsp_.RequestCount(), 1u);
  const auto sent = dsp_.Requests()[0];
  EXPECT_EQ(sent.Header("X-Openrtb-Version").value_or("?"), "2.5");
  EXPECT_EQ(sent.Header("Content-Type").value_or(""), "application/json");
  // The DSP gets the request without the "dsp" list, with "metric":[] added to the impression, and
  // with at and cur taken from its DSP entry.
  EXPECT_EQ(sent.body, R"({"id":"r1","imp":[{"id":"1","metric":[],"banner":{"w":300,"h":250}}],)"
                       R"("site":{"id":"77"},"at":1,"tmax":500,"cur":["USD"]})");

  // The stored copy has the same request with its object keys in sorted order.
  const std::string data =
      R"({"at":1,"cur":["USD"],"id":"r1","imp":[{"banner":{"h":250,"w":300},"id":"1",)"
      R"("metric":[]}],"site":{"id":"77"},"tmax":500})";
  EXPECT_EQ(Events("mongo_request"),
            std::vector<std::string>{R"({"requestId":"r1","data":)" + data +
                                     R"(,"bidderid":7,"ver":"2.5","datetime":"T"})"});
  EXPECT_EQ(
      Events("mongo_response"),
      std::vector<std::string>{R"({"responseId":"resp1","data":)" + data +
                               R"(,"requestid":"r1","bidderid":7,"ver":"2.5","datetime":"T"})"});
  // The win price is the answer price over 1000: 1.5 gives 0.0015. In the win record, requestid
  // and ver are empty.
  EXPECT_EQ(WinsAfterStop(), std::vector<std::string>{
                                 R"({"responseId":"resp1","data":)" + data +
                                 R"(,"impression":1,"win_notice":1,"price":0.0015,"requestid":"",)"
                                 R"("bidderid":7,"ver":"","datetime":"T"})"});
}

TEST_F(AuctionEndToEnd, OpenRtb30WinTakesTheMediaMarkup) {
  dsp_.Answer("/d30", CannedAnswer{200, R"({"id":"r30","bidid":"bb","cur":"EUR","seatbid":[)"
                                        R"({"seat":"s3","bid":[{"id":"x","item":"1","price":2,)"
                                        R"("cid":"c3","media":{"ad":{"id":"ad3"},)"
                                        R"("display":{"adm":""},"video":{"adm":"<v>"}}}]}]})"});
  // In 3.0, the bid's item "1" is answered as impression "1". The empty display markup is passed
  // over, and the video markup "<v>" is taken.
  auto answer = Post(AdRequest(Dsp(9, "/d30", "3.0")));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(
      answer.body.find(R"({"ads":{"1":{"id":"r30","bidid":"bb","cur":"EUR","seat":"s3",)"
                       R"("imp":"1","adid":"ad3","cid":"c3","adm":"\u003cv\u003e","price":2,)"),
      std::string::npos)
      << answer.body;
  ASSERT_EQ(dsp_.RequestCount(), 1u);
  const auto sent = dsp_.Requests()[0];
  EXPECT_EQ(sent.Header("X-Openrtb-Version").value_or("?"), "3.0");
  // A 3.0 request to the DSP opens with id, tmax, at and cur, followed by item.
  EXPECT_EQ(sent.body.rfind(R"({"id":"r1","tmax":500,"at":1,"cur":["USD"],"item":[)", 0), 0u)
      << sent.body;
  EXPECT_EQ(Events("mongo_response").size(), 1u);
}

TEST_F(AuctionEndToEnd, GzipEntryGetsACompressedBodyThatInflatesToTheJson) {
  dsp_.Answer("/gz", CannedAnswer{204, ""});
  // Both entries use the same path, and their 204 answers mean no bids, so the auction answers
  // with an empty "ads" object.
  auto answer = Post(AdRequest(Dsp(3, "/gz", "2.5", R"(,"gzip":1)") + "," + Dsp(4, "/gz")));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"ads\":{}}\n");
  ASSERT_EQ(dsp_.RequestCount(), 2u);
  const auto zipped = dsp_.Requests()[0];
  const auto plain = dsp_.Requests()[1];
  EXPECT_EQ(zipped.Header("Content-Encoding").value_or(""), "gzip");
  EXPECT_FALSE(zipped.Header("Content-Type").has_value());
  // The gzip request has no Content-Type. Once inflated, its body is byte for byte the plain
  // request sent to the second entry.
  EXPECT_EQ(zipped.DecodedBody().value_or(""), plain.body);
  EXPECT_NE(zipped.body, plain.body);
}

TEST_F(AuctionEndToEnd, SlowDspIsCutAtTmaxAndGivesNoResponseEvent) {
  CannedAnswer slow{200, Answer25("late", "s", {{"1", 9}})};
  slow.delay = std::chrono::milliseconds(200);
  dsp_.Answer("/slow", slow);
  dsp_.Answer("/fast", CannedAnswer{200, Answer25("quick", "s", {{"1", 1}})});
  // tmax is 100 ms and the slow DSP waits 200 ms, so only the fast answer counts. Both DSPs still
  // get a request event, but only the fast one gets a response event.
  auto answer = Post(AdRequest(Dsp(1, "/slow") + "," + Dsp(2, "/fast"), 100));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find(R"("id":"quick")"), std::string::npos) << answer.body;
  EXPECT_EQ(Events("mongo_request").size(), 2u);
  EXPECT_EQ(Events("mongo_response").size(), 1u);
}

TEST_F(AuctionEndToEnd, ErrorStatusBodyIsAnAnswerThatCannotWin) {
  dsp_.Answer("/err", CannedAnswer{500, "oops"});
  auto answer = Post(AdRequest(Dsp(5, "/err")));
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "{\"ads\":{}}\n");
  const auto responses = Events("mongo_response");
  ASSERT_EQ(responses.size(), 1u);
  // An answer that is not JSON is still stored as a response event, but without a responseId, so
  // the entry begins with its data.
  EXPECT_EQ(responses[0].rfind(R"({"data":)", 0), 0u) << "no response id: " << responses[0];
  EXPECT_NE(
      service_->ServiceLog().find("Error : invalid character 'o' looking for beginning of value"),
      std::string::npos)
      << service_->ServiceLog();
}

TEST_F(AuctionEndToEnd, SecondPriceBufferAndEachSeatBidCompetesForItsOwnImpression) {
  dsp_.Answer("/a", CannedAnswer{200, Answer25("A", "sa", {{"1", 1.0}})});
  dsp_.Answer("/b", CannedAnswer{200, Answer25("B", "sb", {{"1", 1.4}, {"2", 3.0}})});
  const std::string imps =
      R"([{"id":"1","banner":{"w":300,"h":250}},{"id":"2","banner":{"w":728,"h":90}}])";
  const std::string dsp_a =
      R"({"id":11,"ver":"2.5","ping_url":")" + dsp_.Url("/a") + R"(","at":2,"seconBidBuffer":0.5})";
  auto answer = Post(AdRequest(dsp_a + "," + Dsp(12, "/b"), 500, imps));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find(R"("1":{"id":"A","bidid":"B-A","cur":"USD","seat":"sa","imp":"1",)"),
            std::string::npos)
      << answer.body;
  // A's bid of 1.0 takes impression 1 even though B bid 1.4 there. A's price 1.5 is its bid plus
  // the 0.5 buffer.
  EXPECT_NE(answer.body.find(R"("price":1.5,)"), std::string::npos) << answer.body;
  EXPECT_NE(answer.body.find(R"("2":{"id":"B","bidid":"B-B","cur":"USD","seat":"sb","imp":"2",)"),
            std::string::npos)
      << answer.body;
  EXPECT_NE(answer.body.find(R"("price":3,)"), std::string::npos) << answer.body;

  // Each win record names its own answer and the request its own DSP was sent.
  const auto wins = WinsAfterStop();
  ASSERT_EQ(wins.size(), 2u);
  for (const std::string& win : wins) {
    if (win.find(R"("responseId":"A")") != std::string::npos) {
      EXPECT_NE(win.find(R"("at":2,)"), std::string::npos) << win;
      // Win prices are the answer prices over 1000: 1.5 gives 0.0015 and 3 gives 0.003.
      EXPECT_NE(win.find(R"("price":0.0015,)"), std::string::npos) << win;
      EXPECT_NE(win.find(R"("bidderid":11,)"), std::string::npos) << win;
    } else {
      EXPECT_NE(win.find(R"("responseId":"B")"), std::string::npos) << win;
      EXPECT_NE(win.find(R"("at":1,)"), std::string::npos) << win;
      EXPECT_NE(win.find(R"("price":0.003,)"), std::string::npos) << win;
      EXPECT_NE(win.find(R"("bidderid":12,)"), std::string::npos) << win;
    }
  }
}

// A win record holds the very request its DSP got, whether the auction kept that request
// (the shipped bound) or encoded it again (a bound no request fits): the DSPs between share one
// tailored request, so an entry without a source is sent the last earlier one's.
TEST_F(AuctionEndToEnd, EachWinRecordHoldsTheRequestItsDspGotKeptOrEncodedAgain) {
  dsp_.Answer("/a", CannedAnswer{200, Answer25("A", "sa", {{"1", 1.0}, {"2", 1.0}})});
  dsp_.Answer("/b", CannedAnswer{200, Answer25("B", "sb", {{"1", 2.0}})});
  dsp_.Answer("/c", CannedAnswer{200, Answer25("C", "sc", {{"2", 2.0}})});
  const std::string imps =
      R"([{"id":"1","banner":{"w":300,"h":250}},{"id":"2","banner":{"w":728,"h":90}}])";
  const std::string dsps = Dsp(21, "/a", "2.5", R"(,"source":{"tid":"t21"})") + "," +
                           Dsp(22, "/b") + "," + Dsp(23, "/c", "2.5", R"(,"source":{"tid":"t23"})");
  // The first pass uses the service from SetUp with its shipped win batch bound. The second pass
  // starts a new service with a 1-byte bound and empties Redis so the first pass's events don't
  // count.
  for (const char* win_bytes : {"", "1"}) {
    SCOPED_TRACE(std::string("auction_win_batch_bytes ") + win_bytes);
    if (*win_bytes != '\0') {
      testsupport::ServiceOptions options;
      options.env["SSP_REDIS_ADDRESS"] = redis_.address();
      options.env["SSP_AUCTION_WIN_BATCH_BYTES"] = win_bytes;
      // The previous service was already stopped by WinsAfterStop in the first pass; assigning
      // here destroys it.
      service_ = std::make_unique<testsupport::ServiceProcess>(options);
      ASSERT_TRUE(service_->listening()) << service_->Stderr();
      testsupport::RawRedis(redis_.address()).Do({"FLUSHALL"});
    }
    ASSERT_EQ(Post(AdRequest(dsps, 500, imps)).status, 200);
    std::map<int64_t, std::string> sent;  // by DSP: the request event's bid request
    for (const std::string& entry : Events("mongo_request")) {
      mongoClient::SerializeRequestData event;
      // The test treats a false return from Unmarshal as a successful parse.
      ASSERT_FALSE(json::Unmarshal(entry, event)) << entry;
      sent[event.BidderID] = event.Data.text;
    }
    ASSERT_EQ(sent.size(), 3u);
    // DSP 22 has no source of its own, so it is sent DSP 21's tailored request carrying tid t21.
    EXPECT_NE(sent[22].find(R"("tid":"t21")"), std::string::npos) << sent[22];
    std::map<std::string, int64_t> winner;  // by answer id: its DSP
    for (const std::string& entry : WinsAfterStop()) {
      mongoClient::SerializeWinData win;
      ASSERT_FALSE(json::Unmarshal(entry, win)) << entry;
      winner[win.ResponseId] = win.BidderID;
      EXPECT_EQ(win.Data.text, sent[win.BidderID]) << entry;
    }
    // On each impression A's 1.0 loses: B's 2.0 wins impression 1 and C's 2.0 wins impression 2.
    // DSP 21 wins nothing.
    EXPECT_EQ(winner, (std::map<std::string, int64_t>{{"B", 22}, {"C", 23}}));
  }
}

// A string tmax is a plain Request Error, while "null" is treated like an empty object. The key
// "ID" passes as the id, since the error moves on to tmax. An impression with both banner and
// native is a format error.
TEST_F(AuctionEndToEnd, InvalidRequestsAreAnswered400AndNothingIsAsked) {
  struct Case {
    std::string body;
    std::string answer;
  } cases[] = {
      {"", "{\"message\":\"Request Error\"}\n"},
      {"[]", "{\"message\":\"Request Error\"}\n"},
      {R"({"id":"x","tmax":"5"})", "{\"message\":\"Request Error\"}\n"},
      {"{}", "{\"message\":\"CustomRequest: request ID missing\"}\n"},
      {"null", "{\"message\":\"CustomRequest: request ID missing\"}\n"},
      {R"({"ID":"x"})", "{\"message\":\"CustomRequest: tmax missing\"}\n"},
      {R"({"id":"x","tmax":5,"imp":[{"id":"1","banner":{},"native":{}}],"dsp":[)" +
           Dsp(1, "/never") + "]}",
       "{\"message\":\"CustomRequest: impression Format Error\"}\n"},
  };
  for (const Case& c : cases) {
    auto answer = Post(c.body);
    EXPECT_EQ(answer.status, 400) << c.body;
    EXPECT_EQ(answer.body, c.answer) << c.body;
    EXPECT_EQ(answer.Header("Content-Type").value_or(""), "application/json");
  }
  EXPECT_EQ(dsp_.RequestCount(), 0u);
  // The prefix "mongo_" covers every event list, so none of these requests stored anything.
  EXPECT_TRUE(Events("mongo_").empty());
}

TEST_F(AuctionEndToEnd, RequestNestedDeeperThanItsEventsCanBeStoredIsAnswered400) {
  dsp_.Answer("/d", CannedAnswer{204, ""});
  // The body itself, "device" and "geo" make three levels; `levels` more go under "ext".
  auto body = [&](int levels) {
    // For example, levels 61 gives 3 + 61 = 64 levels, which is at the limit and is served. 62
    // gives 65 and is refused, as is the far deeper 1497.
    return R"({"id":"r1","tmax":500,"imp":[{"id":"1","banner":{"w":300,"h":250}}],)"
           R"("site":{"id":"77"},"device":{"geo":{"ext":)" +
           std::string(levels, '[') + std::string(levels, ']') + R"(}},"dsp":[)" + Dsp(1, "/d") +
           "]}";
  };
  for (int levels : {62, 1497}) {
    auto answer = Post(body(levels));
    EXPECT_EQ(answer.status, 400) << levels;
    EXPECT_EQ(answer.body, "{\"message\":\"Request Error: nested deeper than 64 levels\"}\n");
  }
  EXPECT_EQ(dsp_.RequestCount(), 0u);
  EXPECT_TRUE(Events("mongo_").empty());
  // At the limit the request is served as before.
  auto answer = Post(body(61));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(dsp_.RequestCount(), 1u);
  EXPECT_EQ(Events("mongo_request").size(), 1u);
}

TEST_F(AuctionEndToEnd, RedisDownStillAnswersAndLogsWhatWasNotStored) {
  // Redis is stopped before the request, so every event store fails while the auction goes on.
  redis_.Stop();
  dsp_.Answer("/d", CannedAnswer{200, Answer25("R", "s", {{"1", 1}})});
  auto answer = Post(AdRequest(Dsp(8, "/d") + "," + Dsp(9, "/d")));
  ASSERT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find(R"("id":"R")"), std::string::npos) << answer.body;
  const std::string log = service_->ServiceLog();
  // Each DSP's events are reported in the order of the auction's steps.
  static const std::regex kUnsaved("Error : (Request|Response) not inserted in Mongodb");
  std::vector<std::string> unsaved;
  for (std::sregex_iterator it(log.begin(), log.end(), kUnsaved), end; it != end; ++it) {
    unsaved.push_back((*it)[1]);
  }
  // Two DSPs give two Request/Response pairs, and one DSP's pair is logged before the other DSP's
  // entries start.
  EXPECT_EQ(unsaved, (std::vector<std::string>{"Request", "Response", "Request", "Response"}))
      << log;
  auto again = Post(AdRequest(Dsp(8, "/d")));
  EXPECT_EQ(again.status, 200) << "the process lives on";
}

}  // namespace
