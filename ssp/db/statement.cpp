/*
 * Wraps a MySQL C prepared statement. Run prepares the query, checks the placeholder count, binds
 * the arguments, executes and binds result buffers, returning either a ready Statement or the
 * first Error met. BindResult gives each column a buffer chosen by its field type: integers into a
 * 64-bit slot with their signedness, FLOAT and DOUBLE into a double, everything else as text.
 * Fetch fills those buffers one row at a time and copies them out as Cells, growing a text buffer
 * and re-reading the column when a value is longer. Once done_ is set by the end of the rows or an
 * error, Fetch returns nothing.
 */
#include "ssp/db/statement.h"

#include <cstring>
#include <memory>
#include <utility>

#include "ssp/db/connection.h"

namespace db {

namespace {

// Starting size of each text column's buffer; Fetch grows it when a value is longer.
constexpr size_t kInitialText = 256;

Error StatementError(std::string message) {
  return Error{Error::Kind::Statement, std::move(message)};
}

// YEAR counts as an integer here, so it comes back as a number rather than text.
bool IsInteger(enum_field_types t) {
  switch (t) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

// Deleter so the metadata from mysql_stmt_result_metadata is freed on every return path of
// BindResult.
struct ResultFree {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};

}  // namespace

Error Statement::LastError() const {
  MYSQL_STMT* const stmt = stmt_.get();
  return StatementError(
      ErrorText(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt)));
}

std::variant<Statement, Error> Statement::Run(MYSQL* mysql, std::string_view query,
                                              const std::vector<Value>& args) {
  // If init fails there is no statement to ask, so the error is read from the connection handle.
  MYSQL_STMT* raw = mysql_stmt_init(mysql);
  if (raw == nullptr) {
    return StatementError(ErrorText(mysql_errno(mysql), mysql_sqlstate(mysql), mysql_error(mysql)));
  }
  // Wrapped right away so every later early return closes the statement through Free.
  Statement stmt(raw);
  if (mysql_stmt_prepare(raw, query.data(), query.size()) != 0) {
    return stmt.LastError();
  }
  const unsigned long expected = mysql_stmt_param_count(raw);
  // Checked here so a mismatch is a Usage error with both counts, e.g. "sql: expected 2 arguments,
  // got 3".
  if (expected != args.size()) {
    return Error{Error::Kind::Usage, "sql: expected " + std::to_string(expected) +
                                         " arguments, got " + std::to_string(args.size())};
  }
  if (auto err = stmt.Bind(args)) {
    return *err;
  }
  if (mysql_stmt_execute(raw) != 0) {
    return stmt.LastError();
  }
  // Result buffers are bound after execute, from the metadata of the result just produced.
  if (auto err = stmt.BindResult()) {
    return *err;
  }
  return stmt;
}

std::optional<Error> Statement::Bind(const std::vector<Value>& args) {
  // No placeholders means nothing to bind; the count check has already confirmed args is empty
  // only then.
  if (args.empty()) {
    return std::nullopt;
  }
  std::vector<MYSQL_BIND> binds(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    // The library reads the values during execute only; `args` outlives it.
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::nullptr_t>) {
            b.buffer_type = MYSQL_TYPE_NULL;
          } else if constexpr (std::is_same_v<V, int64_t>) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            // MYSQL_BIND's buffer field is non-const, so the const argument is cast for use as an
            // input buffer.
            b.buffer = const_cast<int64_t*>(&v);
          } else if constexpr (std::is_same_v<V, double>) {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = const_cast<double*>(&v);
          } else {
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(v.data());
            b.buffer_length = v.size();
          }
        },
        args[i]);
  }
  if (mysql_stmt_bind_param(stmt_.get(), binds.data()) != 0) {
    return LastError();
  }
  return std::nullopt;
}

std::optional<Error> Statement::BindResult() {
  // The result's metadata, held while the columns are read from it.
  const std::unique_ptr<MYSQL_RES, ResultFree> meta(mysql_stmt_result_metadata(stmt_.get()));
  // Null metadata with a statement error is a failure; without an error the statement simply
  // produced no result set.
  if (meta.get() == nullptr) {
    if (mysql_stmt_errno(stmt_.get()) != 0) {
      return LastError();
    }
    done_ = true;  // no result set (an INSERT): no rows
    return std::nullopt;
  }
  const unsigned int count = mysql_num_fields(meta.get());
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  names_.clear();
  // binds_ holds pointers into the elements of columns_ (is_null, length, truncated and the value
  // buffers), so neither vector is resized after this; reallocating columns_ would leave the
  // library writing to freed memory.
  columns_.assign(count, Column{});
  binds_.assign(count, MYSQL_BIND{});
  for (unsigned int i = 0; i < count; ++i) {
    names_.emplace_back(fields[i].name, fields[i].name_length);
    Column& c = columns_[i];
    MYSQL_BIND& b = binds_[i];
    std::memset(&b, 0, sizeof b);
    b.is_null = &c.is_null;
    b.length = &c.length;
    b.error = &c.truncated;
    if (IsInteger(fields[i].type)) {
      // The UNSIGNED flag decides the Cell type, so an unsigned BIGINT above 2^63 is read back as
      // uint64 instead of a negative int64.
      c.as = (fields[i].flags & UNSIGNED_FLAG) ? Column::As::Unsigned : Column::As::Signed;
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.integer;
      b.is_unsigned = c.as == Column::As::Unsigned;
    } else if (fields[i].type == MYSQL_TYPE_FLOAT || fields[i].type == MYSQL_TYPE_DOUBLE) {
      c.as = Column::As::Float;
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.number;
    } else {
      c.as = Column::As::Text;
      c.text.resize(kInitialText);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = c.text.data();
      b.buffer_length = c.text.size();
    }
  }
  if (mysql_stmt_bind_result(stmt_.get(), binds_.data()) != 0) {
    return LastError();
  }
  return std::nullopt;
}

std::optional<std::vector<Cell>> Statement::Fetch() {
  if (done_) {
    return std::nullopt;
  }
  const int rc = mysql_stmt_fetch(stmt_.get());
  // MYSQL_NO_DATA ends the rows normally and 1 is a fetch error kept in err_; any other return
  // code goes on to read the row.
  if (rc == MYSQL_NO_DATA) {
    done_ = true;
    return std::nullopt;
  }
  if (rc == 1) {
    done_ = true;
    err_ = LastError();
    return std::nullopt;
  }
  bool rebind = false;
  std::vector<Cell> row;
  row.reserve(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    Column& c = columns_[i];
    if (c.is_null) {
      row.emplace_back(std::monostate{});
      continue;
    }
    switch (c.as) {
      case Column::As::Signed:
        row.emplace_back(c.integer);
        break;
      case Column::As::Unsigned:
        // The unsigned value was stored in the int64 slot; casting back recovers it bit for bit.
        row.emplace_back(static_cast<uint64_t>(c.integer));
        break;
      case Column::As::Float:
        row.emplace_back(c.number);
        break;
      case Column::As::Text:
        // length holds the value's full length even when only buffer_length bytes were written, so
        // a 300-byte value in a 256-byte buffer is caught here.
        if (c.length > c.text.size()) {
          // The value was longer than the buffer: grow it and read the column again.
          c.text.resize(c.length);
          binds_[i].buffer = c.text.data();
          binds_[i].buffer_length = c.text.size();
          // Offset 0 re-reads the whole column into the enlarged buffer.
          if (mysql_stmt_fetch_column(stmt_.get(), &binds_[i], static_cast<unsigned int>(i), 0) !=
              0) {
            done_ = true;
            err_ = LastError();
            return std::nullopt;
          }
          rebind = true;
        }
        row.emplace_back(std::string(c.text.data(), c.length));
        break;
    }
  }
  // resize may have moved the buffer, so the bindings are renewed; otherwise the next fetch would
  // write to the old location.
  if (rebind && mysql_stmt_bind_result(stmt_.get(), binds_.data()) != 0) {
    done_ = true;
    err_ = LastError();
    return std::nullopt;
  }
  return row;
}

// Closes the statement when the owning unique_ptr is destroyed.
void Statement::Free::operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }

}  // namespace db
