/*
 * Tests settings::Load, which builds Settings from the shipped defaults and overrides them from an
 * environment lookup. A value that does not parse goes into problems and the default stays. An
 * integer outside its range goes into out_of_range and the default also stays. Fields() lists each
 * setting's name, variable and optional integer range, and Describe prints name=value lines with
 * secrets masked. The tests use both to check every ranged setting the same way, and to check that
 * the README documents each variable.
 */
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>
#include <regex>

#include "tests/support/service_process.h"

namespace {

settings::LoadResult LoadFrom(const std::map<std::string, std::string>& env) {
  // A missing key gives nullptr, as getenv does for an unset variable. The returned pointer points
  // into env, which outlives the Load call.
  return settings::Load([&](const char* name) -> const char* {
    auto found = env.find(name);
    return found == env.end() ? nullptr : found->second.c_str();
  });
}

TEST(Settings, ShippedValues) {
  settings::Settings values = LoadFrom({}).values;
  EXPECT_EQ(values.listen_address, ":8595");
  // The base URL is built from public_host and the default port, so it follows whatever host the
  // defaults hold.
  EXPECT_EQ(values.public_base_url, "http://" + values.public_host + ":8595");
  EXPECT_EQ(values.vast_lifetime_seconds, 60);
  EXPECT_EQ(values.redis_address, "localhost:6379");
  EXPECT_EQ(values.redis_db, 0);
  EXPECT_EQ(values.redis_password, "");
  EXPECT_EQ(values.redis_max_conn_age_ns, 0);
  EXPECT_EQ(values.redis_pool_size_per_cpu, 10);
  EXPECT_EQ(values.redis_pool_wait_ms, 4000);
  EXPECT_EQ(values.redis_dial_timeout_ms, 5000);
  EXPECT_EQ(values.redis_rw_timeout_ms, 3000);
  EXPECT_EQ(values.mongo_address, "localhost");
  EXPECT_EQ(values.mongo_database, "go_tolvex");
  EXPECT_EQ(values.mongo_user, "go_tolvex");
  // For the shipped secrets only their lengths are checked.
  EXPECT_EQ(values.mongo_password.size(), 11u);
  EXPECT_EQ(values.mongo_timeout_seconds, 30);
  EXPECT_EQ(values.mysql_address, "localhost:3306");
  EXPECT_EQ(values.mysql_user, "go_tolvex");
  EXPECT_EQ(values.mysql_schema, "go_tolvex");
  EXPECT_EQ(values.mysql_password.size(), 16u);
  EXPECT_EQ(values.price_key.size(), 13u);
  EXPECT_TRUE(std::regex_match(values.verification_text, std::regex("[a-z]+-[0-9a-f]{32}")))
      << values.verification_text;
  EXPECT_FALSE(values.workspace_env_name.empty());
  EXPECT_FALSE(values.home_fallback_folder.empty());
  EXPECT_FALSE(values.label_word.empty());
}

TEST(Settings, EnvironmentOverridesDefaults) {
  // An empty SSP_MYSQL_PASSWORD overrides the default instead of counting as unset, and none of
  // these values is reported as a problem.
  settings::LoadResult loaded = LoadFrom({{"SSP_REDIS_ADDRESS", "127.0.0.1:16379"},
                                          {"SSP_REDIS_DB", "3"},
                                          {"SSP_PUBLIC_HOST", "ads.example"},
                                          {"SSP_MYSQL_PASSWORD", ""}});
  EXPECT_TRUE(loaded.problems.empty());
  EXPECT_EQ(loaded.values.redis_address, "127.0.0.1:16379");
  EXPECT_EQ(loaded.values.redis_db, 3);
  EXPECT_EQ(loaded.values.public_base_url, "http://ads.example:8595");
  EXPECT_EQ(loaded.values.mysql_password, "");
}

TEST(Settings, PublicBaseUrlCanBeSetWhole) {
  settings::Settings values =
      LoadFrom({{"SSP_PUBLIC_BASE_URL", "http://127.0.0.1:4000"}, {"SSP_PUBLIC_HOST", "x"}}).values;
  // A whole SSP_PUBLIC_BASE_URL wins over SSP_PUBLIC_HOST; the host is then not used to build the
  // URL.
  EXPECT_EQ(values.public_base_url, "http://127.0.0.1:4000");
}

TEST(Settings, IntegerThatDoesNotParseKeepsDefaultAndIsReported) {
  // Parsing is strict: empty text, trailing junk, a lone "-", a leading "+" or blank all fail. So
  // do digits past 64 bits followed by junk. Each gives redis_db its default 0 and exactly one
  // problem naming the variable.
  for (const char* bad : {"", "12x", "x", "-", "+5", " 5", "99999999999999999999x"}) {
    settings::LoadResult loaded = LoadFrom({{"SSP_REDIS_DB", bad}});
    EXPECT_EQ(loaded.values.redis_db, 0) << bad;
    ASSERT_EQ(loaded.problems.size(), 1u) << bad;
    EXPECT_NE(loaded.problems[0].find("SSP_REDIS_DB"), std::string::npos);
  }
}

// Generated from the table: each integer setting just outside its range, or past 64 bits, is
// refused, naming the setting and its range, and its ends are taken.
TEST(Settings, EveryIntegerOutsideItsRangeIsRefusedNamingItsRange) {
  // The defaults' Describe text is the reference: a refused value must leave every line of it
  // unchanged.
  const std::string shipped_text = settings::Describe(LoadFrom({}).values);
  int checked = 0;
  for (const settings::Field& field : settings::Fields()) {
    // Only fields with a range are integers; the others are skipped.
    if (!field.least) {
      continue;
    }
    SCOPED_TRACE(field.env_name);
    ++checked;
    const std::string range = std::to_string(*field.least) + " to " + std::to_string(*field.most);
    // Just past each end, and integers past what 64 bits hold (one past each end of them, and
    // far past).
    std::vector<std::string> outside = {"9223372036854775808", "-9223372036854775809",
                                        "99999999999999999999", "-99999999999999999999"};
    // These guards stop least - 1 or most + 1 from overflowing when a range reaches an end of
    // int64.
    if (*field.least > INT64_MIN) outside.push_back(std::to_string(*field.least - 1));
    if (*field.most < INT64_MAX) outside.push_back(std::to_string(*field.most + 1));
    for (const std::string& value : outside) {
      settings::LoadResult loaded = LoadFrom({{field.env_name, value}});
      // Values outside the range, including ones past 64 bits, go only to out_of_range and never
      // to problems. That keeps them apart from the unparseable texts above.
      ASSERT_EQ(loaded.out_of_range.size(), 1u) << value;
      EXPECT_TRUE(loaded.problems.empty()) << value;
      EXPECT_EQ(loaded.out_of_range[0], field.env_name + ": " + value + " is outside " + range +
                                            ", the values it may take");
      EXPECT_EQ(settings::Describe(loaded.values), shipped_text) << "the default is kept";
    }
    // Both ends of the range are accepted and show up in Describe as "name=value" lines.
    for (std::int64_t value : {*field.least, *field.most}) {
      settings::LoadResult loaded = LoadFrom({{field.env_name, std::to_string(value)}});
      EXPECT_TRUE(loaded.out_of_range.empty()) << value;
      EXPECT_NE(settings::Describe(loaded.values).find(field.name + "=" + std::to_string(value) +
                                                       "\n"),
                std::string::npos)
          << value;
    }
  }
  // Needing more than 30 ranged fields keeps the loop from passing while it checks almost nothing.
  EXPECT_GT(checked, 30);
}

TEST(Settings, DescribeMasksEverySecret) {
  // The Redis password is set because its default is empty. find("") returns 0, not npos, so an
  // empty secret would make the check below fail.
  settings::Settings values = LoadFrom({{"SSP_REDIS_PASSWORD", "redis-secret"}}).values;
  std::string text = settings::Describe(values);
  for (const std::string& secret :
       {values.price_key, values.mongo_password, values.mysql_password, values.redis_password}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // Masked secrets print as "***" while ordinary values print in full.
  EXPECT_NE(text.find("mysql_password=***\n"), std::string::npos);
  EXPECT_NE(text.find("listen_address=:8595\n"), std::string::npos);
}

TEST(Settings, EveryVariableIsDocumentedInTheReadme) {
  // SSP_SOURCE_DIR names the source tree, so the README is read from there and not from the build
  // folder.
  std::string readme = testsupport::ReadFileText(std::string(SSP_SOURCE_DIR) + "/README.md");
  ASSERT_FALSE(readme.empty());
  for (const settings::Field& field : settings::Fields()) {
    // Each field needs a table row that starts "| `name` | `ENV_NAME` |", in that order.
    const auto row = readme.find("| `" + field.name + "` | `" + field.env_name + "` |");
    ASSERT_NE(row, std::string::npos) << field.env_name;
    if (field.least) {
      // The row is cut at its line end. A ranged field's row must end a cell with ", least to most
      // |".
      const std::string line = readme.substr(row, readme.find('\n', row) - row);
      EXPECT_NE(line.find(", " + std::to_string(*field.least) + " to " +
                          std::to_string(*field.most) + " |"),
                std::string::npos)
          << "the README row names the range: " << line;
    }
  }
}

}  // namespace
