#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/json/record.h"
#include "ssp-main/jobs/job_ledger.h"
#include "ssp/mongoClient/vast_count.h"

// The hourly VAST job: every clock hour's VAST tracking events, counted per DSP, zone and event
// name, become rows of the video report table (wz_dsp_video_report) exactly once. An hour is due
// once it has ended; each run writes the due hours that the record of finished periods
// (job_ledger.h) does not hold yet, so hours missed by downtime or a failed run are caught up.

namespace sspmain {

inline constexpr PeriodJob kVastCountJob{
    .name = "processVastMongoCron", .length = 60 * 60, .ripe_after = 60 * 60, .catch_up = true};

// One counted group: the "_id" fills Exchangeid, Zoneid and Event of `Vast`.
struct VastMigration {
  mongoClient::VastCount Vast;
  int64_t Count = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = VastMigration;
    return json::fields(field<&R::Vast>("_id"), field<&R::Count>("count"));
  }
};

// One hour of VAST counts.
struct VastHour {
  std::time_t start = 0;    // the hour's local calendar fields taken as UTC
  std::tm fields{};         // those fields
  std::string tableSuffix;  // "2021228230": the hour suffix
  std::string datetime;     // "2021-2-28 23:00:00": the rows' datetime, unpadded
  std::string from;         // "2021-02-28 23:00:00": the first date-time of the hour's events
  std::string to;           // "2021-03-01 00:00:00": the first date-time after them
};

VastHour vastHourAt(std::time_t start);

// The scheduled job: one run on the process's wall clock.
void processVastMongoCron();

// One run whose clock readings (the due hours, the log lines) come from `now`.
void runVastMongoCron(const wallclock::Clock& now);

}  // namespace sspmain
