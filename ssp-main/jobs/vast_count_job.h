#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/json/record.h"
#include "ssp-main/jobs/quarter_hour_aggregation.h"
#include "ssp/mongoClient/vast_count.h"

// The hourly VAST job: every clock hour's VAST tracking events, counted per DSP, zone and event
// name, become rows of the video report table (wz_dsp_video_report) exactly once. An hour is due
// once it has ended; each run writes the due hours that the record of finished periods
// (job_ledger.h) does not hold yet, so hours missed by downtime or a failed run are caught up.

namespace sspmain {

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
  std::tm previous{};       // those fields
  std::string tableSuffix;  // "2021228230": the hour suffix
  std::string datetime;     // "2021-2-28 23:00:00": the rows' datetime, unpadded
  std::string from;         // "2021-02-28 23:00:00": the first date-time of the hour's events
  std::string to;           // "2021-03-01 00:00:00": the first date-time after them
};

// The hours a run at `runLocal` is due to have counted, oldest first: the hour before the run's
// and those before it within the catch-up hours.
std::vector<std::time_t> dueHours(const std::tm& runLocal);
VastHour vastHourAt(std::time_t start);
// The newest hour due: the hour before the run's.
VastHour vastHour(const std::tm& runLocal);

// The scheduled job: one run on the process's wall clock.
void processVastMongoCron();

// One run whose clock readings (the hour, the log lines) come from `now`.
void runVastMongoCron(const JobClock& now);

}  // namespace sspmain
