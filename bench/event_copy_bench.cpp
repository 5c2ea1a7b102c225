// What hostile or large events do to the event copy, on a real Redis and MongoDB (FerretDB):
// events stored, events lost, time and memory of a copy, and how long Redis stalls meanwhile.
// Runs against the servers of SSP_REDIS_ADDRESS / SSP_MONGO_ADDRESS and empties the Redis
// database SSP_REDIS_DB (use one of its own). BENCH_CASE picks one case (deep, nested, large,
// batch, stall, stall_large, stall_refused); without it all run. The batch case is meant for
// SSP_EVENT_COPY_BATCH=10000.
#include <hiredis/hiredis.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/connection.h"
#include "ssp/redisClient/redis_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Dials the Redis address from the settings and ends the whole process if that fails, so callers
// always get a live connection. It then SELECTs the configured database so that every later
// command, including FLUSHDB, touches only that database.
redisClient::Connection Raw() {
  const settings::Settings& s = settings::Get();
  auto dialled = redisClient::Connection::Dial(redisClient::ParseAddress(s.redis_address),
                                               std::chrono::seconds(5), std::chrono::seconds(60));
  if (!std::holds_alternative<redisClient::Connection>(dialled)) {
    std::fprintf(stderr, "no Redis at %s\n", s.redis_address.c_str());
    std::exit(1);
  }
  redisClient::Connection conn = std::move(std::get<redisClient::Connection>(dialled));
  conn.Command({"SELECT", std::to_string(s.redis_db)});
  return conn;
}

std::string NowText() {
  return mongoClient::DateTimeText(mongoClient::LocalTime(mongoClient::Now()));
}
// Both names are recomputed from the clock on each call. A push and a copy that fall on either
// side of a five-minute boundary therefore use different lists, and the same holds for collections
// across a quarter-hour boundary.
std::string List() {
  return "mongo_request" +
         mongoClient::FiveMinuteSuffix(mongoClient::LocalTime(mongoClient::Now()));
}
std::string Collection() {
  return "ssp_zurequest_" +
         mongoClient::QuarterHourSuffix(mongoClient::LocalTime(mongoClient::Now()));
}

// A request event as the savers write it, with `inner` as the bid request's device.geo.ext.
std::string Event(int n, const std::string& inner, size_t pad = 0) {
  // The pad adds `pad` bytes of 'p' inside data.pad and leaves the event's shape unchanged.
  // `inner` is spliced in raw, so it must itself be JSON. For example, Event(7, "{}") yields
  // requestId "r7" with an empty device.geo.ext.
  return R"({"requestId":"r)" + std::to_string(n) + R"(","data":{"id":"r)" + std::to_string(n) +
         R"(","device":{"geo":{"ext":)" + inner + R"(}},"pad":")" + std::string(pad, 'p') +
         R"("},"bidderid":1,"ver":"2.5","datetime":")" + NowText() + R"("})";
}

// Each event costs one LPUSH round trip. Because LPUSH adds at the head, the list holds the events
// in reverse push order.
void Push(redisClient::Connection& redis, const std::vector<std::string>& events) {
  const std::string list = List();
  for (const std::string& e : events) {
    redis.Command({"LPUSH", list, e});
  }
}

// Counts the documents in the current quarter-hour collection with a $group/$sum aggregation. It
// gives -1 when no collection handle is had, and 0 when the aggregation returns no document, as
// with an empty collection. Callers subtract a count taken before pushing, so only the growth is
// reported.
int64_t Stored() {
  mongoClient::MongoHandle handle = mongoClient::MongoCollection(Collection());
  if (!handle.ok()) {
    return -1;
  }
  auto pipeline = std::get<mongoClient::Bson>(
      mongoClient::Bson::FromJson(R"([{"$group": {"_id": null, "n": {"$sum": 1}}}])"));
  auto got = handle.collection.Aggregate(pipeline);
  return got.documents.empty() ? 0 : static_cast<int64_t>(got.documents[0].Float("n"));
}

// Entries of every "mongo*" key still in Redis (lists, claims, kept refusals).
int64_t LeftInRedis(redisClient::Connection& redis) {
  int64_t n = 0;
  // Only list keys count toward the total. Keys of other types under the mongo* pattern add
  // nothing.
  auto keys = redis.Command({"KEYS", "mongo*"});
  for (const std::string& key : std::get<redisClient::Reply>(keys).Texts()) {
    auto type = redis.Command({"TYPE", key});
    if (std::get<redisClient::Reply>(type).str == "list") {
      n += std::get<redisClient::Reply>(redis.Command({"LLEN", key})).integer;
    }
  }
  return n;
}

double Copy() {
  const auto start = Clock::now();
  mongoClient::MongoRequestMove(
      mongoClient::FiveMinuteSuffix(mongoClient::LocalTime(mongoClient::Now())));
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Events are numbered from `from`, so Normal(1000, 100) gives r1000 to r1099, and later batches do
// not reuse the ids of the first.
std::vector<std::string> Normal(int from, int count) {
  std::vector<std::string> out;
  for (int i = from; i < from + count; ++i) {
    out.push_back(Event(i, "{}"));
  }
  return out;
}

void Report(const char* name, int64_t pushed, int64_t before, redisClient::Connection& redis,
            double seconds) {
  // Lost is whatever was pushed but is neither stored nor still in Redis. For example, 400 pushed,
  // 390 stored and 5 left gives 5 lost.
  const int64_t stored = Stored() - before;
  const int64_t left = LeftInRedis(redis);
  std::printf("%-8s pushed %6lld stored %6lld left in Redis %6lld lost %6lld copy %.2f s\n", name,
              static_cast<long long>(pushed), static_cast<long long>(stored),
              static_cast<long long>(left), static_cast<long long>(pushed - stored - left),
              seconds);
}

// The 100 events pushed after the third copy are never copied, so they show up as left in Redis
// and not as lost. The reported time is that of the last run.
void Deep(redisClient::Connection& redis) {
  const int64_t before = Stored();
  std::vector<std::string> events = Normal(0, 99);
  std::string deep;
  // Builds 1500 nested objects around a 1. With 2 levels the result would be {"a":{"a":1}}.
  for (int i = 0; i < 1500; ++i) {
    deep += R"({"a":)";
  }
  deep += "1" + std::string(1500, '}');
  // Index 50 places the deep event among normal events rather than at either end of the list.
  events.insert(events.begin() + 50, Event(99, deep));
  Push(redis, events);
  double seconds = 0;
  for (int run = 0; run < 3; ++run) {
    seconds = Copy();
    std::printf("deep     run %d: %.2f s, stored so far %lld\n", run + 1, seconds,
                static_cast<long long>(Stored() - before));
    Push(redis, Normal(1000 + 100 * run, 100));
  }
  Report("deep", 100 + 300, before, redis, seconds);
}

void Nested(redisClient::Connection& redis) {
  const int64_t before = Stored();
  std::vector<std::string> events = Normal(0, 99);
  events.insert(events.begin() + 10, Event(99, R"({"m":[[1,2],[3,[4]]]})", 40000));
  Push(redis, events);
  // The service log goes to a scratch file for this copy, to measure its lines.
  std::FILE* scratch = std::tmpfile();
  // The logger's current descriptor is saved and put back after the copy. If tmpfile failed, -1 is
  // set for the copy instead.
  const int saved = logger::Log.File();
  logger::Log.SetFile(scratch != nullptr ? fileno(scratch) : -1);
  const double seconds = Copy();
  logger::Log.SetFile(saved);
  std::string text;
  if (scratch != nullptr) {
    // The log writes leave the file position at the end, so it is rewound before reading.
    std::rewind(scratch);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, scratch)) > 0) {
      text.append(buf, n);
    }
    std::fclose(scratch);
  }
  size_t longest = 0;
  // When no newline is left, find returns npos and min clamps the end to the text size, so a final
  // unterminated line still counts. For "ab\ncde" the lines are 2 and 3 bytes long, and longest is
  // 3.
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    longest = std::max(longest, end - at);
    at = end + 1;
  }
  Report("nested", 100, before, redis, seconds);
  std::printf("nested   longest log line %zu bytes\n", longest);
}

void Large(redisClient::Connection& redis) {
  const int64_t before = Stored();
  std::vector<std::string> events;
  for (int i = 0; i < 1000; ++i) {
    // 1000 events with 60000 bytes of pad each come to roughly 60 MB pushed.
    events.push_back(Event(i, "{}", 60000));
  }
  Push(redis, events);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is the peak so far for the whole process, reported in kilobytes, which is why it is
  // divided by 1024. When all cases run in one process, "before" includes the peaks of earlier
  // cases.
  const long rss_before = usage.ru_maxrss;
  const double seconds = Copy();
  getrusage(RUSAGE_SELF, &usage);
  Report("large", 1000, before, redis, seconds);
  std::printf("large    peak RSS %ld MB (before the copy %ld MB)\n", usage.ru_maxrss / 1024,
              rss_before / 1024);
}

void Batch(redisClient::Connection& redis) {
  const int64_t before = Stored();
  Push(redis, Normal(0, 9000));
  const double seconds = Copy();
  Report("batch", 9000, before, redis, seconds);
  // The batch setting is printed so that the result can be read against it.
  std::printf("batch    event_copy_batch %lld\n",
              static_cast<long long>(settings::Get().event_copy_batch));
}

// The slowest call in Redis's slow log (1 ms and up): milliseconds and the command's name.
std::pair<double, std::string> SlowestCall() {
  const settings::Settings& s = settings::Get();
  const redisClient::Endpoint at = redisClient::ParseAddress(s.redis_address);
  // A separate hiredis connection is used without SELECT, because the slow log belongs to the
  // whole server.
  redisContext* ctx = redisConnect(at.host.c_str(), at.port);
  std::pair<double, std::string> slowest{0, "none"};
  auto* log = ctx != nullptr && ctx->err == 0
                  ? static_cast<redisReply*>(redisCommand(ctx, "SLOWLOG GET 1000"))
                  : nullptr;
  for (size_t i = 0; log != nullptr && log->type == REDIS_REPLY_ARRAY && i < log->elements; ++i) {
    const redisReply* entry = log->element[i];
    if (entry->type != REDIS_REPLY_ARRAY || entry->elements < 4) {
      continue;
    }
    // In each slow-log entry, element 2 is the duration in microseconds and element 3 is the
    // command's arguments. 2500 µs becomes 2.5 ms. Entries with fewer than four fields are
    // skipped.
    const double ms = static_cast<double>(entry->element[2]->integer) / 1000.0;
    const redisReply* argv = entry->element[3];
    if (ms > slowest.first && argv->type == REDIS_REPLY_ARRAY && argv->elements > 0) {
      slowest = {ms, std::string(argv->element[0]->str, argv->element[0]->len)};
    }
  }
  if (log != nullptr) {
    freeReplyObject(log);
  }
  if (ctx != nullptr) {
    redisFree(ctx);
  }
  return slowest;
}

// 1,000 events of `pad` bytes each (with `inner` as their device.geo.ext) beside a million other
// keys: how long the copy's calls hold Redis, as its slow log and a PING meanwhile see it.
void Stall(redisClient::Connection& redis, const char* name, size_t pad,
           const std::string& inner = "{}") {
  constexpr int kFill = 1000000;
  const char* fill = "for i = ARGV[1], ARGV[2] do redis.call('SET', 'filler:' .. i, 'x') end";
  // Ten EVAL calls each SET 100000 keys. The first covers 0 to 99999, and together they reach
  // 999999.
  for (int from = 0; from < kFill; from += 100000) {
    redis.Command({"EVAL", fill, "0", std::to_string(from), std::to_string(from + 99999)});
  }
  const int64_t before = Stored();
  std::vector<std::string> events;
  for (int i = 0; i < 1000; ++i) {
    events.push_back(Event(i, inner, pad));
  }
  Push(redis, events);
  // The threshold is in microseconds, so 1000 logs every call of 1 ms or more. The reset leaves
  // only the calls made from here on.
  redis.Command({"CONFIG", "SET", "slowlog-log-slower-than", "1000"});
  redis.Command({"SLOWLOG", "RESET"});
  std::atomic<bool> done{false};
  double worst = 0;
  // The pinger dials its own connection and pings about every millisecond, keeping the worst round
  // trip seen until `done` is set.
  std::thread pinger([&] {
    redisClient::Connection ping = Raw();
    while (!done.load()) {
      const auto start = Clock::now();
      ping.Command({"PING"});
      worst =
          std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const double seconds = Copy();
  // `done` is set only after the copy returns, so the pings span the whole copy.
  done = true;
  pinger.join();
  const auto [slowest_ms, slowest] = SlowestCall();
  Report(name, 1000, before, redis, seconds);
  std::printf("%-8s worst PING %.1f ms, slowest call %.1f ms (%s)\n", name, worst, slowest_ms,
              slowest.c_str());
  // Removes the million filler keys along with any events left over.
  redis.Command({"FLUSHDB"});
}

void StallSmall(redisClient::Connection& redis) { Stall(redis, "stall", 0); }
void StallLarge(redisClient::Connection& redis) { Stall(redis, "stall_large", 60000); }
// Every event refused (arrays inside arrays, which FerretDB does not store): each claim's finish
// keeps all its entries.
void StallRefused(redisClient::Connection& redis) {
  Stall(redis, "stall_refused", 60000, R"({"m":[[1,2],[3,[4]]]})");
}

}  // namespace

int main() {
  mongoClient::SetMongoOptions(std::nullopt);
  redisClient::Initialize();
  redisClient::Connection redis = Raw();
  // An unset or empty BENCH_CASE runs every case, and a name that matches no case runs none.
  const char* only = std::getenv("BENCH_CASE");
  const std::string pick = only != nullptr ? only : "";
  const std::vector<std::pair<std::string, void (*)(redisClient::Connection&)>> cases{
      {"deep", Deep},
      {"nested", Nested},
      {"large", Large},
      {"batch", Batch},
      {"stall", StallSmall},
      {"stall_large", StallLarge},
      {"stall_refused", StallRefused}};
  for (const auto& [name, run] : cases) {
    if (pick.empty() || pick == name) {
      // Emptying the database before each case keeps one case's leftovers out of the next case's
      // count of entries left in Redis.
      redis.Command({"FLUSHDB"});
      logger::Stdout.SetFile(-1);
      run(redis);
    }
  }
  return 0;
}
