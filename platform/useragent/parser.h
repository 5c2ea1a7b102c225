#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/useragent/rule_set.h"
#include "platform/useragent/rules.h"

namespace useragent {

// What a User-Agent names. "Other" stands for a family no rule recognised; a version part or a
// brand or model that the User-Agent does not give is empty.
struct Browser {
  std::string family = "Other";
  std::string major, minor, patch, patch_minor;
};
struct Os {
  std::string family = "Other";
  std::string major, minor, patch, patch_minor;
};
struct Device {
  std::string family = "Other";
  std::string brand, model;
};
struct Client {
  Browser browser;
  Os os;
  Device device;
};

// Whether the client runs on a handheld device, phone or tablet (the OpenRTB device class
// "Mobile/Tablet"). Crawlers never are, whatever device they claim. Otherwise it is handheld
// when its operating system is a phone or tablet system (Android, iOS, Windows Phone, KaiOS and
// the like), when its device is an iPhone, iPad, iPod or one of the generic phone and tablet
// families, or when its browser is a mobile build ("... Mobile", "Mobile Safari", "Opera Mini").
bool IsMobile(const Client& client);

// The uap-core rule lists compiled with RE2. Immutable after loading and safe to share between
// threads.
class Parser {
 public:
  struct Loaded;

  // Reads and compiles a regexes.yaml file (or its text). A file that cannot be read or parsed
  // gives an error; rules that RE2 cannot run are skipped and listed, the rest still work.
  static Loaded FromFile(const std::string& path);
  static Loaded FromText(std::string_view yaml_text);

  // A parser without rules: every family is "Other".
  Parser() = default;

  Client Parse(std::string_view user_agent) const;

  // Compiled rules per list (user agent, OS, device).
  size_t RuleCount(Section section) const {
    return sets_.empty() ? 0 : sets_[static_cast<int>(section)].size();
  }

 private:
  Parser(const RuleFile& rules, std::vector<SkippedRule>& skipped);
  static Loaded Compile(std::variant<RuleFile, std::string> read);

  std::vector<RuleSet> sets_;
};

struct Parser::Loaded {
  std::shared_ptr<const Parser> parser;  // null when `error` is set
  std::string error;
  std::vector<SkippedRule> skipped;
};

// The parser of the rule file at `path` for a process that goes on without it: when the file
// cannot be loaded, or rules are skipped, one line saying so goes to standard error and the
// parser works with what it has (no rules at all: every family "Other", never mobile).
std::shared_ptr<const Parser> LoadReportingProblems(const std::string& path);

}  // namespace useragent
