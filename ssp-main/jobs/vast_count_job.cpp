#include "ssp-main/jobs/vast_count_job.h"

#include <cstdio>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "ssp/db/db.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {
namespace {

constexpr std::string_view kPipeline =
    R"([{"$group":{"_id":{"exchangeid":"$exchangeid","zoneid":"$zoneid","event":"$event"},)"
    R"("count":{"$sum":1}}}])";
constexpr char kInsert[] =
    "INSERT INTO wz_dsp_video_report (zone_id,exchange_id,datetime,event,count) "
    "VALUES (?,?,?,?,?)";

std::vector<VastMigration> CountEvents(mongoClient::MongoHandle& handle) {
  auto pipeline = mongoClient::Bson::FromJson(kPipeline);
  mongoClient::Records<VastMigration> got = mongoClient::AggregateInto<VastMigration>(
      handle.collection, std::get<mongoClient::Bson>(pipeline));  // fixed text: always parses
  if (got.error) {
    logger::Log.Println(got.error->message);
  }
  return std::move(got.records);
}

void InsertGroup(const VastMigration& g, const std::string& datetime) {
  std::vector<db::Value> args;
  args.emplace_back(g.Vast.Zoneid);
  args.emplace_back(g.Vast.Exchangeid);
  args.emplace_back(datetime);
  args.emplace_back(g.Vast.Event);
  args.emplace_back(g.Count);
  db::QueryResult result = db::DbQuery(kInsert, args);
  if (result.err) {
    logger::Log.Println(result.err->message);
  }
  // The result set, if any, closes here, as soon as the statement has run.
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
  const VastHour hour = vastHour(mongoClient::LocalTime(now()));
  logger::Stdout.Println(hour.tableSuffix);

  mongoClient::MongoHandle handle = mongoClient::MongoCollection("ssp_zuvast_" + hour.tableSuffix);
  if (!handle.ok()) {
    return;  // the failed connection is already in the service log
  }
  for (const VastMigration& g : CountEvents(handle)) {
    InsertGroup(g, hour.datetime);
  }
  logger::Log.Println("Vast Mongo to MYSQL Migration ended at " +
                      MinuteText(mongoClient::LocalTime(now())));
}

void LogFault(const char* fault) noexcept {
  try {
    logger::Log.Println("Error occured : ", fault, " Recovered from panic");
  } catch (...) {
    // Nothing is left to report with when the line itself cannot be built.
  }
}

}  // namespace

VastHour vastHour(const std::tm& runLocal) {
  // The start of the run's hour taken as UTC, so that stepping back is a plain calendar step.
  std::tm start{};
  start.tm_year = runLocal.tm_year;
  start.tm_mon = runLocal.tm_mon;
  start.tm_mday = runLocal.tm_mday;
  start.tm_hour = runLocal.tm_hour;
  const std::time_t previous_secs = timegm(&start) - 3600;

  VastHour h;
  gmtime_r(&previous_secs, &h.previous);
  const std::string y = std::to_string(h.previous.tm_year + 1900);
  const std::string mo = std::to_string(h.previous.tm_mon + 1);
  const std::string d = std::to_string(h.previous.tm_mday);
  const std::string hr = std::to_string(h.previous.tm_hour);
  h.tableSuffix = y + mo + d + hr + std::to_string(mongoClient::GetMinGoal(h.previous.tm_min));
  h.datetime = y + "-" + mo + "-" + d + " " + hr + ":00:00";
  return h;
}

void processVastMongoCron() {
  runVastMongoCron([] { return std::chrono::system_clock::now(); });
}

void runVastMongoCron(const JobClock& now) {
  try {
    Count(now);
  } catch (const std::exception& e) {
    LogFault(e.what());
  } catch (...) {
    LogFault("unknown exception");
  }
}

}  // namespace sspmain
