/*
 * Thin wrappers over the event store's time-bucket helpers, so that the jobs' minute parts and
 * date-time texts match what the savers write. Local texts go through LocalTime, and UTC texts
 * through UtcFieldsOf.
 */
#include "ssp-main/jobs/job_time.h"

#include <chrono>

#include "platform/clock/local_time.h"

namespace sspmain {

// The names cross over: GetMinalt forwards to mongoClient::GetMin, and GetMin forwards to
// mongoClient::GetMinGoal.
int GetMinalt(int k) { return mongoClient::GetMin(k); }

int GetMin(int k) { return mongoClient::GetMinGoal(k); }

std::string LocalNowText(const wallclock::Clock& now) {
  return mongoClient::DateTimeText(mongoClient::LocalTime(now()));
}

std::string LocalMinuteText(const wallclock::Clock& now) {
  return mongoClient::MinuteText(mongoClient::LocalTime(now()));
}

std::string PeriodText(std::time_t period) {
  return mongoClient::DateTimeText(wallclock::UtcFieldsOf(period));
}

std::string UtcNowText(const wallclock::Clock& now) {
  return PeriodText(std::chrono::system_clock::to_time_t(now()));
}

}  // namespace sspmain
