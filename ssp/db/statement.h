#pragma once

#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp/db/error.h"
#include "ssp/db/scan.h"

// One server-side prepared statement (MYSQL_STMT*): prepared with "?" placeholders, run with
// its arguments bound apart from the text, its rows fetched one at a time.

namespace db {

// A positional argument: NULL, an integer, a float or a text.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

class Statement {
 public:
  // Prepares `query` on `mysql` and runs it with `args`.
  static std::variant<Statement, Error> Run(MYSQL* mysql, std::string_view query,
                                            const std::vector<Value>& args);

  const std::vector<std::string>& Columns() const { return names_; }

  // The next row's values; nullopt at the end of the rows or after an error (see Err).
  std::optional<std::vector<Cell>> Fetch();
  const std::optional<Error>& Err() const { return err_; }

 private:
  struct Free {
    void operator()(MYSQL_STMT* stmt) const;
  };
  explicit Statement(MYSQL_STMT* stmt) : stmt_(stmt) {}
  std::optional<Error> Bind(const std::vector<Value>& args);
  std::optional<Error> BindResult();
  Error LastError() const;

  // Per result column: what it is fetched as and where.
  struct Column {
    enum class As { Signed, Unsigned, Float, Text } as = As::Text;
    int64_t integer = 0;
    double number = 0;
    std::vector<char> text;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool truncated = 0;
  };

  std::unique_ptr<MYSQL_STMT, Free> stmt_;
  std::vector<std::string> names_;
  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> binds_;
  bool done_ = false;
  std::optional<Error> err_;
};

}  // namespace db
