#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/json/record.h"
#include "ssp-main/jobs/quarter_hour_aggregation.h"
#include "ssp/mongoClient/vast_count.h"

// The hourly VAST job: the previous clock hour's VAST tracking events, counted per DSP, zone
// and event name, become rows of the video report table (wz_dsp_video_report).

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

// The hour a run counts, from the run's local clock fields.
struct VastHour {
  std::tm previous{};       // the start of the run's hour less one hour, a plain calendar step
  std::string tableSuffix;  // "2021228230": the hour suffix of the previous hour
  std::string datetime;     // "2021-2-28 23:00:00": the rows' datetime, unpadded
};

VastHour vastHour(const std::tm& runLocal);

// The scheduled job: one run on the system clock.
void processVastMongoCron();

// One run whose clock readings (the hour, the log lines) come from `now`.
void runVastMongoCron(const JobClock& now);

}  // namespace sspmain
