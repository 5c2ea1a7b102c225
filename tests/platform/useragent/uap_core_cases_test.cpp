// The parser against uap-core's own test cases, shipped beside its rule file.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/useragent/parser.h"

namespace {

std::filesystem::path CasesDir() {
  // The case files sit in a "tests" folder beside the rule file, so their location follows the
  // configured rule path.
  return std::filesystem::path(settings::Get().useragent_regexes).parent_path() / "tests";
}

const useragent::Parser& Loaded() {
  static auto loaded = useragent::Parser::FromFile(settings::Get().useragent_regexes);
  // This is loaded once for all the case tests. RuleFileLoadsWholly asserts that this same file
  // loads.
  return *loaded.parser;
}

std::string Expected(const YAML::Node& item, const char* key) {
  YAML::Node v = item[key];
  // A key that is missing or null in a case counts as an empty expected value, to match the empty
  // strings Parse leaves for parts it does not find.
  return v && !v.IsNull() ? v.Scalar() : std::string();
}

// Counts passing cases and keeps the first ten failures, so a bad run prints a short sample and
// not thousands of lines.
struct Tally {
  size_t passed = 0;
  size_t total = 0;
  std::vector<std::string> first_failures;

  void Add(bool ok, const std::string& what) {
    ++total;
    passed += ok ? 1 : 0;
    if (!ok && first_failures.size() < 10) {
      first_failures.push_back(what);
    }
  }
  // Gives a percentage: 990 passed of 1000 gives 99.00. With no cases it gives 0, so an empty file
  // fails the rate check instead of dividing by zero.
  double Rate() const { return total == 0 ? 0 : 100.0 * passed / total; }
  void Report(const char* name) const {
    std::printf("%s: %zu of %zu cases pass (%.2f%%)\n", name, passed, total, Rate());
    for (const std::string& f : first_failures) {
      std::printf("  fails: %s\n", f.c_str());
    }
  }
};

YAML::Node Cases(const char* file) {
  return YAML::LoadFile((CasesDir() / file).string())["test_cases"];
}

TEST(UapCoreCases, RuleFileLoadsWholly) {
  auto loaded = useragent::Parser::FromFile(settings::Get().useragent_regexes);
  ASSERT_TRUE(loaded.parser) << loaded.error;
  EXPECT_TRUE(loaded.skipped.empty()) << loaded.skipped.size() << " rules skipped";
  // Needing every rule to translate, plus these minimum counts per section, catches a truncated or
  // badly parsed rule file.
  EXPECT_GT(loaded.parser->RuleCount(useragent::Section::kUserAgent), 300u);
  EXPECT_GT(loaded.parser->RuleCount(useragent::Section::kOs), 150u);
  EXPECT_GT(loaded.parser->RuleCount(useragent::Section::kDevice), 600u);
}

TEST(UapCoreCases, BrowserFamilyAndVersion) {
  Tally tally;
  for (const YAML::Node& item : Cases("test_ua.yaml")) {
    std::string ua = item["user_agent_string"].Scalar();
    useragent::Browser got = Loaded().Parse(ua).browser;
    bool ok = got.family == Expected(item, "family") && got.major == Expected(item, "major") &&
              got.minor == Expected(item, "minor") && got.patch == Expected(item, "patch");
    tally.Add(ok, ua + " -> " + got.family + " " + got.major + "." + got.minor + "." + got.patch);
  }
  tally.Report("test_ua.yaml");
  // The case count is asserted first, so a nearly empty case file cannot pass on its rate alone.
  // The 99% bar allows a few misses, which Report lists.
  ASSERT_GT(tally.total, 1000u);
  EXPECT_GE(tally.Rate(), 99.0);
}

TEST(UapCoreCases, DeviceFamilyBrandModel) {
  Tally tally;
  for (const YAML::Node& item : Cases("test_device.yaml")) {
    std::string ua = item["user_agent_string"].Scalar();
    useragent::Device got = Loaded().Parse(ua).device;
    bool ok = got.family == Expected(item, "family") && got.brand == Expected(item, "brand") &&
              got.model == Expected(item, "model");
    tally.Add(ok, ua + " -> " + got.family + " | " + got.brand + " | " + got.model);
  }
  tally.Report("test_device.yaml");
  ASSERT_GT(tally.total, 10000u);
  EXPECT_GE(tally.Rate(), 99.0);
}

TEST(UapCoreCases, OperatingSystem) {
  Tally tally;
  for (const YAML::Node& item : Cases("test_os.yaml")) {
    std::string ua = item["user_agent_string"].Scalar();
    useragent::Os got = Loaded().Parse(ua).os;
    bool ok = got.family == Expected(item, "family") && got.major == Expected(item, "major") &&
              got.minor == Expected(item, "minor") && got.patch == Expected(item, "patch") &&
              got.patch_minor == Expected(item, "patch_minor");
    // Only the family, major and minor go into the failure text, while all five os parts are
    // compared.
    tally.Add(ok, ua + " -> " + got.family + " " + got.major + "." + got.minor);
  }
  tally.Report("test_os.yaml");
  ASSERT_GT(tally.total, 400u);
  EXPECT_GE(tally.Rate(), 99.0);
}

}  // namespace
