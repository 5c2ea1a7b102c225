#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace useragent {

// Why a rule's pattern cannot run on RE2.
struct Untranslatable {
  std::string reason;
};

// The rule files are written for backtracking engines (PCRE, Python, JavaScript). RE2 lacks a
// few of their constructs; those with an exact RE2 spelling are rewritten:
//   (?<name>...)  ->  (?P<name>...)
//   \Z            ->  \z     (a User-Agent holds no line end for \Z to skip)
// Lookaround, backreferences, atomic groups and possessive quantifiers change what matches and
// have no RE2 form: such a pattern gives Untranslatable. Anything else is left to RE2 to judge.
std::variant<std::string, Untranslatable> TranslatePattern(std::string_view pattern);

}  // namespace useragent
