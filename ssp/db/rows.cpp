/*
 * Rows walks a live statement: Next pulls one row of cells from the Statement into current_,
 * ScanInto converts that row through ScanRow, and Close drops the statement before its connection.
 * Row holds either an already-read row or an error and scans the same way. A fetch error is copied
 * into err_ only when Fetch returns no row, so Err tells why iteration ended.
 */
#include "ssp/db/rows.h"

#include <utility>

namespace db {

namespace {

// Turns ScanRow's message into a Scan-kind Error, so Rows and Row report conversion failures
// alike.
std::optional<Error> ScanCells(const std::vector<Cell>& cells,
                               const std::vector<std::string>& columns,
                               const std::vector<Dest>& dests) {
  if (auto err = ScanRow(cells, columns, dests)) {
    return Error{Error::Kind::Scan, std::move(err->message)};
  }
  return std::nullopt;
}

// Returned by Columns once the statement is released, so callers see no column names after Close.
const std::vector<std::string> kNoColumns;

}  // namespace

Rows::Rows(Connection conn, Statement stmt)
    : conn_(std::move(conn)), stmt_(std::move(stmt)), columns_(stmt_->Columns()) {}

bool Rows::Next() {
  // Cleared first so that every false return leaves Current() null.
  current_.reset();
  if (!stmt_) {
    return false;
  }
  current_ = stmt_->Fetch();
  if (!current_ && stmt_->Err()) {
    err_ = stmt_->Err();
  }
  return current_.has_value();
}

std::optional<Error> Rows::ScanInto(const std::vector<Dest>& dests) {
  if (!stmt_) {
    return Error{Error::Kind::Usage, "sql: Rows are closed"};
  }
  if (!current_) {
    return Error{Error::Kind::Usage, "sql: Scan called without calling Next"};
  }
  return ScanCells(*current_, columns_, dests);
}

std::optional<Error> Rows::Err() const { return err_; }

const std::vector<std::string>& Rows::Columns() const { return stmt_ ? columns_ : kNoColumns; }

std::optional<Error> Rows::Close() {
  current_.reset();
  stmt_.reset();  // the statement before the connection it runs on
  conn_.reset();
  return std::nullopt;
}

std::optional<Error> Row::ScanInto(const std::vector<Dest>& dests) const {
  if (err_) {
    return err_;
  }
  return ScanCells(cells_, columns_, dests);
}

}  // namespace db
