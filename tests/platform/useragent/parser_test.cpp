/*
 * Tests the User-Agent parser three ways. It runs real User-Agents through the shipped uap-core
 * rules, and small rule files written here through the parser to pin down rule order and
 * replacements. It also checks TranslatePattern, which rewrites a rule pattern into one RE2 can
 * run or reports it as untranslatable. Parser::FromText and FromFile return a parser, an error
 * text and a list of skipped rules. LoadReportingProblems returns a parser even when the file
 * cannot be read and writes the reason to stderr. Parse fills browser, os and device, each with
 * family "Other" when nothing matches.
 */
#include "platform/useragent/parser.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/settings/settings.h"
#include "platform/useragent/pattern.h"

namespace {

using useragent::Parser;

// The shipped uap-core rules, loaded once for the tests here.
const Parser& Shipped() {
  // The function-local static loads the rule file named in the settings once and shares it with
  // every test that uses Shipped().
  static const auto parser = useragent::LoadReportingProblems(settings::Get().useragent_regexes);
  return *parser;
}

// Expected browser family and major version, os family, device family and IsMobile result for one
// User-Agent.
struct RealCase {
  const char* ua;
  const char* browser;
  const char* major;
  const char* os;
  const char* device;
  bool mobile;
};

// Real User-Agents as the exchange sees them, with what the shipped uap-core rules make of them.
const RealCase kRealCases[] = {
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Safari/537.36",
     "Chrome", "120", "Windows", "Other", false},
    {"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/17.1 Safari/605.1.15",
     "Safari", "17", "Mac OS X", "Mac", false},
    {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox",
     "121", "Windows", "Other", false},
    {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
     "Gecko) Version/17.1.2 Mobile/15E148 Safari/604.1",
     "Mobile Safari", "17", "iOS", "iPhone", true},
    {"Mozilla/5.0 (iPad; CPU OS 16_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
     "Version/16.6 Mobile/15E148 Safari/604.1",
     "Mobile Safari", "16", "iOS", "iPad", true},
    {"Mozilla/5.0 (Linux; Android 13; SM-S918B) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/119.0.6045.163 Mobile Safari/537.36",
     "Chrome Mobile", "119", "Android", "Samsung SM-S918B", true},
    {"Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/120.0.0.0 Mobile Safari/537.36",
     "Chrome Mobile", "120", "Android", "K", true},
    {"Opera/9.80 (J2ME/MIDP; Opera Mini/9.80 (S60; SymbOS; Opera Mobi/23.348; U; en) "
     "Presto/2.5.25 Version/10.54",
     "Opera Mini", "9", "Symbian OS", "Generic Smartphone", true},
    {"Mozilla/5.0 (SMART-TV; Linux; Tizen 6.0) AppleWebKit/537.36 (KHTML, like Gecko) "
     "SamsungBrowser/4.0 Chrome/76.0.3809.146 TV Safari/537.36",
     "Samsung Internet", "4", "Tizen", "Samsung SMART-TV", false},
    {"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", "Googlebot", "2",
     "Other", "Spider", false},
    // A crawler that claims a phone is still a crawler.
    {"Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like "
     "Gecko) Chrome/119.0.6045.199 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
     "+http://www.google.com/bot.html)",
     "Googlebot", "2", "Android", "Spider", false},
    {"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", "bingbot", "2",
     "Other", "Spider", false},
    {"curl/8.4.0", "curl", "8", "Other", "Other", false},
    {"", "Other", "", "Other", "Other", false},
};

TEST(UserAgentParser, RealUserAgents) {
  const Parser& parser = Shipped();
  // In the table IsMobile is false for a "Spider" device even with an Android os, and false for
  // the TV. So the result is not decided by the os family alone.
  for (const RealCase& c : kRealCases) {
    useragent::Client got = parser.Parse(c.ua);
    EXPECT_EQ(got.browser.family, c.browser) << c.ua;
    EXPECT_EQ(got.browser.major, c.major) << c.ua;
    EXPECT_EQ(got.os.family, c.os) << c.ua;
    EXPECT_EQ(got.device.family, c.device) << c.ua;
    EXPECT_EQ(useragent::IsMobile(got), c.mobile) << c.ua;
  }
}

// The os part reads the underscore-separated "17_1_2" into major 17 and patch 2. The browser takes
// minor 1 and patch 2 from "Version/17.1.2".
TEST(UserAgentParser, FullVersionsAndDeviceParts) {
  useragent::Client got = Shipped().Parse(
      "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, "
      "like Gecko) Version/17.1.2 Mobile/15E148 Safari/604.1");
  EXPECT_EQ(got.browser.minor, "1");
  EXPECT_EQ(got.browser.patch, "2");
  EXPECT_EQ(got.os.major, "17");
  EXPECT_EQ(got.os.patch, "2");
  EXPECT_EQ(got.device.brand, "Apple");
  EXPECT_EQ(got.device.model, "iPhone");
}

TEST(UserAgentParser, TextThatIsNotUtf8StillParses) {
  // The bytes 0xFF and 0xFE cannot occur in UTF-8, yet the rest of the text must still match the
  // Chrome Mobile rule.
  std::string ua = "Mozilla/5.0 (Linux; Android 13; SM-S918B\xff\xfe) Chrome/119.0.1.2 Mobile";
  useragent::Client got = Shipped().Parse(ua);
  EXPECT_EQ(got.browser.family, "Chrome Mobile");
  EXPECT_TRUE(useragent::IsMobile(got));
}

// A rule file that cannot be read leaves a parser without rules, and one line saying why.
TEST(UserAgentParser, AFileThatCannotBeLoadedGivesAParserWithoutRulesAndSaysSo) {
  // Stderr is captured so the test can check that exactly one line is written.
  testing::internal::CaptureStderr();
  const auto parser = useragent::LoadReportingProblems("/nonexistent/regexes.yaml");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(parser, nullptr);
  EXPECT_EQ(parser->RuleCount(useragent::Section::kUserAgent), 0u);
  EXPECT_EQ(parser->Parse(kRealCases[0].ua).browser.family, "Other");
  // rfind with position 0 only looks at the start, so this is a starts-with test.
  EXPECT_EQ(err.rfind("useragent: no rules loaded: ", 0), 0u) << err;
  // The first newline being the last character means the output is exactly one line.
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

// Rule semantics on a small file of its own: first match wins, $N substitution, default groups,
// trimming, case-insensitive rules.
constexpr const char* kRules = R"(
user_agent_parsers:
  - regex: '(Namoroka|Minefield)/(\d+)\.(\d+)\.(\d+(?:pre)?)'
    family_replacement: 'Firefox ($1)'
  - regex: '(Tool)/(\d+)(?:\.(\d+))?'
  - regex: 'Fixed/(\d+)'
    family_replacement: 'Fixed Family'
    v1_replacement: '$1'
    v2_replacement: 'x'
os_parsers:
  - regex: 'Win(95|98)'
    os_replacement: 'Windows $1'
device_parsers:
  - regex: '; *(PEDI)_(PLUS)_(W) Build'
    device_replacement: 'Odys $1 $2 $3'
    brand_replacement: 'Odys'
    model_replacement: '$1 $2 $3'
  - regex: 'phone-(\w+)'
    regex_flag: 'i'
    device_replacement: ' Generic $1 $9 '
    brand_replacement: 'Generic'
)";

TEST(UserAgentRules, ReplacementsAndGroups) {
  // The family replacement fills $1 with "Minefield". With no version replacements, groups 2 to 4
  // give major "4", minor "0" and patch "1pre".
  auto loaded = Parser::FromText(kRules);
  ASSERT_TRUE(loaded.parser) << loaded.error;
  const Parser& p = *loaded.parser;

  useragent::Browser b = p.Parse("Mozilla/5.0 (Windows; rv:2.0b3pre) Minefield/4.0.1pre").browser;
  EXPECT_EQ(b.family, "Firefox (Minefield)");
  EXPECT_EQ(b.major, "4");
  EXPECT_EQ(b.minor, "0");
  EXPECT_EQ(b.patch, "1pre");

  // Without a family replacement, group 1 is the family. The optional minor group took no part, so
  // minor is "".
  b = p.Parse("Tool/7").browser;  // a group that took no part leaves its value empty
  EXPECT_EQ(b.family, "Tool");
  EXPECT_EQ(b.major, "7");
  EXPECT_EQ(b.minor, "");

  // v1_replacement takes group 1, "12", while v2_replacement is a literal with no $N, so minor is
  // "x".
  b = p.Parse("Fixed/12").browser;
  EXPECT_EQ(b.family, "Fixed Family");
  EXPECT_EQ(b.major, "12");
  EXPECT_EQ(b.minor, "x");

  // os_replacement fills $1 with "98", giving "Windows 98".
  EXPECT_EQ(p.Parse("Win98").os.family, "Windows 98");

  // Each replacement fills $1 to $3 from "PEDI", "PLUS" and "W", so family and model differ only
  // by the leading "Odys".
  useragent::Device d = p.Parse("(Linux; U; Android 4.2.2; PEDI_PLUS_W Build/JDQ39)").device;
  EXPECT_EQ(d.family, "Odys PEDI PLUS W");
  EXPECT_EQ(d.brand, "Odys");
  EXPECT_EQ(d.model, "PEDI PLUS W");

  // The i flag lets "phone-" match "PHONE-". $9 names a group the rule lacks and becomes empty, so
  // " Generic Zed  " is trimmed to "Generic Zed". With no model_replacement, the model comes from
  // group 1.
  d = p.Parse("PHONE-Zed").device;  // case-insensitive; a missing group and blanks are trimmed
  EXPECT_EQ(d.family, "Generic Zed");
  EXPECT_EQ(d.brand, "Generic");
  EXPECT_EQ(d.model, "Zed");

  // With no match every family is "Other" and the brand stays empty.
  useragent::Client none = p.Parse("nothing here");
  EXPECT_EQ(none.browser.family, "Other");
  EXPECT_EQ(none.os.family, "Other");
  EXPECT_EQ(none.device.family, "Other");
  EXPECT_EQ(none.device.brand, "");
}

TEST(UserAgentRules, RulesRe2CannotRunAreSkippedAndCounted) {
  // Three of these five rules cannot run: rule 0 has a negative lookahead, rule 1 a backreference,
  // and rule 4 unbalanced parentheses. Each skipped entry keeps the rule's index in its section
  // and a reason. The named group and \Z of rule 2 are translated instead, so two rules remain.
  auto loaded = Parser::FromText(R"(
user_agent_parsers:
  - regex: 'Bad(?!Bot)/(\d+)'
    family_replacement: 'Lookahead'
  - regex: '(\w+)/(\d+) \2'
  - regex: 'Named/(?<v>\d+)\Z'
    family_replacement: 'Named'
    v1_replacement: '$1'
  - regex: '(Good)/(\d+)'
  - regex: 'Unbalanced(('
)");
  ASSERT_TRUE(loaded.parser) << loaded.error;
  ASSERT_EQ(loaded.skipped.size(), 3u);
  EXPECT_EQ(loaded.skipped[0].index, 0u);
  EXPECT_EQ(loaded.skipped[0].reason, "negative lookahead");
  EXPECT_EQ(loaded.skipped[1].reason, "backreference");
  EXPECT_EQ(loaded.skipped[2].index, 4u);
  EXPECT_EQ(loaded.parser->RuleCount(useragent::Section::kUserAgent), 2u);
  // The skipped lookahead rule would have matched "Bad/1" first. Getting "Good" shows it was
  // really dropped and not run some other way.
  EXPECT_EQ(loaded.parser->Parse("Bad/1 Good/2").browser.family, "Good");
  useragent::Browser named = loaded.parser->Parse("Named/3").browser;
  EXPECT_EQ(named.family, "Named");
  EXPECT_EQ(named.major, "3");
}

TEST(UserAgentRules, RulesWithoutLiteralPiecesStillMatchInOrder) {
  // Neither rule holds any literal text, yet both must still be tried in file order. "42" matches
  // the first rule. "word and more" fails the "$" of the first and takes "word" from the second.
  // "--" matches neither.
  auto loaded = Parser::FromText(R"(
user_agent_parsers:
  - regex: '^(\d+)$'
  - regex: '^(\w+)'
)");
  ASSERT_TRUE(loaded.parser) << loaded.error;
  EXPECT_EQ(loaded.parser->Parse("42").browser.family, "42");
  EXPECT_EQ(loaded.parser->Parse("word and more").browser.family, "word");
  EXPECT_EQ(loaded.parser->Parse("--").browser.family, "Other");
}

TEST(UserAgentRules, BrokenFilesGiveAnError) {
  const char* broken[] = {
      "user_agent_parsers: [",                         // not YAML
      "- just a list",                                 // not a mapping
      "user_agent_parsers: 12",                        // a list that is not a list
      "device_parsers:\n  - device_replacement: 'x'",  // a rule without regex
      "os_parsers:\n  - regex: ['a']",                 // a regex that is not text
  };
  // Each broken text gives no parser and a non-empty error, not a partial parser.
  for (const char* text : broken) {
    auto loaded = Parser::FromText(text);
    EXPECT_FALSE(loaded.parser) << text;
    EXPECT_FALSE(loaded.error.empty()) << text;
  }
  auto missing = Parser::FromFile("/nonexistent/regexes.yaml");
  EXPECT_FALSE(missing.parser);
  // A file that cannot be opened gives exactly "cannot open " followed by the path.
  EXPECT_EQ(missing.error, "cannot open /nonexistent/regexes.yaml");
}

TEST(UserAgentRules, ParserWithoutRulesCallsEverythingOther) {
  // A default-built Parser has no rules, so even an iPhone User-Agent is "Other" and not mobile.
  Parser empty;
  useragent::Client got = empty.Parse("Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X)");
  EXPECT_EQ(got.browser.family, "Other");
  EXPECT_FALSE(useragent::IsMobile(got));
}

TEST(UserAgentPattern, Translations) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: untranslatable
  };
  // A named group becomes "(?P<name>" and \Z becomes \z. Nothing is rewritten inside a character
  // class or after an escaped parenthesis. Lookarounds, backreferences, atomic groups and
  // possessive quantifiers are untranslatable.
  const Case cases[] = {
      {R"((?<name>\d+))", R"((?P<name>\d+))"},
      {R"(end\Z)", R"(end\z)"},
      {R"([\Z(?<x>])", R"([\Z(?<x>])"},  // inside a class nothing is rewritten
      {R"(\(?<x>)", R"(\(?<x>)"},        // an escaped parenthesis opens no group
      {R"(a{2}b+?c*)", R"(a{2}b+?c*)"},
      {R"(\\1)", R"(\\1)"},  // an escaped backslash, then a digit
      {R"(x(?=y))", nullptr},
      {R"(x(?<!y))", nullptr},
      {R"((a)\1)", nullptr},
      {R"((?>ab))", nullptr},
      {R"(a++)", nullptr},
      {R"(a{2}+)", nullptr},
  };
  for (const Case& c : cases) {
    auto got = useragent::TranslatePattern(c.in);
    // A null expected output means TranslatePattern must return the Untranslatable alternative
    // instead of a string.
    if (c.out == nullptr) {
      EXPECT_TRUE(std::holds_alternative<useragent::Untranslatable>(got)) << c.in;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.in;
      EXPECT_EQ(std::get<std::string>(got), c.out) << c.in;
    }
  }
}

}  // namespace
