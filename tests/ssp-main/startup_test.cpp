// Start-up of the real binary: command-line check, log files, start line, listener failure.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>
#include <regex>

#include "platform/settings/settings.h"
#include "tests/support/redis_server.h"
#include "tests/support/service_process.h"

namespace {

// Regex for the "YYYY/MM/DD HH:MM:SS " prefix, trailing blank included, so a pattern can go
// straight on with the message text.
const std::string kDateTime = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// Built from the settings at call time, so the expected line follows whatever public_base_url the
// settings hold.
std::string StartLine() { return "Server started at " + settings::Get().public_base_url; }

// A case with no message must reach listening. Any other case must exit with status 2 and print
// exactly its message followed by the usage line. Per the table, parsing stops at the first plain
// word, a lone "-" or "--", so a later "-x" is not a flag. "--verbose=1" is reported as
// "-verbose": one dash, without "=1".
TEST(Startup, CommandLineTable) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> message;  // nullopt: start-up goes on
  };
  const std::string usage = "Usage of " + std::string(SSP_SERVER_BINARY) + ":\n";
  for (const Case& c : {
           Case{{}, std::nullopt},
           Case{{"word"}, std::nullopt},
           Case{{"word", "-x"}, std::nullopt},
           Case{{"-v"}, "flag provided but not defined: -v\n"},
           Case{{"--verbose=1"}, "flag provided but not defined: -verbose\n"},
           Case{{"-h"}, ""},
           Case{{"--help"}, ""},
           Case{{"---x"}, "bad flag syntax: ---x\n"},
           Case{{"--", "-x"}, std::nullopt},
           Case{{"-"}, std::nullopt},
           Case{{"-=x"}, "bad flag syntax: -=x\n"},
       }) {
    // Bracketing each argument keeps an empty list, "-" and "--" visible in the trace, e.g. {"--",
    // "-x"} gives "[--][-x]".
    std::string joined;
    for (const std::string& arg : c.args) {
      joined += "[" + arg + "]";
    }
    SCOPED_TRACE(joined);
    testsupport::ServiceOptions options;
    options.args = c.args;
    testsupport::ServiceProcess service(options);
    if (!c.message) {
      EXPECT_TRUE(service.listening()) << service.Stderr();
      continue;
    }
    // "-h" and "--help" carry an empty message, so their standard error is the usage line alone.
    EXPECT_EQ(service.WaitForExit(), 2);
    EXPECT_EQ(service.Stderr(), *c.message + usage);
    // A rejected command line leaves no log file behind, so the check must come before either log
    // file is opened.
    EXPECT_FALSE(std::filesystem::exists(service.workspace() + "/log/sspdefault.log"));
    EXPECT_FALSE(std::filesystem::exists(service.workspace() + "/log/dspdefault.log"));
  }
}

TEST(Startup, StartLineInServiceLogAndOnStandardError) {
  testsupport::ServiceProcess service;
  ASSERT_TRUE(service.listening()) << service.Stderr();
  // The service log puts a "startup.cpp:<line>: " source prefix before the start line; standard
  // error has only the time stamp.
  EXPECT_TRUE(std::regex_search(
      service.ServiceLog(),
      std::regex("(^|\n)" + kDateTime + "startup\\.cpp:\\d+: " + StartLine() + "\n")))
      << service.ServiceLog();
  EXPECT_TRUE(
      std::regex_search(service.Stderr(), std::regex("(^|\n)" + kDateTime + StartLine() + "\n")))
      << service.Stderr();
  EXPECT_TRUE(std::filesystem::exists(service.workspace() + "/log/dspdefault.log"));
}

TEST(Startup, ExistingLogLinesStay) {
  testsupport::ServiceOptions options;
  options.wait_until_listening = true;
  testsupport::ServiceProcess first(options);
  ASSERT_TRUE(first.listening());
  std::string before = first.ServiceLog();
  // The first process is gone before the second one opens the same log file.
  first.Kill();
  // A second start on the same workspace appends.
  testsupport::ServiceOptions again;
  // The second run gets the first run's workspace through the variable that names it, so both
  // share one log directory.
  again.env[settings::Get().workspace_env_name] = first.workspace();
  testsupport::ServiceProcess second(again);
  ASSERT_TRUE(second.listening());
  std::string after = testsupport::ReadFileText(first.workspace() + "/log/sspdefault.log");
  // rfind(before, 0) == 0 holds only when the old text is the new file's prefix: nothing was
  // truncated, and new lines were added after it.
  EXPECT_EQ(after.rfind(before, 0), 0u);
  EXPECT_GT(after.size(), before.size());
}

TEST(Startup, MissingLogDirectoryStopsWithStatus2) {
  testsupport::ServiceOptions options;
  // Without the log directory the open fails, the error text is written to standard error, and the
  // status is 2.
  options.make_log_dir = false;
  testsupport::ServiceProcess service(options);
  EXPECT_EQ(service.WaitForExit(), 2);
  EXPECT_EQ(service.Stderr(),
            "open " + service.workspace() + "/log/sspdefault.log: no such file or directory\n");
}

TEST(Startup, HomeFallbackFolderWhenWorkspaceUnset) {
  // The pid suffix keeps concurrent runs from sharing a home directory.
  auto home = std::filesystem::temp_directory_path() / ("ssp-home-" + std::to_string(::getpid()));
  // The log directory is made beforehand: without it start-up stops with status 2.
  std::filesystem::create_directories(home / settings::Get().home_fallback_folder / "log");
  testsupport::ServiceOptions options;
  // nullopt removes the workspace variable from the child's environment, so HOME is the only
  // source of the folder.
  options.env[settings::Get().workspace_env_name] = std::nullopt;
  options.env["HOME"] = home.string();
  testsupport::ServiceProcess service(options);
  EXPECT_TRUE(service.listening()) << service.Stderr();
  EXPECT_TRUE(std::filesystem::exists(home / settings::Get().home_fallback_folder / "log" /
                                      "sspdefault.log"));
  // The process is killed before its log directory is removed.
  service.Kill();
  std::filesystem::remove_all(home);
}

TEST(Startup, TakenPortWritesStartLineThenExits2) {
  int port = testsupport::FreePort();
  // The loopback port is held in listening state for the whole run, so the service's own bind
  // fails. The socket is closed only after the exit.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  testsupport::ServiceOptions options;
  options.port = port;
  // The service never listens, so start-up must not wait for it.
  options.wait_until_listening = false;
  testsupport::ServiceProcess service(options);
  EXPECT_EQ(service.WaitForExit(), 2);
  ::close(holder);
  EXPECT_NE(service.ServiceLog().find(StartLine()), std::string::npos);
  std::string address = "127.0.0.1:" + std::to_string(port);
  // regex_match covers all of standard error: the start line comes first, then the bind error, and
  // nothing else.
  EXPECT_TRUE(std::regex_match(
      service.Stderr(), std::regex("^" + kDateTime + StartLine() + "\nlisten tcp " + address +
                                   ": bind: address already in use\n$")))
      << service.Stderr();
}

}  // namespace
