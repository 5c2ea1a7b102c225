#include "platform/useragent/rule_set.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <variant>

#include "platform/text/ascii.h"
#include "platform/useragent/pattern.h"

namespace useragent {
namespace {

constexpr int kMaxGroup = 9;  // replacements name $1 to $9
constexpr int kMinAtomLength = 3;
constexpr int64_t kRuleMemoryBytes = 8 << 20;
constexpr int64_t kAtomSetMemoryBytes = 64 << 20;

RE2::Options Options(bool ignore_case, int64_t memory) {
  RE2::Options options;
  // Latin-1 reads every byte as one character, so a User-Agent that is not valid UTF-8 still
  // matches like any other; the patterns themselves are ASCII.
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_case_sensitive(!ignore_case);
  options.set_log_errors(false);
  options.set_max_mem(memory);
  return options;
}

// `replacement` with each "$1".."$9" replaced by that group's text (empty when it took no part).
std::string Substitute(std::string_view replacement, const re2::StringPiece* groups, int count) {
  std::string out;
  for (size_t i = 0; i < replacement.size(); ++i) {
    char next = i + 1 < replacement.size() ? replacement[i + 1] : '\0';
    if (replacement[i] == '$' && next >= '1' && next <= '9') {
      int group = next - '0';
      if (group < count && groups[group].data() != nullptr) {
        out.append(groups[group].data(), groups[group].size());
      }
      ++i;
      continue;
    }
    out += replacement[i];
  }
  return out;
}

}  // namespace

struct RuleSet::Compiled {
  re2::FilteredRE2 rules{kMinAtomLength};
  std::vector<std::vector<std::optional<std::string>>> replacements;  // by index in `rules`
  std::unique_ptr<RE2::Set> atoms;  // the literal atoms the filter asks for, all in one pass
  bool has_atoms = false;           // a list whose rules hold no literal pieces needs no atom pass
  bool atoms_usable = false;
};

RuleSet::RuleSet(Section section, const std::vector<Rule>& rules, std::vector<SkippedRule>& skipped)
    : section_(section), compiled_(std::make_unique<Compiled>()) {
  for (size_t i = 0; i < rules.size(); ++i) {
    auto translated = TranslatePattern(rules[i].regex);
    if (auto* why = std::get_if<Untranslatable>(&translated)) {
      skipped.push_back({section, i, why->reason});
      continue;
    }
    int id = 0;
    RE2::ErrorCode code = compiled_->rules.Add(
        std::get<std::string>(translated), Options(rules[i].ignore_case, kRuleMemoryBytes), &id);
    if (code != RE2::NoError) {
      RE2 failed(std::get<std::string>(translated),
                 Options(rules[i].ignore_case, kRuleMemoryBytes));
      skipped.push_back({section, i, failed.error()});
      continue;
    }
    compiled_->replacements.push_back(rules[i].replacements);
  }
  if (compiled_->replacements.empty()) {
    return;  // the filter refuses to compile an empty list
  }
  std::vector<std::string> atoms;
  compiled_->rules.Compile(&atoms);
  compiled_->atoms =
      std::make_unique<RE2::Set>(Options(false, kAtomSetMemoryBytes), RE2::UNANCHORED);
  bool usable = true;
  for (const std::string& atom : atoms) {
    usable = usable && compiled_->atoms->Add(RE2::QuoteMeta(atom), nullptr) >= 0;
  }
  compiled_->has_atoms = !atoms.empty();
  compiled_->atoms_usable = usable && (atoms.empty() || compiled_->atoms->Compile());
}

RuleSet::~RuleSet() = default;
RuleSet::RuleSet(RuleSet&&) noexcept = default;
RuleSet& RuleSet::operator=(RuleSet&&) noexcept = default;

size_t RuleSet::size() const { return compiled_->replacements.size(); }

std::optional<size_t> RuleSet::FirstMatch(std::string_view text) const {
  if (compiled_->replacements.empty()) {
    return std::nullopt;
  }
  int found = -1;
  std::vector<int> hits;
  RE2::Set::ErrorInfo info{};
  // The filter's atoms are lower case; it expects them looked for in lowered text.
  if (!compiled_->atoms_usable) {
    found = compiled_->rules.SlowFirstMatch(text);
  } else if (!compiled_->has_atoms || compiled_->atoms->Match(ascii::Lower(text), &hits, &info) ||
             info.kind == RE2::Set::kNoError) {
    found = compiled_->rules.FirstMatch(text, hits);
  } else {
    found = compiled_->rules.SlowFirstMatch(text);  // the atom pass ran out of memory
  }
  return found < 0 ? std::nullopt : std::optional<size_t>(found);
}

std::optional<std::vector<std::string>> RuleSet::Apply(std::string_view text) const {
  std::optional<size_t> index = FirstMatch(text);
  if (!index) {
    return std::nullopt;
  }
  const RE2& rule = compiled_->rules.GetRE2(static_cast<int>(*index));
  int count = std::min(rule.NumberOfCapturingGroups(), kMaxGroup) + 1;
  re2::StringPiece groups[kMaxGroup + 1];
  if (!rule.Match(text, 0, text.size(), RE2::UNANCHORED, groups, count)) {
    return std::nullopt;  // cannot happen: the set and the rule agree
  }
  const std::vector<Slot>& slots = Layout(section_).slots;
  std::vector<std::string> values;
  values.reserve(slots.size());
  for (size_t s = 0; s < slots.size(); ++s) {
    const std::optional<std::string>& replacement = compiled_->replacements[*index][s];
    std::string value;
    if (replacement) {
      value = Substitute(*replacement, groups, count);
    } else if (slots[s].default_group > 0 && slots[s].default_group < count &&
               groups[slots[s].default_group].data() != nullptr) {
      const re2::StringPiece& g = groups[slots[s].default_group];
      value.assign(g.data(), g.size());
    }
    values.emplace_back(ascii::Trim(value));
  }
  return values;
}

}  // namespace useragent
