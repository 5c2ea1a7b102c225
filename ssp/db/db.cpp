#include "ssp/db/db.h"

#include <memory>
#include <mutex>
#include <utility>

#include "ssp/logger/logger.h"
#include "zulogger/zulogger.h"

namespace db {

namespace {

constexpr std::chrono::seconds kPingLimit{1};

std::mutex source_mu;
// Held by shared_ptr so a reader copies the pointer under the lock and copies the data source
// outside it.
std::shared_ptr<const DataSource> injected;  // null: the settings

// DbConnect's steps, with the open error kept for the caller.
std::variant<Handle, Error> Open() {
  DataSource source = CurrentDataSource();
  auto endpoint = ParseAddress(source.address);
  if (auto* err = std::get_if<Error>(&endpoint)) {
    DbCheckErr(*err);
    return *err;
  }
  const Endpoint& at = std::get<Endpoint>(endpoint);
  auto conn = Connection::Open(source, at, kPingLimit);
  if (auto* err = std::get_if<Error>(&conn)) {
    DbCheckErr(*err);
    // The handle comes back without a connection, and Handle::Query then retries with no time
    // limit.
    return Handle(std::move(source), at, std::nullopt);
  }
  return Handle(std::move(source), at, std::move(std::get<Connection>(conn)));
}

}  // namespace

Handle::Handle(DataSource source, Endpoint endpoint, std::optional<Connection> conn)
    : source_(std::move(source)), endpoint_(std::move(endpoint)), conn_(std::move(conn)) {}

std::variant<Rows, Error> Handle::Query(std::string_view query, const std::vector<Value>& args) {
  if (!conn_) {
    auto fresh = Connection::Open(source_, endpoint_, std::nullopt);
    if (auto* err = std::get_if<Error>(&fresh)) {
      return *err;
    }
    conn_.emplace(std::move(std::get<Connection>(fresh)));
  }
  // The connection moves out and conn_ is cleared before running. The handle is left without one
  // even when Run fails, and the failed connection is closed on return.
  Connection conn = std::move(*conn_);
  conn_.reset();
  auto stmt = Statement::Run(conn.get(), query, args);
  if (auto* err = std::get_if<Error>(&stmt)) {
    return *err;
  }
  return Rows(std::move(conn), std::move(std::get<Statement>(stmt)));
}

std::optional<Handle> DbConnect() {
  auto opened = Open();
  if (auto* handle = std::get_if<Handle>(&opened)) {
    return std::move(*handle);
  }
  return std::nullopt;
}

QueryResult DbQuery(std::string_view query, const std::vector<Value>& args) {
  auto opened = Open();
  if (auto* err = std::get_if<Error>(&opened)) {
    // An Open error means the address was refused.
    return QueryResult{std::nullopt, std::move(*err)};  // already logged
  }
  auto ran = std::get<Handle>(opened).Query(query, args);
  if (auto* err = std::get_if<Error>(&ran)) {
    DbCheckErr(*err);
    return QueryResult{std::nullopt, std::move(*err)};
  }
  return QueryResult{std::move(std::get<Rows>(ran)), std::nullopt};
}

Row DbQueryRow(std::string_view query, const std::vector<Value>& args) {
  auto opened = Open();
  if (auto* err = std::get_if<Error>(&opened)) {
    // Errors go into the Row; apart from what Open itself logged, nothing is logged here.
    return Row(std::move(*err));
  }
  auto ran = std::get<Handle>(opened).Query(query, args);
  if (auto* err = std::get_if<Error>(&ran)) {
    return Row(std::move(*err));
  }
  Rows& rows = std::get<Rows>(ran);
  // When Next is false and Err reports nothing, the result was empty, and the Row carries a NoRows
  // error.
  if (!rows.Next()) {
    if (auto err = rows.Err()) {
      return Row(std::move(*err));
    }
    return Row(Error{Error::Kind::NoRows, kNoRowsMessage});
  }
  // The row is kept as read; the rest of the result set and the connection go now.
  Row row(rows.Columns(), *rows.Current());
  rows.Close();
  return row;
}

void DbCheckErr(const std::optional<Error>& err) {
  if (err) {
    zulogger::Log.Println(logger::Shown(err->message));
  }
}

DataSource CurrentDataSource() {
  std::shared_ptr<const DataSource> source;
  {
    std::lock_guard lock(source_mu);
    source = injected;
  }
  // When nothing is injected, DataSourceFromSettings is called afresh on each call.
  return source ? *source : DataSourceFromSettings();
}

void SetDataSource(std::optional<DataSource> source) {
  std::lock_guard lock(source_mu);
  // The source is moved into a new shared object; a reader still holding the previous one keeps it
  // alive.
  injected = source ? std::make_shared<const DataSource>(std::move(*source)) : nullptr;
}

}  // namespace db
