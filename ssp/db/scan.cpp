/*
 * Converts result cells into typed destinations. Each cell can be rendered as text by SourceOf,
 * and a numeric destination parses that text unless the cell already has a directly accepted type,
 * so a text column holding "42" reads into an int64 and any number reads into a string. AssignTo
 * rejects NULL for plain destinations and empties optional ones. ScanRow checks the destination
 * count, assigns column by column and returns the first failure with the column's index and name.
 * Earlier columns stay assigned, and a failing destination keeps its old value because the result
 * is built in a temporary first.
 */
#include "ssp/db/scan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>

#include "platform/linelog/operand_text.h"

namespace db {

namespace {

// The text a value converts through, and the driver type named in messages.
struct Source {
  std::string text;
  const char* type;
};

// A uint64 cell has no direct path into any destination, so it always converts through its decimal
// text; 18446744073709551615 into int64 fails as out of range.
Source SourceOf(const Cell& cell) {
  if (const auto* i = std::get_if<int64_t>(&cell)) {
    return {std::to_string(*i), "int64"};
  }
  if (const auto* u = std::get_if<uint64_t>(&cell)) {
    return {std::to_string(*u), "uint64"};
  }
  if (const auto* d = std::get_if<double>(&cell)) {
    return {linelog::FormatFloat(*d), "float64"};
  }
  return {std::get<std::string>(cell), "[]uint8"};
}

// Only result_out_of_range is reported as such; every other code reads as invalid syntax.
std::string Failed(const Source& src, const char* to, std::errc ec) {
  return std::string("converting driver.Value type ") + src.type + " (\"" + src.text + "\") to a " +
         to + ": " +
         (ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax");
}

template <class Int>
std::optional<std::string> ParseInteger(const Source& src, const char* to, Int& out) {
  std::string_view t(src.text);
  // from_chars accepts '-' but not '+', so a leading '+' is stripped: "+7" parses as 7, while "+"
  // alone becomes empty and fails.
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
  }
  Int value = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  // Checked before the trailing-text test because on overflow the digits are still consumed, so
  // "99999999999" into int32 reports out of range; "12abc" parses but leaves text and reads as
  // invalid syntax.
  if (res.ec == std::errc::result_out_of_range) {
    return Failed(src, to, res.ec);
  }
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return Failed(src, to, std::errc::invalid_argument);
  }
  out = value;
  return std::nullopt;
}

std::optional<std::string> ParseFloat(const Source& src, double& out) {
  std::string_view t(src.text);
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
  }
  double value = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  // Here the order is reversed: leftover text such as "1e400x" is invalid syntax first, and only a
  // fully consumed value like "1e400" reports out of range.
  if (t.empty() || res.ec == std::errc::invalid_argument || res.ptr != t.data() + t.size()) {
    return Failed(src, "float64", std::errc::invalid_argument);
  }
  if (res.ec == std::errc::result_out_of_range) {
    return Failed(src, "float64", res.ec);
  }
  out = value;
  return std::nullopt;
}

std::optional<std::string> Into(const Cell& cell, int64_t& out) {
  if (const auto* i = std::get_if<int64_t>(&cell)) {
    out = *i;
    return std::nullopt;
  }
  return ParseInteger(SourceOf(cell), "int64", out);
}

// An int32 destination has no direct shortcut, so even an int64 cell goes through its text;
// 3000000000 fails as out of range.
std::optional<std::string> Into(const Cell& cell, int32_t& out) {
  return ParseInteger(SourceOf(cell), "int32", out);
}

std::optional<std::string> Into(const Cell& cell, double& out) {
  if (const auto* d = std::get_if<double>(&cell)) {
    out = *d;
    return std::nullopt;
  }
  // An int64 cell converts directly to the nearest double; a uint64 cell goes through its text
  // instead.
  if (const auto* i = std::get_if<int64_t>(&cell)) {
    out = static_cast<double>(*i);
    return std::nullopt;
  }
  return ParseFloat(SourceOf(cell), out);
}

// Every non-NULL cell converts to a string; a double comes out as linelog::FormatFloat renders it.
std::optional<std::string> Into(const Cell& cell, std::string& out) {
  out = SourceOf(cell).text;
  return std::nullopt;
}

template <class T>
const char* NameOf() {
  if constexpr (std::is_same_v<T, int64_t>) {
    return "int64";
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return "int32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "float64";
  } else {
    return "string";
  }
}

template <class T>
std::optional<std::string> AssignTo(const Cell& cell, T& out) {
  // The message names the destination type, e.g. "converting NULL to int64 is unsupported".
  if (std::holds_alternative<std::monostate>(cell)) {
    return std::string("converting NULL to ") + NameOf<T>() + " is unsupported";
  }
  T value{};
  if (auto err = Into(cell, value)) {
    return err;
  }
  out = std::move(value);
  return std::nullopt;
}

template <class T>
std::optional<std::string> AssignTo(const Cell& cell, std::optional<T>& out) {
  // NULL empties an optional destination instead of failing.
  if (std::holds_alternative<std::monostate>(cell)) {
    out.reset();
    return std::nullopt;
  }
  T value{};
  if (auto err = Into(cell, value)) {
    return err;
  }
  out = std::move(value);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Assign(const Cell& cell, const Dest& dest) {
  return std::visit(
      [&](auto* target) -> std::optional<std::string> {
        // A null pointer inside a Dest is reported as a conversion failure rather than
        // dereferenced.
        if (target == nullptr) {
          return std::string("destination pointer is null");
        }
        return AssignTo(cell, *target);
      },
      dest);
}

std::optional<ScanError> ScanRow(const std::vector<Cell>& cells,
                                 const std::vector<std::string>& names,
                                 const std::vector<Dest>& dests) {
  // With 3 columns and 2 destinations the message reads "sql: expected 3 destination arguments in
  // Scan, not 2", and nothing is assigned.
  if (dests.size() != cells.size()) {
    return ScanError{"sql: expected " + std::to_string(cells.size()) +
                     " destination arguments in Scan, not " + std::to_string(dests.size())};
  }
  for (size_t i = 0; i < cells.size(); ++i) {
    if (auto err = Assign(cells[i], dests[i])) {
      // names may be shorter than cells; the name in the message is then empty.
      const std::string name = i < names.size() ? names[i] : "";
      return ScanError{"sql: Scan error on column index " + std::to_string(i) + ", name \"" + name +
                       "\": " + *err};
    }
  }
  return std::nullopt;
}

}  // namespace db
