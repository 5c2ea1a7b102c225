#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace settings {

// Every address, name, credential and limit the service uses. Defaults and descriptions live in
// settings_table.inc; each member is overridden by SSP_<MEMBER NAME IN UPPER CASE>.
struct Settings {
#define SSP_SETTING_Text std::string
#define SSP_SETTING_Integer(least, most) std::int64_t
#define SSP_SETTING(name, kind, value, secrecy, description) SSP_SETTING_##kind name;
#include "platform/settings/settings_table.inc"
#undef SSP_SETTING
#undef SSP_SETTING_Text
#undef SSP_SETTING_Integer
};

// The process-wide settings, read from the environment on first use and never changed after.
const Settings& Get();

// The shipped values, untouched by the environment.
Settings Defaults();

// Looks a variable up by name; nullptr when unset. Lets tests load from a fixed environment.
using EnvLookup = std::function<const char*(const char* name)>;

struct LoadResult {
  Settings values;
  // One line per variable that held no integer where its setting takes one (the default is kept).
  std::vector<std::string> problems;
  // One line per variable whose integer lies outside its setting's range, naming both; one too
  // large or too small for 64 bits lies outside every range. The default is kept here too, but
  // the service refuses to start: see OutOfRange.
  std::vector<std::string> out_of_range;
};

// The out_of_range lines of the process-wide settings: start-up stops on any of them.
const std::vector<std::string>& OutOfRange();

// Defaults overridden by the variables that `lookup` finds; fills public_base_url when empty.
LoadResult Load(const EnvLookup& lookup);

// Description of one row of the table.
struct Field {
  std::string name;
  std::string env_name;
  bool secret;
  std::string description;
  // The values an Integer setting may take; a Text setting takes any.
  std::optional<std::int64_t> least;
  std::optional<std::int64_t> most;
};
const std::vector<Field>& Fields();

// "name=value" lines, secrets shown as "***" so the text is safe for any log.
std::string Describe(const Settings& values);

}  // namespace settings
