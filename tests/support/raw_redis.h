#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp/redisClient/connection.h"
#include "ssp/redisClient/options.h"

namespace testsupport {

// A plain connection for tests to look at what the client wrote (or to write behind its back),
// on its own socket and outside the client's pool.
class RawRedis {
 public:
  explicit RawRedis(const std::string& address, int64_t db = 0) {
    auto dialled = redisClient::Connection::Dial(redisClient::ParseAddress(address),
                                                 std::chrono::seconds(5), std::chrono::seconds(5));
    if (auto* conn = std::get_if<redisClient::Connection>(&dialled)) {
      conn_.emplace_back(std::move(*conn));
      if (db != 0) {
        Do({"SELECT", std::to_string(db)});
      }
    } else {
      ADD_FAILURE() << "raw connection to " << address << ": "
                    << std::get<redisClient::Error>(dialled).message;
    }
  }

  // The reply, or an empty Nil reply after a failure (which fails the test).
  redisClient::Reply Do(std::initializer_list<std::string_view> argv) {
    if (conn_.empty()) {
      return {};
    }
    auto got = conn_.front().Command(std::vector<std::string_view>(argv));
    if (auto* err = std::get_if<redisClient::Error>(&got)) {
      ADD_FAILURE() << "raw command failed: " << err->message;
      return {};
    }
    return std::get<redisClient::Reply>(got);
  }

 private:
  std::vector<redisClient::Connection> conn_;  // empty when dialling failed
};

}  // namespace testsupport
