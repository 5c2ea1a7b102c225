/*
 * Builds one quarter's BucketWindow from its start time. Calendar fields come from UtcFieldsOf,
 * names come from mongoClient's suffix and text helpers, and from/to are the PeriodText of the
 * start and of the start plus fifteen minutes.
 */
#include "ssp-main/jobs/quarter_hour_window.h"

#include "platform/clock/local_time.h"
#include "ssp-main/jobs/job_ledger.h"
#include "ssp-main/jobs/job_time.h"

namespace sspmain {

BucketWindow quarterWindow(std::time_t quarter) {
  BucketWindow w;
  w.start = quarter;
  w.bucket = wallclock::UtcFieldsOf(quarter);
  w.quarter = w.bucket.tm_min;
  w.tableSuffix = mongoClient::Suffix(w.bucket, w.quarter);
  // The quarter's first minute and the rest, by the collections' rule.
  for (int minute : {w.quarter, w.quarter + 1}) {
    const std::string suffix = mongoClient::Suffix(w.bucket, GetMin(minute));
    // For the 9:15 quarter, minutes 15 and 16 give 0 and 15, so two suffixes result. For the 9:00
    // quarter, minutes 0 and 1 both give 0, so the repeat is skipped.
    if (w.collectionSuffixes.empty() || w.collectionSuffixes.back() != suffix) {
      w.collectionSuffixes.push_back(suffix);
    }
  }
  w.dataHour = mongoClient::UnpaddedText(w.bucket, w.quarter);
  w.from = PeriodText(quarter);
  w.to = PeriodText(quarter + kQuarterSeconds);
  return w;
}

}  // namespace sspmain
