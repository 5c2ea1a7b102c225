#include "ssp-main/jobs/quarter_hour_window.h"

#include "platform/clock/local_time.h"
#include "ssp-main/jobs/job_ledger.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {

BucketWindow quarterWindow(std::time_t quarter) {
  BucketWindow w;
  w.start = quarter;
  w.bucket = wallclock::UtcFieldsOf(quarter);
  w.quarter = w.bucket.tm_min;
  const std::string y = std::to_string(w.bucket.tm_year + 1900);
  const std::string mo = std::to_string(w.bucket.tm_mon + 1);
  const std::string d = std::to_string(w.bucket.tm_mday);
  const std::string h = std::to_string(w.bucket.tm_hour);
  const std::string q = std::to_string(w.quarter);
  w.tableSuffix = y + mo + d + h + q;
  for (int minute : {w.quarter, w.quarter + 1}) {
    const std::string suffix = y + mo + d + h + std::to_string(mongoClient::GetMinGoal(minute));
    if (w.collectionSuffixes.empty() || w.collectionSuffixes.back() != suffix) {
      w.collectionSuffixes.push_back(suffix);
    }
  }
  w.dataHour = y + "-" + mo + "-" + d + " " + h + ":" + q + ":00";
  w.from = PeriodText(quarter);
  w.to = PeriodText(quarter + kQuarterSeconds);
  return w;
}

}  // namespace sspmain
