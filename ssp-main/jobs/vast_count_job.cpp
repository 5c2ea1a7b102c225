/*
 * Counts each due hour's VAST tracking events and writes them as rows of the video report table.
 * RunDuePeriods hands Count each due hour's start, and for each one Count connects the event store
 * and returns a PeriodWork of two callbacks: one looks for table rows at the hour's start text,
 * and the other writes the hour. WriteHour runs Pipeline on the hour's collection and inserts one
 * row per group inside the given transaction. vastHourAt derives every name and bound an hour
 * needs from its start.
 */
#include "ssp-main/jobs/vast_count_job.h"

#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock/local_time.h"
#include "platform/clock/wall_clock.h"
#include "ssp-main/jobs/event_store.h"
#include "ssp-main/jobs/job_time.h"
#include "ssp/db/db.h"
#include "ssp/db/transaction.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/recovery.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {
namespace {

constexpr char kVideoTable[] = "wz_dsp_video_report";
constexpr char kInsert[] =
    "INSERT INTO wz_dsp_video_report (zone_id,exchange_id,datetime,event,count) "
    "VALUES (?,?,?,?,?)";

// Only the hour's own documents: a collection name that two different hours share cannot mix.
mongoClient::Bson Pipeline(const VastHour& hour) {
  using mongoClient::Bson;
  // The range is half-open, [from, to), so a document stamped at the next hour's first second is
  // counted only in that next hour.
  const Bson in_hour = Bson().AddText("$gte", hour.from).AddText("$lt", hour.to);
  const Bson key = Bson()
                       .AddText("exchangeid", "$exchangeid")
                       .AddText("zoneid", "$zoneid")
                       .AddText("event", "$event");
  const Bson count = Bson().AddInt32("$sum", 1);
  // Match comes first, then group: three documents in the hour with the same exchange, zone and
  // event become one group with count 3.
  return Bson::List({Bson().AddDoc("$match", Bson().AddDoc("datetime", in_hour)),
                     Bson().AddDoc("$group", Bson().AddDoc("_id", key).AddDoc("count", count))});
}

// The run's line when it cannot have the event store: a failed connection mongoClient has
// logged already.
void LogStoreFailure(const StoreFailure& failed) {
  if (failed.connected) {
    logger::Log.Println(failed.message);
  }
}

// The hour's rows, written in `tx`; the error text when the hour must be tried again.
std::optional<std::string> WriteHour(db::Transaction& tx, const EventStore& store,
                                     const VastHour& hour) {
  // The collection is named by the hour's suffix. A name missing from the store's list means the
  // hour has no rows, and this returns no error.
  const std::string name = mongoClient::kVastCollection + hour.tableSuffix;
  if (store.names.count(name) == 0) {
    return std::nullopt;  // no tracking call in that hour
  }
  logger::Stdout.Println(hour.tableSuffix);
  mongoClient::Collection collection = store.session->Open(store.database, name);
  mongoClient::Records<VastMigration> got =
      mongoClient::AggregateInto<VastMigration>(collection, Pipeline(hour));
  // An aggregation failure returns before any insert, so this hour adds nothing to `tx`.
  if (got.error) {
    return got.error->message;
  }
  for (const VastMigration& g : got.records) {
    auto ran =
        tx.Query(kInsert, {g.Vast.Zoneid, g.Vast.Exchangeid, hour.datetime, g.Vast.Event, g.Count});
    // The first failed insert ends the hour with its message. Rows inserted before it remain in
    // `tx`.
    if (auto* err = std::get_if<db::Error>(&ran)) {
      db::DbCheckErr(*err);
      return err->message;
    }
  }
  return std::nullopt;
}

void Count(const wallclock::Clock& now) {
  logger::Log.Println("Vast MongoDB to MYSQL Migration started at " + LocalNowText(now));
  EventStore store;
  const DueRun run =
      RunDuePeriods(kVastCountJob, now, [&](std::time_t start) -> std::optional<PeriodWork> {
        // Connect is called for each due hour. When it fails, the callback gives no work for that
        // hour.
        if (!Connect(store, LogStoreFailure)) {
          return std::nullopt;
        }
        const VastHour hour = vastHourAt(start);
        return PeriodWork{
            [hour](db::Transaction& tx) {
              return HasRows(tx, kVideoTable, "datetime", PeriodText(hour.start));
            },
            [&store, hour](db::Transaction& tx) { return WriteHour(tx, store, hour); }};
      });
  if (run.stopped) {
    return;  // the hours left wait for the next run
  }
  logger::Log.Println("Vast Mongo to MYSQL Migration ended at " +
                      LocalMinuteText(now));
}

}  // namespace

VastHour vastHourAt(std::time_t start) {
  VastHour h;
  h.start = start;
  // The start already holds local calendar fields, so reading it as UTC gives suffix and texts in
  // local time.
  h.fields = wallclock::UtcFieldsOf(start);
  h.tableSuffix = mongoClient::Suffix(h.fields, GetMin(h.fields.tm_min));
  h.datetime = mongoClient::UnpaddedHourText(h.fields);
  h.from = PeriodText(start);
  // `to` is one period later. A start of 23:00 on the last day of February gives the next day's
  // 00:00.
  h.to = PeriodText(start + kVastCountJob.length);
  return h;
}

// Each scheduled run judges the due hours against the process's real wall clock.
void processVastMongoCron() { runVastMongoCron(wallclock::Now); }

void runVastMongoCron(const wallclock::Clock& now) {
  mongoClient::Recover([&] { Count(now); });
}

}  // namespace sspmain
