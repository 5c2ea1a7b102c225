#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One value of a result row and the destinations it can be scanned into, with the SQL
// interface's conversions: a text holding a number reads into a number, a number into a text,
// NULL only into an optional destination.

namespace db {

// NULL, a signed or unsigned integer column, a float column, or anything else as its text
// (decimals and date-times included).
using Cell = std::variant<std::monostate, int64_t, uint64_t, double, std::string>;

using Dest = std::variant<int64_t*, int32_t*, double*, std::string*, std::optional<int64_t>*,
                          std::optional<double>*, std::optional<std::string>*>;

// Stores `cell` into `dest`; the reason when it does not convert (the destination is then
// left as it was).
std::optional<std::string> Assign(const Cell& cell, const Dest& dest);

// Scans a whole row: one destination per column, in column order.
struct ScanError {
  std::string message;
};
std::optional<ScanError> ScanRow(const std::vector<Cell>& cells,
                                 const std::vector<std::string>& names,
                                 const std::vector<Dest>& dests);

}  // namespace db
