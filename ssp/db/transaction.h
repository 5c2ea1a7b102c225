#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ssp/db/connection.h"
#include "ssp/db/error.h"
#include "ssp/db/scan.h"
#include "ssp/db/statement.h"

// Several statements that take effect together or not at all, on one connection of their own.
// Whatever is not committed is rolled back: explicitly, when the object goes, or by the server
// when the connection is lost.

namespace db {

class Transaction {
 public:
  // Connects (within `connect_limit`) and starts the transaction. Row locks are waited for at
  // most `lock_wait` before a statement fails with "Lock wait timeout exceeded".
  static std::variant<Transaction, Error> Begin(std::chrono::seconds connect_limit,
                                                std::chrono::seconds lock_wait);

  Transaction(Transaction&& other) noexcept : conn_(std::exchange(other.conn_, std::nullopt)) {}
  Transaction& operator=(Transaction&& other) noexcept {
    if (this != &other) {
      Rollback();
      conn_ = std::exchange(other.conn_, std::nullopt);
    }
    return *this;
  }
  ~Transaction();

  // Runs one statement and reads all of its rows (none for an INSERT).
  std::variant<std::vector<std::vector<Cell>>, Error> Query(std::string_view query,
                                                            const std::vector<Value>& args);
  std::optional<Error> Commit();
  void Rollback();

 private:
  explicit Transaction(Connection conn) : conn_(std::move(conn)) {}
  std::optional<Error> Plain(const char* statement);

  std::optional<Connection> conn_;  // none once committed or rolled back
};

// The server's error number in an error's text ("Error 1062 (23000): ..."), 0 when there is none.
unsigned int ServerErrorCode(const Error& err);

inline constexpr unsigned int kDuplicateEntry = 1062;
inline constexpr unsigned int kLockWaitTimeout = 1205;

}  // namespace db
