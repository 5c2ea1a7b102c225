#include "ssp-main/jobs/job_time.h"

namespace sspmain {

int GetMinalt(int k) { return mongoClient::GetMin(k); }

int GetMin(int k) { return mongoClient::GetMinGoal(k); }

std::string LocalNowText(const wallclock::Clock& now) {
  return mongoClient::DateTimeText(mongoClient::LocalTime(now()));
}

std::string LocalMinuteText(const wallclock::Clock& now) {
  return mongoClient::MinuteText(mongoClient::LocalTime(now()));
}

}  // namespace sspmain
