/*
 * Tests the logger's outputs and the log files they open. Stderr puts a date and time before each
 * line, Stdout adds nothing, and Log also adds the calling file and line. LogAndStderr writes one
 * line to both Log and Stderr. Once the workspace variable is set, logger::Init and zulogger::Init
 * open sspdefault.log and dspdefault.log under the workspace's log directory.
 */
#include "ssp/logger/logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/settings/settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/service_process.h"
#include "zulogger/zulogger.h"

namespace {

// Matches the "YYYY/MM/DD HH:MM:SS " prefix, trailing space included.
const char* kDateTime = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

TEST(Logger, StandardErrorLogHasDateAndTimeOnly) {
  testsupport::LogCapture capture(logger::Stderr);
  logger::Stderr.Println("Server started at", "http://localhost:8595");
  EXPECT_TRUE(std::regex_match(
      capture.Text(),
      std::regex(std::string("^") + kDateTime + "Server started at http://localhost:8595\n$")))
      << capture.Text();
}

TEST(Logger, StandardOutputHasNoPrefix) {
  testsupport::LogCapture capture(logger::Stdout);
  logger::Stdout.Println("Req", "{}");
  // Arguments are joined by single spaces, and a call with no arguments writes just a newline.
  logger::Stdout.Println();
  EXPECT_EQ(capture.Text(), "Req {}\n\n");
}

TEST(Logger, LogAndStderrWritesOneLineToEachWithTheCallersLocationInTheServiceLog) {
  testsupport::LogCapture log(logger::Log);
  testsupport::LogCapture err(logger::Stderr);
  // The expected line is the call's own line, so the location logged is the caller's and not the
  // logger's.
  const int line = __LINE__ + 1;
  logger::LogAndStderr("Stopped");
  EXPECT_TRUE(std::regex_match(
      log.Text(), std::regex(std::string("^") + kDateTime +
                             "logger_test\\.cpp:" + std::to_string(line) + ": Stopped\n$")))
      << log.Text();
  EXPECT_TRUE(std::regex_match(err.Text(), std::regex(std::string("^") + kDateTime + "Stopped\n$")))
      << err.Text();
}

// Points the workspace variable at a temp directory named with the process id, and creates its log
// directory first. A nullopt from each Init means success.
TEST(Logger, BothLogsOpenTheirOwnFilesUnderTheWorkspace) {
  auto dir = std::filesystem::temp_directory_path() / ("ssp-logger-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "log");
  ::setenv(settings::Get().workspace_env_name.c_str(), dir.c_str(), 1);
  ASSERT_EQ(logger::Init({"prog"}), std::nullopt);
  ASSERT_EQ(zulogger::Init({"prog"}), std::nullopt);
  logger::Log.Println("service line");
  zulogger::Log.Println("Error 1045:", "denied");
  std::string service = testsupport::ReadFileText((dir / "log" / "sspdefault.log").string());
  std::string db = testsupport::ReadFileText((dir / "log" / "dspdefault.log").string());
  std::string prefix = R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} logger_test\.cpp:\d+: )";
  EXPECT_TRUE(std::regex_match(service, std::regex(prefix + "service line\n$"))) << service;
  EXPECT_TRUE(std::regex_match(db, std::regex(prefix + "Error 1045: denied\n$"))) << db;
  ::unsetenv(settings::Get().workspace_env_name.c_str());
  std::filesystem::remove_all(dir);
}

}  // namespace
