#include "ssp-main/jobs/job_time.h"

#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {

int GetMinalt(int k) { return mongoClient::GetMin(k); }

int GetMin(int k) { return mongoClient::GetMinGoal(k); }

std::string AddZeros(int64_t count) {
  std::string result = std::to_string(count);
  if (result.size() == 1) {
    result.insert(result.begin(), '0');
  }
  return result;
}

}  // namespace sspmain
