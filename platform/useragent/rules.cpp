/*
 * Turns the text of a YAML rule file into a RuleFile of three rule lists. ReadRulesFile loads a
 * file's bytes and hands them to ReadRules. ReadRules parses the YAML, requires a mapping at the
 * top and reads the sections in enum order through ReadSection. The first error string met is
 * returned and nothing after it is read. Layout supplies each section's list key and output slots,
 * and every rule gets one replacement entry per slot.
 */
#include "platform/useragent/rules.h"

#include <yaml-cpp/yaml.h>

#include <exception>
#include <fstream>
#include <sstream>

namespace useragent {
namespace {

// A scalar member of a rule, or nothing when absent or null. Anything else is malformed.
std::optional<std::string> ScalarOf(const YAML::Node& rule, const char* key, bool& malformed) {
  YAML::Node value = rule[key];
  // A key that is missing or written as null, such as "v1_replacement: ~", yields nullopt without
  // marking the entry malformed.
  if (!value || value.IsNull()) {
    return std::nullopt;
  }
  // A list or map value sets the shared flag, so the remaining look-ups for this entry are
  // skipped.
  if (!value.IsScalar()) {
    malformed = true;
    return std::nullopt;
  }
  return value.Scalar();
}

std::variant<std::vector<Rule>, std::string> ReadSection(const YAML::Node& root, Section section) {
  const SectionLayout& layout = Layout(section);
  YAML::Node list = root[layout.key];
  if (!list || list.IsNull()) {
    return std::vector<Rule>{};  // a file may leave a list out
  }
  if (!list.IsSequence()) {
    return std::string(layout.key) + " is not a list";
  }
  std::vector<Rule> rules;
  rules.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const YAML::Node& item = list[i];
    // After the flag is set, a nullopt is still pushed for each slot. The entry then fails below,
    // so a kept rule always has a regex and a scalar or absent value for every slot.
    bool malformed = !item.IsMap();
    Rule rule;
    std::optional<std::string> regex =
        malformed ? std::nullopt : ScalarOf(item, "regex", malformed);
    std::optional<std::string> flag =
        malformed ? std::nullopt : ScalarOf(item, "regex_flag", malformed);
    for (const Slot& slot : layout.slots) {
      rule.replacements.push_back(malformed ? std::nullopt
                                            : ScalarOf(item, slot.replacement_key, malformed));
    }
    if (malformed || !regex) {
      return std::string(layout.key) + " entry " + std::to_string(i) + " has no text regex";
    }
    rule.regex = std::move(*regex);
    // The optional compares unequal to "i" when the flag is absent, so only a flag of exactly "i"
    // turns on ignore_case.
    rule.ignore_case = flag == "i";
    rules.push_back(std::move(rule));
  }
  return rules;
}

}  // namespace

const SectionLayout& Layout(Section section) {
  static const SectionLayout layouts[kSectionCount] = {
      {"user_agent_parsers",
       {{"family_replacement", 1},
        {"v1_replacement", 2},
        {"v2_replacement", 3},
        {"v3_replacement", 4},
        {"v4_replacement", 5}}},
      {"os_parsers",
       {{"os_replacement", 1},
        {"os_v1_replacement", 2},
        {"os_v2_replacement", 3},
        {"os_v3_replacement", 4},
        {"os_v4_replacement", 5}}},
      {"device_parsers",
       {{"device_replacement", 1}, {"brand_replacement", 0}, {"model_replacement", 1}}},
  };
  // The array is indexed by the enum's value, so its order must stay kUserAgent, kOs, kDevice.
  return layouts[static_cast<int>(section)];
}

std::variant<RuleFile, std::string> ReadRules(std::string_view yaml_text) {
  try {
    // YAML::Load throws on malformed text, which is caught below. An empty text loads as a null
    // node and fails the mapping check.
    YAML::Node root = YAML::Load(std::string(yaml_text));
    if (!root.IsMap()) {
      return std::string("the rule file is not a mapping of rule lists");
    }
    RuleFile file;
    for (int s = 0; s < kSectionCount; ++s) {
      auto read = ReadSection(root, static_cast<Section>(s));
      if (auto* error = std::get_if<std::string>(&read)) {
        return *error;
      }
      file.sections[s] = std::move(std::get<std::vector<Rule>>(read));
    }
    return file;
  } catch (const std::exception& e) {
    return std::string("the rule file is not valid YAML: ") + e.what();
  }
}

std::variant<RuleFile, std::string> ReadRulesFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "cannot open " + path;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return "cannot read " + path;
  }
  return ReadRules(text.str());
}

}  // namespace useragent
