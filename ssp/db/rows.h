#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ssp/db/connection.h"
#include "ssp/db/error.h"
#include "ssp/db/scan.h"
#include "ssp/db/statement.h"

// Result sets. A Rows keeps its statement and the connection under it open until it is closed
// (or destroyed); a Row is one already-read row.

namespace db {

class Rows {
 public:
  Rows(Connection conn, Statement stmt);
  Rows(Rows&&) noexcept = default;
  Rows& operator=(Rows&&) noexcept = default;

  // Moves to the next row: false at the end, after an error (see Err) and after Close.
  bool Next();

  // Reads the current row, one destination per column:
  //   int64_t id; std::optional<std::string> name; double sum;
  //   if (auto err = rows.Scan(&id, &name, &sum)) { ... }
  template <class... T>
  std::optional<Error> Scan(T*... dest) {
    return ScanInto({Dest(dest)...});
  }
  std::optional<Error> ScanInto(const std::vector<Dest>& dests);

  // The error that ended the rows early, if one did.
  std::optional<Error> Err() const;
  const std::vector<std::string>& Columns() const;
  // The values of the current row; null before Next and after the last row.
  const std::vector<Cell>* Current() const { return current_ ? &*current_ : nullptr; }

  // Releases the statement and the connection; safe to call more than once.
  std::optional<Error> Close();

 private:
  std::optional<Connection> conn_;
  std::optional<Statement> stmt_;
  std::vector<std::string> columns_;
  std::optional<std::vector<Cell>> current_;
  std::optional<Error> err_;
};

// The first row of a single-row query, or the error that its reading reports ("sql: no rows in
// result set" when there was none).
class Row {
 public:
  explicit Row(Error err) : err_(std::move(err)) {}
  Row(std::vector<std::string> columns, std::vector<Cell> cells)
      : columns_(std::move(columns)), cells_(std::move(cells)) {}

  template <class... T>
  std::optional<Error> Scan(T*... dest) const {
    return ScanInto({Dest(dest)...});
  }
  std::optional<Error> ScanInto(const std::vector<Dest>& dests) const;
  const std::optional<Error>& Err() const { return err_; }

 private:
  std::optional<Error> err_;
  std::vector<std::string> columns_;
  std::vector<Cell> cells_;
};

}  // namespace db
