#pragma once

#include <string>

namespace db {

// A failed database call. `message` is what goes to the database error log.
struct Error {
  enum class Kind {
    Open,       // the data source was not accepted
    Connect,    // connecting, logging in or the ping failed
    Statement,  // preparing, running or reading a statement failed
    NoRows,     // a single-row query found nothing
    Scan,       // a value did not convert to its destination
    Usage,      // the call itself was wrong (argument counts, reading a closed result set)
  };
  Kind kind = Kind::Statement;
  std::string message;
};

inline constexpr const char* kNoRowsMessage = "sql: no rows in result set";

}  // namespace db
