#pragma once

#include <mysql.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ssp/db/error.h"

// One MySQL connection (MYSQL*) and the data source it is opened from.

namespace db {

// The data source: user, password, TCP address "host[:port]" and schema. No driver options:
// utf8mb4 with its default collation, 4 MiB packets.
struct DataSource {
  std::string user;
  std::string password;
  std::string address;
  std::string schema;
};

// The settings' values (mysql_user, mysql_password, mysql_address, mysql_schema).
DataSource DataSourceFromSettings();

struct Endpoint {
  std::string host;
  unsigned int port = 3306;
};

// "host", "host:port" or "[v6 host]:port"; an error when the address cannot be one.
std::variant<Endpoint, Error> ParseAddress(const std::string& address);

// The text of the last error on `mysql`: server errors as "Error 1146 (42S02): ...".
std::string ErrorText(unsigned int code, const char* sqlstate, const char* message);

class Connection {
 public:
  // Connects over TCP and logs in. `limit` bounds connecting and logging in; none means the
  // system's own limits.
  static std::variant<Connection, Error> Open(const DataSource& source, const Endpoint& endpoint,
                                              std::optional<std::chrono::seconds> limit);

  MYSQL* get() const { return mysql_.get(); }

 private:
  struct Free {
    void operator()(MYSQL* mysql) const;
  };
  explicit Connection(MYSQL* mysql) : mysql_(mysql) {}
  std::unique_ptr<MYSQL, Free> mysql_;
};

}  // namespace db
