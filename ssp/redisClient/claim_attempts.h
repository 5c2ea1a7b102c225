#pragma once

#include <string>
#include <string_view>

// Failed copies of a claim are counted in a hash beside its registry, field = claim key, so the
// count follows the claim to whichever run or process takes it over, and goes with it when the
// claim is finished.

namespace redisClient {

// "<registry>:attempts".
inline std::string ClaimAttempts(std::string_view registry) {
  return std::string(registry) + ":attempts";
}

}  // namespace redisClient
