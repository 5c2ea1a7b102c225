/*
 * Runs the fifteen-minute job. For each quarter that RunDuePeriods hands over, it builds the
 * quarter's window and connects to the event store. It then returns two steps: a check for
 * existing bucket rows and a writer. The writer logs the quarter's existing collections, gathers
 * request, response and win groups in that order, and inserts them in the run's transaction
 * through InsertBucketRows. Any failing step stops it with that step's error text. Each run is
 * wrapped by mongoClient::Recover with the tight fault labels.
 */
#include "ssp-main/jobs/quarter_hour_aggregation.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock/wall_clock.h"
#include "ssp-main/jobs/event_store.h"
#include "ssp-main/jobs/job_time.h"
#include "ssp-main/jobs/quarter_hour_groups.h"
#include "ssp-main/jobs/quarter_hour_rows.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/recovery.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {
namespace {

// The run's line when it cannot have the event store.
void LogStoreFailure(const StoreFailure& failed) {
  // The failure's message is printed only when the failure says the store was connected.
  if (failed.connected) {
    logger::Log.Println("Error occured : ", failed.message);
  } else {
    logger::Log.Println("Error occured ");
  }
}

// The quarter's rows, written in `tx`; the error text when anything failed.
std::optional<std::string> WriteQuarter(db::Transaction& tx, const EventStore& store,
                                        const BucketWindow& w, const wallclock::Clock& now) {
  // Only suffixes whose collection exists in the store are logged, so a quarter with no events of
  // a kind logs nothing for it.
  for (const std::string& suffix : w.collectionSuffixes) {
    if (store.names.count(mongoClient::kRequestCollection + suffix) > 0) {
      logger::Log.Println("Request Collection : " + (mongoClient::kRequestCollection + suffix));
    }
    if (store.names.count(mongoClient::kResponseCollection + suffix) > 0) {
      logger::Log.Println("Response Collection : " + (mongoClient::kResponseCollection + suffix));
    }
  }
  QuarterGroups groups;
  auto requests = RequestGroups(store, w);
  // The first kind that fails ends the quarter with its text, and later kinds are not queried.
  // Because InsertBucketRows is never reached, nothing is inserted.
  if (auto* err = std::get_if<std::string>(&requests)) {
    return *err;
  }
  auto responses = ResponseGroups(store, w);
  if (auto* err = std::get_if<std::string>(&responses)) {
    return *err;
  }
  auto wins = WinGroups(store, w);
  if (auto* err = std::get_if<std::string>(&wins)) {
    return *err;
  }
  // Each std::get is sure to find a vector here, since every error alternative has already
  // returned.
  groups.requests = std::move(std::get<std::vector<ReqMigration>>(requests));
  groups.responses = std::move(std::get<std::vector<ResMigration>>(responses));
  groups.wins = std::move(std::get<std::vector<ResMigration>>(wins));
  return InsertBucketRows(tx, groups, w, now);
}

void Migrate(const wallclock::Clock& now) {
  logger::Log.Println("Mongo to MYSQL Migration started at " + LocalNowText(now));
  EventStore store;
  const DueRun run =
      RunDuePeriods(kQuarterHourJob, now, [&](std::time_t quarter) -> std::optional<PeriodWork> {
        const BucketWindow w = quarterWindow(quarter);
        logger::Stderr.Println(w.dataHour);
        if (!Connect(store, LogStoreFailure)) {
          // No work is returned for this quarter when the store cannot be had, and LogStoreFailure
          // has already logged why.
          return std::nullopt;
        }
        return PeriodWork{
            [w](db::Transaction& tx) {
              return HasRows(tx, kBucketTable, "data_hour", PeriodText(w.start));
            },
            [&store, &now, w](db::Transaction& tx) { return WriteQuarter(tx, store, w, now); }};
      });
  if (run.stopped) {
    return;  // the quarters left wait for the next run
  }
  logger::LogAndStderr("MongoDB to MYSQL Migration ended at " + LocalNowText(now));
}

}  // namespace

void processSspMongoCron() { runSspMongoCron(wallclock::Now); }

void runSspMongoCron(const wallclock::Clock& now) {
  mongoClient::Recover([&] { Migrate(now); }, mongoClient::kTightFaultLabels);
}

}  // namespace sspmain
