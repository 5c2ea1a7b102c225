/*
 * Transaction owns one dedicated connection. Begin opens it from the current data source, sets the
 * session's lock-wait limit and starts a transaction; Query runs prepared statements on it and
 * collects every row; Commit or Rollback ends it by dropping the connection. Afterwards conn_ is
 * empty, and every call except Rollback returns a Usage error. ServerErrorCode reads the server's
 * error number back out of an Error's text.
 */
#include "ssp/db/transaction.h"

#include <cstdlib>
#include <string>

#include "ssp/db/db.h"

namespace db {

namespace {

// Used for statements sent as plain text, whose errors are read from the connection rather than a
// statement.
Error ConnectionError(MYSQL* mysql) {
  return Error{Error::Kind::Statement,
               ErrorText(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql))};
}

}  // namespace

std::variant<Transaction, Error> Transaction::Begin(std::chrono::seconds connect_limit,
                                                    std::chrono::seconds lock_wait) {
  const DataSource source = CurrentDataSource();
  auto endpoint = ParseAddress(source.address);
  if (auto* err = std::get_if<Error>(&endpoint)) {
    return *err;
  }
  auto conn = Connection::Open(source, std::get<Endpoint>(endpoint), connect_limit);
  if (auto* err = std::get_if<Error>(&conn)) {
    return *err;
  }
  Transaction tx(std::move(std::get<Connection>(conn)));
  const std::string wait =
      "SET SESSION innodb_lock_wait_timeout = " + std::to_string(lock_wait.count());
  if (auto err = tx.Plain(wait.c_str())) {
    return *err;
  }
  if (auto err = tx.Plain("START TRANSACTION")) {
    return *err;
  }
  return tx;
}

// Rolls back an unfinished transaction; after Commit or Rollback it does nothing.
Transaction::~Transaction() { Rollback(); }

std::optional<Error> Transaction::Plain(const char* statement) {
  if (!conn_) {
    return Error{Error::Kind::Usage, "sql: transaction has already been committed or rolled back"};
  }
  if (mysql_query(conn_->get(), statement) != 0) {
    return ConnectionError(conn_->get());
  }
  return std::nullopt;
}

std::variant<std::vector<std::vector<Cell>>, Error> Transaction::Query(
    std::string_view query, const std::vector<Value>& args) {
  if (!conn_) {
    return Error{Error::Kind::Usage, "sql: transaction has already been committed or rolled back"};
  }
  auto stmt = Statement::Run(conn_->get(), query, args);
  if (auto* err = std::get_if<Error>(&stmt)) {
    return *err;
  }
  Statement& s = std::get<Statement>(stmt);
  std::vector<std::vector<Cell>> rows;
  // All rows are read and the statement is closed before returning, so the next Query on this
  // connection starts clean.
  while (auto row = s.Fetch()) {
    rows.push_back(std::move(*row));
  }
  // The loop ends both at the last row and on a fetch error; Err tells the two apart.
  if (s.Err()) {
    return *s.Err();
  }
  return rows;
}

std::optional<Error> Transaction::Commit() {
  std::optional<Error> err = Plain("COMMIT");
  conn_.reset();  // a failed COMMIT leaves nothing to keep: the server rolls back
  return err;
}

void Transaction::Rollback() {
  if (conn_) {
    (void)mysql_query(conn_->get(), "ROLLBACK");
    conn_.reset();
  }
}

unsigned int ServerErrorCode(const Error& err) {
  constexpr std::string_view kPrefix = "Error ";
  // A message not starting with "Error " gives 0; otherwise the leading digits are parsed, so
  // "Error 1205 (HY000): ..." gives 1205.
  if (err.message.compare(0, kPrefix.size(), kPrefix) != 0) {
    return 0;
  }
  return static_cast<unsigned int>(std::strtoul(err.message.c_str() + kPrefix.size(), nullptr, 10));
}

}  // namespace db
