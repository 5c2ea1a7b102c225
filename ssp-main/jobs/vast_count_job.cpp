#include "ssp-main/jobs/vast_count_job.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/local_time.h"
#include "platform/clock/wall_clock.h"
#include "platform/settings/settings.h"
#include "ssp-main/jobs/job_ledger.h"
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
constexpr char kVastJob[] = "processVastMongoCron";
constexpr std::time_t kHourSeconds = 3600;

// Only the hour's own documents: a collection name that two different hours share cannot mix.
mongoClient::Bson Pipeline(const VastHour& hour) {
  const std::string text = R"([{"$match":{"datetime":{"$gte":")" + hour.from + R"(","$lt":")" +
                           hour.to + R"("}}},)" +
                           R"({"$group":{"_id":{"exchangeid":"$exchangeid","zoneid":"$zoneid",)"
                           R"("event":"$event"},"count":{"$sum":1}}}])";
  return std::get<mongoClient::Bson>(mongoClient::Bson::FromJson(text));  // always parses
}

// The hour's rows, written in `tx`; the error text when the hour must be tried again.
std::optional<std::string> WriteHour(db::Transaction& tx, mongoClient::Collection& collection,
                                     const VastHour& hour) {
  logger::Stdout.Println(hour.tableSuffix);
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
  const std::vector<std::time_t> due = dueHours(mongoClient::LocalTime(now()));
  auto finished = FinishedPeriods(kVastJob, due.front(), due.back());
  if (auto* err = std::get_if<std::string>(&finished)) {
    logger::Log.Println(*err);
    return;
  }
  const std::set<std::time_t>& done = std::get<std::set<std::time_t>>(finished);
  std::optional<mongoClient::Session> session;  // dialled when an hour is due
  std::set<std::string> names;
  const std::string database = mongoClient::CurrentMongoOptions().database;
  for (std::time_t start : due) {
    if (done.count(start) > 0) {
      continue;
    }
    if (!session) {
      session = mongoClient::MongoConnect();
      if (!session) {
        return;  // the failed connection is in the service log
      }
      auto listed = session->CollectionNames(database);
      if (auto* err = std::get_if<mongoClient::Error>(&listed)) {
        logger::Log.Println(err->message);
        return;
      }
      for (std::string& name : std::get<std::vector<std::string>>(listed)) {
        names.insert(std::move(name));
      }
    }
    const VastHour hour = vastHourAt(start);
    const std::string name = "ssp_zuvast_" + hour.tableSuffix;
    mongoClient::Collection collection = session->Open(database, name);
    const PeriodOutcome outcome =
        RunPeriodOnce(kVastJob, start,
                      PeriodWork{[&](db::Transaction& tx) { return HasVastRows(tx, hour); },
                                 [&](db::Transaction& tx) -> std::optional<std::string> {
                                   if (names.count(name) == 0) {
                                     return std::nullopt;  // no tracking call in that hour
                                   }
                                   return WriteHour(tx, collection, hour);
                                 }});
    if (outcome == PeriodOutcome::Unreachable) {
      return;  // the database is down: the hours left wait for the next run
    }
  }
  logger::Log.Println("Vast Mongo to MYSQL Migration ended at " +
                      MinuteText(mongoClient::LocalTime(now())));
}

}  // namespace

std::vector<std::time_t> dueHours(const std::tm& runLocal) {
  const std::time_t at = wallclock::LocalAsUtc(runLocal);
  const std::time_t previous = at - at % kHourSeconds - kHourSeconds;
  const int64_t hours = std::max<int64_t>(1, settings::Get().job_catch_up_hours);
  std::vector<std::time_t> due;
  for (std::time_t h = previous - (hours - 1) * kHourSeconds; h <= previous; h += kHourSeconds) {
    due.push_back(h);
  }
  return due;
}

VastHour vastHourAt(std::time_t start) {
  VastHour h;
  h.start = start;
  h.previous = wallclock::UtcFieldsOf(start);
  const std::string y = std::to_string(h.previous.tm_year + 1900);
  const std::string mo = std::to_string(h.previous.tm_mon + 1);
  const std::string d = std::to_string(h.previous.tm_mday);
  const std::string hr = std::to_string(h.previous.tm_hour);
  h.tableSuffix = y + mo + d + hr + std::to_string(mongoClient::GetMinGoal(h.previous.tm_min));
  h.datetime = y + "-" + mo + "-" + d + " " + hr + ":00:00";
  h.from = PeriodText(start);
  h.to = PeriodText(start + kHourSeconds);
  return h;
}

VastHour vastHour(const std::tm& runLocal) { return vastHourAt(dueHours(runLocal).back()); }

void processVastMongoCron() { runVastMongoCron(wallclock::Now); }

void runVastMongoCron(const JobClock& now) {
  mongoClient::Recover([&] { Count(now); });
}

}  // namespace sspmain
