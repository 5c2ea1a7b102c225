#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace useragent {

// One output value of a rule list and where it comes from when the rule names no replacement.
struct Slot {
  const char* replacement_key;
  int default_group;  // capture group copied when there is no replacement; 0 for none
};

// The three lists of the rule file, each with its outputs in result order.
enum class Section { kUserAgent, kOs, kDevice };
constexpr int kSectionCount = 3;

// The file's key for the list and its output slots.
struct SectionLayout {
  const char* key;
  std::vector<Slot> slots;
};
const SectionLayout& Layout(Section section);

// One rule as written in the file: the first rule whose pattern matches decides the outputs.
struct Rule {
  std::string regex;
  bool ignore_case = false;                              // regex_flag: 'i'
  std::vector<std::optional<std::string>> replacements;  // one per slot of its section
};

struct RuleFile {
  std::array<std::vector<Rule>, kSectionCount> sections;
  const std::vector<Rule>& of(Section s) const { return sections[static_cast<int>(s)]; }
};

// Reads the rule lists of a regexes.yaml text; the error text names what is wrong and where.
std::variant<RuleFile, std::string> ReadRules(std::string_view yaml_text);
std::variant<RuleFile, std::string> ReadRulesFile(const std::string& path);

}  // namespace useragent
