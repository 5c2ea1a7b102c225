#pragma once

#include <chrono>
#include <string>

namespace testsupport {

// Waits until `key` exists on the Redis at `address`, woken by the server's keyspace
// notification of the key's write (enabled here) rather than by asking again and again.
// False when `timeout` passed first or the server could not be reached.
bool WaitForRedisKey(const std::string& address, const std::string& key,
                     std::chrono::milliseconds timeout);

}  // namespace testsupport
