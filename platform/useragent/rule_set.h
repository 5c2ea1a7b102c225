#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/useragent/rules.h"

namespace useragent {

// A rule that could not be compiled, by its place in its list.
struct SkippedRule {
  Section section;
  size_t index;
  std::string reason;
};

// One rule list compiled for RE2. Trying ~600 rules in turn costs a scan per rule; instead one
// pass over the text finds the literal pieces that the rules require (an RE2::Set of them), and
// only rules whose pieces are all present are tried, in order, until one matches.
class RuleSet {
 public:
  // Compiles every rule it can; the others are appended to `skipped` and never match.
  RuleSet(Section section, const std::vector<Rule>& rules, std::vector<SkippedRule>& skipped);
  ~RuleSet();
  RuleSet(RuleSet&&) noexcept;
  RuleSet& operator=(RuleSet&&) noexcept;

  // The outputs of the first matching rule, one per slot of the section (empty text when a
  // value is missing), or nullopt when no rule matches.
  std::optional<std::vector<std::string>> Apply(std::string_view text) const;

  size_t size() const;

 private:
  struct Compiled;
  std::optional<size_t> FirstMatch(std::string_view text) const;

  Section section_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace useragent
