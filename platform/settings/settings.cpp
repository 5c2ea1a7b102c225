/*
 * Builds the process settings from the table in settings_table.inc, which is expanded three times
 * through SSP_SETTING: as compile-time checks that integer defaults fit their ranges, as the Rows
 * table pairing each Field with a member pointer, and as the assignments in Defaults. Load starts
 * from the defaults and overrides them row by row from the environment, sorting bad integers into
 * problems or out_of_range. ProcessSettings runs Load once against getenv and caches the result
 * for Get and OutOfRange. Describe walks the same rows to print each value.
 */
#include "platform/settings/settings.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/text/ascii.h"

namespace settings {
namespace {

using Member = std::variant<std::string Settings::*, std::int64_t Settings::*>;

// The variant's alternative decides the handling in Load and Describe: a string member takes the
// raw text, an int64 member is parsed and range-checked.
struct Row {
  Field field;
  Member member;
};

// What the kind column says of the values a row may take.
struct Range {
  std::optional<std::int64_t> least;
  std::optional<std::int64_t> most;
};
// SSP_RANGE_##kind pastes the table's kind, so a Text row gets empty bounds and Integer(least,
// most) gets both bounds filled.
#define SSP_RANGE_Text Range{}
#define SSP_RANGE_Integer(least, most) Range{least, most}

// An inverted range admits nothing; e.g. Admits(1, 10, 0) and Admits(5, 1, 3) are both false.
constexpr bool Admits(std::int64_t least, std::int64_t most, std::int64_t value) {
  return least <= most && least <= value && value <= most;
}

// Every shipped integer lies in its own range, checked when the table is compiled.
#define SSP_SETTING(name, kind, value, secrecy, description) \
  static_assert(DefaultFits(SSP_RANGE_##kind, value), #name "'s default is outside its range");
// Only integral defaults are checked; a text default always passes.
template <class Value>
constexpr bool DefaultFits(Range range, Value value) {
  if constexpr (std::is_integral_v<Value>) {
    return Admits(*range.least, *range.most, value);
  } else {
    return true;
  }
}
#include "platform/settings/settings_table.inc"
#undef SSP_SETTING

// "public_host" gives "SSP_PUBLIC_HOST"; underscores and digits pass through unchanged.
std::string EnvName(std::string_view member) {
  std::string out = "SSP_";
  for (char c : member) {
    out += ascii::ToUpper(c);
  }
  return out;
}

// Built once, in table order; a row is secret only when its secrecy token is spelled exactly
// Secret.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
#define SSP_SETTING(name, kind, value, secrecy, description)                            \
  Row{Field{#name, EnvName(#name), std::string_view(#secrecy) == "Secret", description, \
            SSP_RANGE_##kind.least, SSP_RANGE_##kind.most},                               \
      &Settings::name},
#include "platform/settings/settings_table.inc"
#undef SSP_SETTING
  };
  return rows;
}

// An integer as the environment writes it: digits, "-" before them for a negative one.
struct ParsedInteger {
  // Starts as NotAnInteger so every early return in ParseInteger reports a non-integer.
  enum class Kind { Integer, PastSixtyFourBits, NotAnInteger } kind = Kind::NotAnInteger;
  std::int64_t value = 0;
};

// from_chars takes an optional leading '-' but no '+' or blanks, and the whole text must be
// consumed: "12x" and " 5" give NotAnInteger, "99999999999999999999" gives PastSixtyFourBits.
ParsedInteger ParseInteger(std::string_view text) {
  ParsedInteger out;
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, out.value);
  if (text.empty() || end != last) {
    return out;
  }
  if (error == std::errc()) {
    out.kind = ParsedInteger::Kind::Integer;
  } else if (error == std::errc::result_out_of_range) {
    // Past what 64 bits hold, so past every range too.
    out.kind = ParsedInteger::Kind::PastSixtyFourBits;
  }
  return out;
}

// Called only for Integer rows, whose bounds are set; bounds 1 and 10 give "1 to 10".
std::string RangeText(const Field& field) {
  return std::to_string(*field.least) + " to " + std::to_string(*field.most);
}

// The static is initialised once, on first call; problems are written to stderr then, while
// out_of_range lines are left for OutOfRange's caller.
const LoadResult& ProcessSettings() {
  static const LoadResult loaded = [] {
    LoadResult out = Load([](const char* name) { return std::getenv(name); });
    for (const std::string& problem : out.problems) {
      std::string line = "settings: " + problem + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
    return out;
  }();
  return loaded;
}

}  // namespace

Settings Defaults() {
  Settings out;
#define SSP_SETTING(name, kind, value, secrecy, description) out.name = value;
#include "platform/settings/settings_table.inc"
#undef SSP_SETTING
  return out;
}

LoadResult Load(const EnvLookup& lookup) {
  // Starting from the defaults keeps the shipped value for every variable that is unset or
  // rejected.
  LoadResult result{Defaults(), {}, {}};
  for (const Row& row : Rows()) {
    const char* raw = lookup(row.field.env_name.c_str());
    if (raw == nullptr) {
      continue;
    }
    // Text is taken verbatim, so a variable set to an empty string overrides the default with
    // empty.
    if (auto* text = std::get_if<std::string Settings::*>(&row.member)) {
      result.values.*(*text) = raw;
      continue;
    }
    auto number = std::get<std::int64_t Settings::*>(row.member);
    const ParsedInteger parsed = ParseInteger(raw);
    if (parsed.kind == ParsedInteger::Kind::Integer &&
        Admits(*row.field.least, *row.field.most, parsed.value)) {
      result.values.*number = parsed.value;
    } else if (parsed.kind != ParsedInteger::Kind::NotAnInteger) {
      result.out_of_range.push_back(row.field.env_name + ": " + raw + " is outside " +
                                    RangeText(row.field) + ", the values it may take");
    } else {
      result.problems.push_back(row.field.env_name + ": \"" + raw +
                                "\" is not an integer; keeping " +
                                std::to_string(result.values.*number));
    }
  }
  if (result.values.public_base_url.empty()) {
    result.values.public_base_url = "http://" + result.values.public_host + ":8595";
  }
  return result;
}

const Settings& Get() { return ProcessSettings().values; }

const std::vector<std::string>& OutOfRange() { return ProcessSettings().out_of_range; }

const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = [] {
    std::vector<Field> out;
    for (const Row& row : Rows()) {
      out.push_back(row.field);
    }
    return out;
  }();
  return fields;
}

// Formats the given values, not the process-wide ones; a secret shows "***" even when it is empty.
std::string Describe(const Settings& values) {
  std::string out;
  for (const Row& row : Rows()) {
    std::string shown;
    if (auto* text = std::get_if<std::string Settings::*>(&row.member)) {
      shown = values.*(*text);
    } else {
      shown = std::to_string(values.*std::get<std::int64_t Settings::*>(row.member));
    }
    out += row.field.name + "=" + (row.field.secret ? std::string("***") : shown) + "\n";
  }
  return out;
}

}  // namespace settings
