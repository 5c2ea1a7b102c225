#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ssp/db/connection.h"
#include "ssp/db/error.h"
#include "ssp/db/rows.h"
#include "ssp/db/statement.h"

// MySQL one statement at a time (several that must take effect together go through
// db::Transaction, transaction.h). No handle outlives a call: every call opens its own
// connection (pinged with a one-second limit) and closes it before returning, except that a
// returned result set keeps its connection until the result set is closed. Errors go to the
// database error log (zulogger::Log) as the calls below say.
//
//   auto [rows, err] = db::DbQuery("SELECT id, name FROM t WHERE zone = ?", zone);
//   if (err) { ... }
//   while (rows->Next()) { int64_t id; std::optional<std::string> name; rows->Scan(&id, &name); }
//   rows->Close();

namespace db {

// The most "?" placeholders one statement can carry.
inline constexpr size_t kMaxPlaceholders = 65535;

// A database handle: the data source and, when the ping succeeded, its connection.
class Handle {
 public:
  Handle(DataSource source, Endpoint endpoint, std::optional<Connection> conn);

  // Runs `query` with `args` on the handle's connection, or on a new one (no time limit) when
  // the ping had failed. The result set takes the connection with it.
  std::variant<Rows, Error> Query(std::string_view query, const std::vector<Value>& args);

 private:
  DataSource source_;
  Endpoint endpoint_;
  std::optional<Connection> conn_;
};

// Opens a handle and pings the server within one second. An open or ping error is logged
// (DbCheckErr); the handle comes back whatever the ping gave, none only when the data source
// is not accepted.
std::optional<Handle> DbConnect();

struct QueryResult {
  std::optional<Rows> rows;  // none exactly when `err` is set
  std::optional<Error> err;
};

// Runs a statement (INSERTs too: their result set has no rows) with positional arguments.
// The statement's error is logged and returned. The caller closes the rows.
QueryResult DbQuery(std::string_view query, const std::vector<Value>& args);

// A single-row query; its error (not logged here) shows when the row is read.
Row DbQueryRow(std::string_view query, const std::vector<Value>& args);

// Writes `err`'s message to the database error log; nothing for no error.
void DbCheckErr(const std::optional<Error>& err);

// Replaces the data source that DbConnect opens (nullopt: the settings again). For tests.
void SetDataSource(std::optional<DataSource> source);
// The data source DbConnect opens.
DataSource CurrentDataSource();

// An argument from a C++ value: integers and bool as integers, floats, texts, nullptr and an
// empty optional as NULL.
template <class T>
Value ToValue(const T& value) {
  if constexpr (std::is_same_v<T, Value>) {
    return value;
  } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return nullptr;
  } else if constexpr (requires {
                         value.has_value();
                         *value;
                       }) {
    return value.has_value() ? ToValue(*value) : Value(nullptr);
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<int64_t>(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(value);
  } else {
    static_assert(std::is_convertible_v<const T&, std::string_view>,
                  "SQL arguments are integers, floats, texts or NULL");
    return std::string(std::string_view(value));
  }
}

template <class... A>
QueryResult DbQuery(std::string_view query, const A&... args) {
  return DbQuery(query, std::vector<Value>{ToValue(args)...});
}

template <class... A>
Row DbQueryRow(std::string_view query, const A&... args) {
  return DbQueryRow(query, std::vector<Value>{ToValue(args)...});
}

}  // namespace db
