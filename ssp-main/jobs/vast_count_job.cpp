#include "ssp-main/jobs/vast_count_job.h"

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock/local_time.h"
#include "platform/clock/wall_clock.h"
#include "ssp-main/jobs/event_store.h"
#include "ssp/db/db.h"
#include "ssp/db/transaction.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/recovery.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {
namespace {

constexpr char kInsert[] =
    "INSERT INTO wz_dsp_video_report (zone_id,exchange_id,datetime,event,count) "
    "VALUES (?,?,?,?,?)";

// Only the hour's own documents: a collection name that two different hours share cannot mix.
mongoClient::Bson Pipeline(const VastHour& hour) {
  const std::string text = R"([{"$match":{"datetime":{"$gte":")" + hour.from + R"(","$lt":")" +
                           hour.to + R"("}}},)" +
                           R"({"$group":{"_id":{"exchangeid":"$exchangeid","zoneid":"$zoneid",)"
                           R"("event":"$event"},"count":{"$sum":1}}}])";
  return std::get<mongoClient::Bson>(mongoClient::Bson::FromJson(text));  // always parses
}

// The event store, dialled the first time the run needs it; false, with the failure logged,
// when it cannot be had.
bool Connect(EventStore& store) {
  std::optional<StoreFailure> failed = OpenEventStore(store);
  if (failed && failed->connected) {
    logger::Log.Println(failed->message);
  }
  return !failed;
}

// The hour's rows, written in `tx`; the error text when the hour must be tried again.
std::optional<std::string> WriteHour(db::Transaction& tx, const EventStore& store,
                                     const VastHour& hour) {
  const std::string name = "ssp_zuvast_" + hour.tableSuffix;
  if (store.names.count(name) == 0) {
    return std::nullopt;  // no tracking call in that hour
  }
  logger::Stdout.Println(hour.tableSuffix);
  mongoClient::Collection collection = store.session->Open(store.database, name);
  mongoClient::Records<VastMigration> got =
      mongoClient::AggregateInto<VastMigration>(collection, Pipeline(hour));
  if (got.error) {
    return got.error->message;
  }
  for (const VastMigration& g : got.records) {
    auto ran =
        tx.Query(kInsert, {g.Vast.Zoneid, g.Vast.Exchangeid, hour.datetime, g.Vast.Event, g.Count});
    if (auto* err = std::get_if<db::Error>(&ran)) {
      db::DbCheckErr(*err);
      return err->message;
    }
  }
  return std::nullopt;
}

std::variant<bool, std::string> HasVastRows(db::Transaction& tx, const VastHour& hour) {
  auto got = tx.Query("SELECT 1 FROM wz_dsp_video_report WHERE `datetime` = ? LIMIT 1",
                      {PeriodText(hour.start)});
  if (auto* err = std::get_if<db::Error>(&got)) {
    return err->message;
  }
  return !std::get<std::vector<std::vector<db::Cell>>>(got).empty();
}

// "2021-03-01 10:05:00": the closing line's time, seconds always 00.
std::string MinuteText(const std::tm& local) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:00", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return buf;
}

void Count(const JobClock& now) {
  logger::Log.Println("Vast MongoDB to MYSQL Migration started at " +
                      mongoClient::DateTimeText(mongoClient::LocalTime(now())));
  EventStore store;
  const DueRun run =
      RunDuePeriods(kVastCountJob, now, [&](std::time_t start) -> std::optional<PeriodWork> {
        if (!Connect(store)) {
          return std::nullopt;
        }
        const VastHour hour = vastHourAt(start);
        return PeriodWork{
            [hour](db::Transaction& tx) { return HasVastRows(tx, hour); },
            [&store, hour](db::Transaction& tx) { return WriteHour(tx, store, hour); }};
      });
  if (run.stopped) {
    return;  // the hours left wait for the next run
  }
  logger::Log.Println("Vast Mongo to MYSQL Migration ended at " +
                      MinuteText(mongoClient::LocalTime(now())));
}

}  // namespace

VastHour vastHourAt(std::time_t start) {
  VastHour h;
  h.start = start;
  h.fields = wallclock::UtcFieldsOf(start);
  const std::string y = std::to_string(h.fields.tm_year + 1900);
  const std::string mo = std::to_string(h.fields.tm_mon + 1);
  const std::string d = std::to_string(h.fields.tm_mday);
  const std::string hr = std::to_string(h.fields.tm_hour);
  h.tableSuffix = y + mo + d + hr + std::to_string(mongoClient::GetMinGoal(h.fields.tm_min));
  h.datetime = y + "-" + mo + "-" + d + " " + hr + ":00:00";
  h.from = PeriodText(start);
  h.to = PeriodText(start + kVastCountJob.length);
  return h;
}

void processVastMongoCron() { runVastMongoCron(wallclock::Now); }

void runVastMongoCron(const JobClock& now) {
  mongoClient::Recover([&] { Count(now); });
}

}  // namespace sspmain
