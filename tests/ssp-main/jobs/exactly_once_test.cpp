// One hour of auctions from the auction to the report tables on the suite's Redis, MongoDB and
// MariaDB servers, on a driven clock: 1,000 auctions to a 2.5 and a 3.0 DSP with wins and VAST
// tracking calls, the home page requested now and then, MongoDB unreachable for ten minutes,
// MySQL lost in the middle of a quarter run, a restart in the middle of the hour (with a copy
// that died holding a claim) and a second job schedule on the same servers. Afterwards every
// bucket row total per DSP and quarter equals what the auctions did.
#include <gtest/gtest.h>
#include <mysql.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/clock/wall_clock.h"
#include "platform/executor/executor.h"
#include "platform/http/request.h"
#include "platform/http/response_writer.h"
#include "platform/json/json.h"
#include "ssp-main/home.h"
#include "ssp-main/jobs/cron.h"
#include "ssp-main/jobs/five_minute_copy.h"
#include "ssp-main/jobs/hourly_rollup.h"
#include "ssp-main/jobs/quarter_hour_aggregation.h"
#include "ssp-main/jobs/scheduler.h"
#include "ssp-main/jobs/vast_count_job.h"
#include "ssp-main/ssp_request.h"
#include "ssp/db/connection.h"
#include "ssp/db/db.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/mongoClient/vast_count.h"
#include "ssp/redisClient/redis_client.h"
#include "tests/ssp-main/jobs/job_tables.h"
#include "tests/support/event_store_env.h"
#include "tests/support/mock_dsp.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"

namespace sspmain {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using TimePoint = std::chrono::system_clock::time_point;

// This test keeps its Redis data in database 14; Clear flushes that database and redis_ is built
// on it.
constexpr int64_t kRedisDb = 14;
constexpr int kAuctions = 1000;
// These ids are the "id" values of the DSPs in Auction's request, and the bidderid values of the
// bucket rows.
constexpr int64_t kDsp25 = 25;
constexpr int64_t kDsp30 = 30;

// What the auctions did, per DSP and quarter ("2044-05-02 10:15:00").
struct Totals {
  int64_t requests = 0;
  int64_t responses = 0;
  int64_t wins = 0;
  int64_t micros = 0;  // the win records' prices in millionths
};
using Key = std::pair<int64_t, std::string>;

// Formats t in the local zone, which SetUp sets to UTC.
std::string Text(TimePoint t, const char* format) {
  const std::tm local = mongoClient::LocalTime(t);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &local);
  return buf;
}

std::string QuarterOf(TimePoint t) {
  std::tm local = mongoClient::LocalTime(t);
  // Rounds the minute down to its quarter: 10:37:12 gives "2044-05-0X 10:30:00".
  local.tm_min -= local.tm_min % 15;
  local.tm_sec = 0;
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

// Waits until the background executor has run everything posted before (the win records).
void WaitForBackground() {
  struct Meeting {
    std::mutex mu;
    std::condition_variable cv;
    size_t arrived = 0;
  };
  // Every thread of the executor is held in the meeting at once: nothing posted earlier runs.
  const size_t threads = std::max(4u, std::thread::hardware_concurrency());
  auto meeting = std::make_shared<Meeting>();
  for (size_t i = 0; i < threads; ++i) {
    // Each task holds a copy of the shared_ptr, so the meeting stays alive while tasks are still
    // waking after this function has returned.
    executor::Background().Post([meeting, threads] {
      std::unique_lock lock(meeting->mu);
      ++meeting->arrived;
      meeting->cv.notify_all();
      meeting->cv.wait(lock, [&] { return meeting->arrived >= threads; });
    });
  }
  std::unique_lock lock(meeting->mu);
  meeting->cv.wait(lock, [&] { return meeting->arrived >= threads; });
}

// A connection of the test's own, outside the service's database layer.
class RawMysql {
 public:
  // A TCP connection to the same data source the service uses. A failure to connect is recorded as
  // a non-fatal test failure.
  RawMysql() {
    const db::DataSource s = db::CurrentDataSource();
    auto endpoint = std::get<db::Endpoint>(db::ParseAddress(s.address));
    mysql_ = mysql_init(nullptr);
    // TCP is forced so that the parsed host and port are used rather than a local socket.
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_optionsv(mysql_, MYSQL_OPT_PROTOCOL, &protocol);
    if (mysql_real_connect(mysql_, endpoint.host.c_str(), s.user.c_str(), s.password.c_str(),
                           s.schema.c_str(), endpoint.port, nullptr, 0) == nullptr) {
      ADD_FAILURE() << "mysql: " << mysql_error(mysql_);
    }
  }
  ~RawMysql() { mysql_close(mysql_); }
  // Any result set is fetched and freed, so the connection is ready for the next query.
  void Do(const std::string& q) {
    if (mysql_query(mysql_, q.c_str()) != 0) {
      ADD_FAILURE() << q << ": " << mysql_error(mysql_);
    }
    if (MYSQL_RES* r = mysql_store_result(mysql_)) {
      mysql_free_result(r);
    }
  }
  // Returns the first column of every row, with NULL as the empty string.
  std::vector<std::string> Column(const std::string& q) {
    std::vector<std::string> out;
    if (mysql_query(mysql_, q.c_str()) != 0) {
      ADD_FAILURE() << q << ": " << mysql_error(mysql_);
      return out;
    }
    MYSQL_RES* r = mysql_store_result(mysql_);
    while (MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr) {
      out.emplace_back(row[0] ? row[0] : "");
    }
    if (r) {
      mysql_free_result(r);
    }
    return out;
  }

 private:
  MYSQL* mysql_;
};

// Runs `job` while its database connection is cut in the middle of a quarter: the bucket table
// is locked, the run's connection waits on it after recording its quarter, and is then killed.
void RunWithMysqlLost(const std::function<void()>& job) {
  RawMysql lock;
  // The WRITE lock makes any other connection that touches the bucket table wait on its metadata
  // lock.
  lock.Do("LOCK TABLES wz_zu_ssp_advanced_reports_bkt WRITE");
  std::thread run(job);
  RawMysql look;
  bool killed = false;
  // Up to 2000 polls, 5 ms apart: about ten seconds. Every connection seen waiting on the lock is
  // killed, and polling stops after the first kill.
  for (int i = 0; i < 2000 && !killed; ++i) {
    for (const std::string& id :
         look.Column("SELECT ID FROM information_schema.PROCESSLIST WHERE STATE = "
                     "'Waiting for table metadata lock'")) {
      look.Do("KILL CONNECTION " + id);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(killed) << "no quarter run waited on the bucket table";
  // The lock is released only after the kill, so the job sees its connection die rather than gain
  // access; join then waits for the job to finish.
  lock.Do("UNLOCK TABLES");
  run.join();
}

class ExactlyOnce : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // UTC makes the local-time quarters and collection names match the timegm times built by At.
    zone_ = std::make_unique<testsupport::ZoneScope>("UTC0");
    mongoClient::SetMongoOptions(mongoClient::testenv::SuiteMongo(std::chrono::seconds(5)));
    db::SetDataSource(std::nullopt);
    // The parameters 0, 1 and 2 give 2, 5 and 8 May 2044, so the runs' rows and collections never
    // overlap.
    day_ = 2 + 3 * GetParam();
    clock_ = std::make_shared<wallclock::Manual>(At(9, 50, 0));
    // Code that reads wallclock::Now sees the manual clock, which the test moves one second at a
    // time.
    wallclock::Set([clock = clock_] { return clock->Now(); });
    Clear();
    dsp_.Handle("/d25", [this](const testsupport::RecordedRequest&) { return Answer25(); });
    dsp_.Handle("/d30", [this](const testsupport::RecordedRequest&) { return Answer30(); });
  }
  void TearDown() override {
    wallclock::Set(nullptr);
    mongoClient::SetMongoOptions(std::nullopt);
    db::SetDataSource(std::nullopt);
  }

  // tm_mon counts from zero, so 4 is May. timegm reads the fields as UTC.
  TimePoint At(int hour, int minute, int second) const {
    std::tm t{};
    t.tm_year = 2044 - 1900;
    t.tm_mon = 4;
    t.tm_mday = day_;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return std::chrono::system_clock::from_time_t(timegm(&t));
  }
  std::string Day() const {
    return "2044-05-" + std::string(day_ < 10 ? "0" : "") + std::to_string(day_);
  }

  // Forgets what an earlier run left in the servers for this day.
  void Clear() {
    // For day 5 the prefix is "204455"; adding the hour and the quarter minute names collections
    // such as ssp_zurequest_2044551015.
    const std::string prefix = "20445" + std::to_string(day_);
    // Hours 8 to 13 cover the run from 9:50 to 11:50 with a margin.
    for (int hour = 8; hour <= 13; ++hour) {
      for (const char* q : {"0", "15", "30", "45"}) {
        for (const char* kind : {"ssp_zurequest_", "ssp_zuresponse_", "ssp_zuwinnotice_"}) {
          mongoClient::testenv::Drop(kind + prefix + std::to_string(hour) + q);
        }
      }
      mongoClient::testenv::Drop("ssp_zuvast_" + prefix + std::to_string(hour) + "0");
    }
    const std::string from = "'" + Day() + " 00:00:00'";
    const std::string to = "'" + Day() + " 23:59:59'";
    // Report and job-period rows are cleared from the day before as well, matching the reach of
    // the assertions below.
    testsupport::Execute("DELETE FROM wz_zu_ssp_advanced_reports_bkt WHERE data_hour BETWEEN " +
                         from + " AND " + to);
    testsupport::Execute(
        std::string("DELETE FROM wz_zu_ssp_advanced_reports WHERE date_time BETWEEN ") +
        "DATE_SUB(" + from + ", INTERVAL 1 DAY) AND " + to);
    testsupport::Execute("DELETE FROM wz_dsp_video_report WHERE `datetime` BETWEEN " + from +
                         " AND " + to);
    testsupport::Execute("DELETE FROM wz_ssp_job_periods WHERE period_start BETWEEN " +
                         std::string("DATE_SUB(") + from + ", INTERVAL 1 DAY) AND " + to);
    testsupport::RawRedis raw(testsupport::SharedRedisAddress(), kRedisDb);
    // Clears every Redis key in database 14, including event lists and claims left by an earlier
    // run.
    raw.Do({"FLUSHDB"});
  }

  testsupport::CannedAnswer Answer25() {
    const int n = served25_++;
    // The bid varies with the count of 2.5 answers: n=0 gives "1.05" and n=12 gives 1+12%7=6 with
    // 12%10=2, so "6.25".
    const std::string price = std::to_string(1 + n % 7) + "." + std::to_string(n % 10) + "5";
    testsupport::CannedAnswer a;
    a.body = R"({"id":"r25-)" + std::to_string(n) +
             R"(","cur":"USD","seatbid":[{"seat":"s25",)"
             R"("bid":[{"id":"b","impid":"1","price":)" +
             price +
             R"(,"adid":"a","cid":"c",)"
             R"("adm":"<VAST version=\"4.1\"><Ad><InLine></InLine></Ad></VAST>"}]}]})";
    return a;
  }
  testsupport::CannedAnswer Answer30() {
    const int n = served30_++;
    testsupport::CannedAnswer a;
    // Every fifth 3.0 answer (n % 5 == 4) is a 204 with no body.
    if (n % 5 == 4) {
      a.status = 204;  // no bid: no response event
      return a;
    }
    // For example, n=3 gives 1+9%7=3 with 3%10=3, so "3.35".
    const std::string price = std::to_string(1 + (n * 3) % 7) + "." + std::to_string(n % 10) + "5";
    a.body = R"({"id":"r30-)" + std::to_string(n) +
             R"(","cur":"USD","seatbid":[{"seat":"s30",)"
             R"("bid":[{"id":"x","item":"1","price":)" +
             price +
             R"(,"cid":"c3",)"
             R"("media":{"ad":{"id":"ad3"},"display":{"adm":"<b>ad</b>"}}}]}]})";
    return a;
  }

  // One auction now; its events join the truth.
  void Auction(int n) {
    const std::string body =
        R"({"id":"a)" + std::to_string(n) +
        R"(","tmax":500,"imp":[{"id":"1","banner":{"w":300,"h":250}}],)"
        R"("site":{"id":"77","domain":"news.test","page":"http://news.test/p"},)"
        R"("device":{"ua":"Mozilla/5.0 (iPhone; CPU iPhone OS 16_0 like Mac OS X) )"
        R"(AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Mobile/15E148 Safari/604.1",)"
        R"("ip":"10.1.2.3","geo":{"country":"US"}},"user":{"yob":1990,"gender":"M"},)"
        R"("dsp":[{"id":25,"ver":"2.5","ping_url":")" +
        dsp_.Url("/d25") + R"(","at":1,"cur":["USD"]},{"id":30,"ver":"3.0","ping_url":")" +
        dsp_.Url("/d30") + R"(","at":1,"cur":["USD"]}]})";
    customapi::CustomRequest request;
    ASSERT_FALSE(json::DecodeFirst(body, request));
    // Read before getAD: the 3.0 handler takes this value as its n for this auction, so answered30
    // % 5 == 4 marks the auction whose 3.0 DSP answered 204.
    const int answered30 = served30_;
    mongoClient::CarriedWins carried;  // no serving thread here: the wins go to the background
    const AdResult result = getAD(request, nullptr, carried);
    ASSERT_FALSE(result.error) << *result.error;
    // The background win records must be stored before the clock moves on or a job runs.
    WaitForBackground();
    const std::string quarter = QuarterOf(wallclock::Now());
    truth_[{kDsp25, quarter}].requests++;
    truth_[{kDsp30, quarter}].requests++;
    // The 2.5 DSP always bids, so each of its requests has a response.
    truth_[{kDsp25, quarter}].responses++;
    if (answered30 % 5 != 4) {
      truth_[{kDsp30, quarter}].responses++;
    }
    for (const auto& [imp, ad] : result.answer.ads) {
      Totals& t = truth_[{ad.Bidderid, quarter}];
      t.wins++;
      t.micros += std::llround(ad.Price * 1000);  // the win record's price / 1000, in millionths
      // Every twentieth auction, start and complete are counted once each, and only when the save
      // reports ok; saves during the MongoDB outage are therefore left out of the truth.
      if (n % 20 == 0) {  // each tracking call opens a MongoDB session of its own
        for (const char* event : {"start", "complete"}) {
          if (mongoClient::MongoSaveVastCount(77, ad.Bidderid, event).ok) {
            vast_[{ad.Bidderid, event}]++;
          }
        }
      }
    }
  }

  // A schedule of its own on the driven clock; every run happens inline, at its tick.
  std::unique_ptr<Scheduler> Schedule() {
    Scheduler::Options o;
    // Ticks read the manual clock, and launch runs each job inline, so a job finishes before Tick
    // returns.
    o.clock = [clock = clock_] { return Scheduler::TimePoint(clock->Now().time_since_epoch()); };
    o.launch = [](Scheduler::Job job) { job(); };
    auto s = std::make_unique<Scheduler>(o);
    s->EveryMinutes("processSspMongoCron", 15, [this] {
      // Only the first quarter run at or after 11:16 loses MySQL, because the flag is cleared
      // before that run.
      if (lose_mysql_ && wallclock::Now() >= At(11, 16, 0)) {
        lose_mysql_ = false;
        RunWithMysqlLost(processSspMongoCron);
        return;
      }
      processSspMongoCron();
    });
    s->EveryMinutes("processRedisCron", 5, processRedisCron);
    s->EveryHours("processSspMysqlCron", 1, processSspMysqlCron);
    s->EveryHours("processVastMongoCron", 1, processVastMongoCron);
    return s;
  }

  // A copy that dies after storing half of the batch it claimed.
  void CopyDiesHoldingAClaim() {
    // Claims the oldest entries of the current five-minute request list under a key ending in
    // ":died", stores half of them in this quarter's request collection, and never releases the
    // claim.
    const std::string list =
        "mongo_request" + mongoClient::FiveMinuteSuffix(mongoClient::LocalTime(wallclock::Now()));
    const std::string claim_key = "mongo_claim:" + list + ":died";
    const int64_t now =
        std::chrono::duration_cast<seconds>(wallclock::Now().time_since_epoch()).count();
    auto claimed = redisClient::Shared().ClaimOldest(
        list, claim_key, mongoClient::ClaimRegistry("mongo_request"), 1000, 1 << 23, now + 600);
    const auto& entries = std::get<redisClient::Claim>(claimed).entries;
    ASSERT_GT(entries.size(), 1u);
    std::vector<mongoClient::Bson> docs;
    for (size_t i = 0; i < entries.size() / 2; ++i) {
      json::Value value;
      ASSERT_FALSE(json::Unmarshal(entries[i], value));
      mongoClient::Bson doc;
      // Each document's _id is the claim key, '#' and the entry's index in the claim.
      BSON_APPEND_UTF8(doc.get(), "_id", (claim_key + "#" + std::to_string(i)).c_str());
      // The decoded event's members follow the _id in the document.
      bson_concat(doc.get(), mongoClient::ToDocument(value)->get());
      docs.push_back(std::move(doc));
    }
    const std::string quarter =
        mongoClient::QuarterHourSuffix(mongoClient::LocalTime(wallclock::Now()));
    mongoClient::MongoHandle handle = mongoClient::MongoCollection("ssp_zurequest_" + quarter);
    ASSERT_TRUE(handle.ok());
    ASSERT_FALSE(handle.collection.InsertOnce(docs).error);
  }

  int day_ = 0;
  std::shared_ptr<wallclock::Manual> clock_;
  std::unique_ptr<testsupport::ZoneScope> zone_;
  mongoClient::testenv::RedisLists redis_{kRedisDb};
  testsupport::MockDsp dsp_;
  std::atomic<int> served25_{0};
  std::atomic<int> served30_{0};
  bool lose_mysql_ = true;
  std::map<Key, Totals> truth_;
  std::map<std::pair<int64_t, std::string>, int64_t> vast_;
};

TEST_P(ExactlyOnce, BucketRowsEqualWhatTheAuctionsDid) {
  // The schedules start 30, 137 or 464 seconds after 9:50, that is at 9:50:30, 9:52:17 or 9:57:44,
  // so the job runs fall at different times relative to the quarters.
  const TimePoint start = At(9, 50, 0) + seconds(GetParam() == 0   ? 30
                                                 : GetParam() == 1 ? 137
                                                                   : 464);
  const TimePoint first_auction = At(10, 0, 0);
  const TimePoint end = At(11, 50, 0);  // past 11:47, when the restarted schedule writes 10:45
  const std::set<TimePoint> home_pages = {At(10, 12, 34), At(10, 40, 0), At(10, 59, 59),
                                          At(11, 3, 3)};
  const TimePoint mongo_down = At(10, 20, 0);
  const TimePoint mongo_up = At(10, 30, 0);
  const TimePoint restart = At(10, 32, 10);
  // A second schedule on the same servers starts 7 min 13 s after the first; for parameter 0 that
  // is 9:57:43.
  const TimePoint second_schedule = start + minutes(7) + seconds(13);
  const mongoClient::MongoOptions suite = mongoClient::testenv::SuiteMongo(seconds(5));
  // A free port with a 100 ms timeout: MongoDB is unreachable from 10:20 to 10:30.
  mongoClient::MongoOptions dead = mongoClient::testenv::SuiteMongo(std::chrono::milliseconds(100));
  dead.address = "127.0.0.1:" + std::to_string(testsupport::FreePort());

  clock_->Jump(start);
  std::unique_ptr<Scheduler> first = Schedule();
  std::unique_ptr<Scheduler> second;
  int auctions = 0;
  // Each second: jump the clock, apply that second's events, run any auctions now due, then tick
  // the schedules.
  for (TimePoint t = start; t <= end; t += seconds(1)) {
    clock_->Jump(t);
    if (t == mongo_down) {
      mongoClient::SetMongoOptions(dead);
    }
    if (t == mongo_up) {
      mongoClient::SetMongoOptions(suite);
    }
    if (t == restart) {
      CopyDiesHoldingAClaim();
      first = Schedule();  // the schedule is rebuilt, its first runs one period later
    }
    if (t == second_schedule) {
      second = Schedule();
    }
    // 1,000 auctions spread over the hour from 10:00, one every 3.6 seconds.
    while (auctions < kAuctions &&
           first_auction + std::chrono::milliseconds(3600 * auctions) <= t) {
      Auction(auctions++);
    }
    if (home_pages.count(t) > 0) {
      http::ResponseWriter w;
      home(w, http::Request{});
      EXPECT_NE(w.Body().find("SSP API"), std::string::npos);
    }
    // Ticks come after the auctions, so a run at this second sees this second's events.
    first->Tick();
    if (second) {
      second->Tick();
    }
  }
  ASSERT_EQ(auctions, kAuctions);
  // The MySQL-loss run must have happened within the simulated hours.
  EXPECT_FALSE(lose_mysql_) << "the quarter run that lost MySQL never came";

  // Bucket rows per DSP and quarter.
  std::map<Key, Totals> stored;
  // SUM(total_amount) * 1000000 turns the amounts into millionths, rounded below to match the
  // integer truth.
  for (const auto& row : testsupport::SelectRows(
           "SELECT bidderid, DATE_FORMAT(data_hour, '%Y-%m-%d %H:%i:%s'), SUM(request_count), "
           "SUM(response_count), SUM(win_notice_count), SUM(total_amount) * 1000000 FROM "
           "wz_zu_ssp_advanced_reports_bkt WHERE data_hour BETWEEN ? AND ? GROUP BY 1, 2",
           {Day() + " 00:00:00", Day() + " 23:59:59"})) {
    Totals& s = stored[{std::stoll(row[0]), row[1]}];
    s.requests = std::stoll(row[2]);
    s.responses = std::stoll(row[3]);
    s.wins = std::stoll(row[4]);
    s.micros = std::llround(std::stod(row[5]));
  }
  // Both maps are compared as text, so a mismatch prints every row of each side.
  auto show = [](const std::map<Key, Totals>& m) {
    std::string out;
    for (const auto& [k, v] : m) {
      out += std::to_string(k.first) + " " + k.second + ": " + std::to_string(v.requests) + " " +
             std::to_string(v.responses) + " " + std::to_string(v.wins) + " " +
             std::to_string(v.micros) + "\n";
    }
    return out;
  };
  EXPECT_EQ(show(stored), show(truth_));
  std::printf("start %s, truth and bucket rows (requests responses wins amount-millionths):\n%s",
              Text(start, "%H:%M:%S").c_str(), show(stored).c_str());

  // The 3.0 DSP reaches the report table.
  const auto reported = testsupport::SelectRows(
      "SELECT COUNT(*) FROM wz_zu_ssp_advanced_reports WHERE bidderid = 30 AND zone_id = 77 AND "
      "date_time BETWEEN DATE_SUB(?, INTERVAL 1 DAY) AND ?",
      {Day() + " 00:00:00", Day() + " 23:59:59"});
  // COUNT(*) always gives one row; the 3.0 DSP must have at least one report row for zone 77.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_GT(std::stoll(reported[0][0]), 0);

  // VAST counts of hour 10.
  std::map<std::pair<int64_t, std::string>, int64_t> counted;
  for (const auto& row : testsupport::SelectRows(
           "SELECT exchange_id, event, SUM(`count`) FROM wz_dsp_video_report WHERE `datetime` = "
           "? GROUP BY 1, 2",
           {Day() + " 10:00:00"})) {
    // Only hour 10 is read, where the vast_ truth was gathered.
    counted[{std::stoll(row[0]), row[1]}] = std::stoll(row[2]);
  }
  EXPECT_EQ(counted, vast_);
  EXPECT_FALSE(vast_.empty());

  // Redis holds no event list and no claim any more.
  auto keys = redisClient::Shared().Keys("mongo_*");
  ASSERT_TRUE((std::holds_alternative<std::vector<std::string>>(keys)));
  EXPECT_EQ(std::get<std::vector<std::string>>(keys), std::vector<std::string>{});
}

// Three start offsets, each on its own day.
INSTANTIATE_TEST_SUITE_P(StartupOffsets, ExactlyOnce, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace sspmain
