/*
 * Names the browser, operating system and device of a User-Agent using three compiled RuleSets,
 * one per rule-file section, and judges whether the result is a handheld client. Compile turns the
 * outcome of reading rules (a RuleFile or an error text) into a Loaded, whose parser builds sets_
 * in section order while collecting skipped rules. Parse applies each set to the text, and Fill
 * copies the matched values into the Client's fields in slot order. LoadReportingProblems reports
 * load trouble once on stderr and falls back to a parser without rules.
 */
#include "platform/useragent/parser.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <variant>

namespace useragent {
namespace {

// Operating systems that run only on phones and tablets. Tizen and webOS are left out: most of
// their User-Agents are television sets.
constexpr std::string_view kHandheldSystems[] = {
    "Android",         "iOS",
    "Windows Phone",   "Windows Mobile",
    "BlackBerry OS",   "BlackBerry Tablet OS",
    "Symbian OS",      "Symbian^3",
    "Symbian^3 Anna",  "Symbian^3 Belle",
    "Nokia Series 40", "Nokia Series 30 Plus",
    "KaiOS",           "Firefox OS",
    "Sailfish",        "MeeGo",
    "Maemo",           "Bada",
    "Brew MP",         "BREW",
};

constexpr std::string_view kHandheldDevices[] = {
    "iPhone",         "iPad", "iPod", "iPod Touch", "Generic Smartphone", "Generic Feature Phone",
    "Generic Tablet",
};

// Exact, case-sensitive comparison: "android" matches nothing in kHandheldSystems.
template <size_t N>
bool OneOf(std::string_view value, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

// No match (nullopt) leaves every field at its default. Values beyond `count` are ignored and
// missing ones leave their targets untouched; values {"", "5"} keep family "Other" and set the
// second target to "5".
void Fill(const std::optional<std::vector<std::string>>& values, std::string* const* targets,
          size_t count) {
  if (!values) {
    return;
  }
  for (size_t i = 0; i < count && i < values->size(); ++i) {
    if (i == 0 && (*values)[0].empty()) {
      continue;  // a family is never empty: it stays "Other"
    }
    *targets[i] = (*values)[i];
  }
}

}  // namespace

bool IsMobile(const Client& client) {
  // Checked first, so a crawler is never mobile even when it names Android or an iPhone.
  if (client.device.family == "Spider") {
    return false;
  }
  const std::string& browser = client.browser.family;
  // Any browser family containing "Mobile", such as "Chrome Mobile" or "Mobile Safari", counts.
  return OneOf(client.os.family, kHandheldSystems) ||
         OneOf(client.device.family, kHandheldDevices) ||
         browser.find("Mobile") != std::string::npos || browser.starts_with("Opera Mini");
}

// Set s is placed at index s, which Parse and RuleCount rely on when they index sets_ by section;
// skipped rules of all sections go into one list.
Parser::Parser(const RuleFile& rules, std::vector<SkippedRule>& skipped) {
  for (int s = 0; s < kSectionCount; ++s) {
    auto section = static_cast<Section>(s);
    sets_.emplace_back(section, rules.of(section), skipped);
  }
}

Parser::Loaded Parser::Compile(std::variant<RuleFile, std::string> read) {
  // A read error gives a null parser carrying the error and no skipped rules.
  if (auto* error = std::get_if<std::string>(&read)) {
    return Loaded{nullptr, *error, {}};
  }
  Loaded loaded;
  // The constructor is private, so the Parser is built with new and then wrapped.
  loaded.parser =
      std::shared_ptr<const Parser>(new Parser(std::get<RuleFile>(read), loaded.skipped));
  return loaded;
}

Parser::Loaded Parser::FromText(std::string_view yaml_text) {
  return Compile(ReadRules(yaml_text));
}

Parser::Loaded Parser::FromFile(const std::string& path) { return Compile(ReadRulesFile(path)); }

Client Parser::Parse(std::string_view user_agent) const {
  Client out;
  // A default-constructed parser has no sets, so every field keeps "Other" or empty.
  if (sets_.size() != kSectionCount) {
    return out;
  }
  // The pointer order must match the slot order of each section's outputs.
  std::string* browser[] = {&out.browser.family, &out.browser.major, &out.browser.minor,
                            &out.browser.patch, &out.browser.patch_minor};
  std::string* os[] = {&out.os.family, &out.os.major, &out.os.minor, &out.os.patch,
                       &out.os.patch_minor};
  std::string* device[] = {&out.device.family, &out.device.brand, &out.device.model};
  Fill(sets_[0].Apply(user_agent), browser, std::size(browser));
  Fill(sets_[1].Apply(user_agent), os, std::size(os));
  Fill(sets_[2].Apply(user_agent), device, std::size(device));
  return out;
}

std::shared_ptr<const Parser> LoadReportingProblems(const std::string& path) {
  Parser::Loaded loaded = Parser::FromFile(path);
  std::string line;
  if (!loaded.parser) {
    line = "useragent: no rules loaded: " + loaded.error + "\n";
    loaded.parser = std::make_shared<const Parser>();
  } else if (!loaded.skipped.empty()) {
    line = "useragent: " + std::to_string(loaded.skipped.size()) + " rules of " + path +
           " cannot run on RE2 and are skipped\n";
  }
  // At most one line is written, since an error leaves the skipped list empty.
  if (!line.empty()) {
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  return loaded.parser;
}

}  // namespace useragent
