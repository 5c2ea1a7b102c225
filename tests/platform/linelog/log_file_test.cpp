/*
 * Tests how linelog picks a log folder and opens log files. LogBase picks a base from a workspace
 * value, a home folder and a fallback name. LogPath adds a log folder and the file name to that
 * base. OpenLogFile checks a command line, then opens the file for appending and gives its
 * descriptor to a LineLogger. The fixture gives each test its own temporary folder with a log
 * subfolder, and points the test's workspace variable at it with a trailing slash, so expected
 * paths show a doubled slash.
 */
#include "platform/linelog/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/service_process.h"

namespace {

// A variable of the test's own, not the service's.
const linelog::LogPlace kPlace{"SSP_LOG_FILE_TEST_WORKSPACE", "fallback"};

// Each row gives a workspace value, a home value and the expected base. A non-empty workspace is
// used as written, even with a trailing slash or a colon. An empty or unset one falls back to home
// joined to the fallback name with one slash, so "/root/" and "/" give no doubled slash. With
// neither usable the base is empty.
TEST(LogBase, Table) {
  struct Case {
    const char* workspace;
    const char* home;
    const char* base;
  };
  for (Case c :
       {Case{"/srv/ws", "/root", "/srv/ws"}, Case{"/srv/ws/", "/root", "/srv/ws/"},
        Case{"a:b", "/root", "a:b"}, Case{"", "/root", "/root/fallback"},
        Case{nullptr, "/root", "/root/fallback"}, Case{nullptr, "/root/", "/root/fallback"},
        Case{nullptr, "/", "/fallback"}, Case{nullptr, nullptr, ""}, Case{"", "", ""}}) {
    // The streamed text names the failing row, printing "(unset)" for a null value, since
    // streaming a null char pointer is undefined.
    EXPECT_EQ(linelog::LogBase(c.workspace, c.home, "fallback"), c.base)
        << (c.workspace ? c.workspace : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joining the process id and the test name keeps parallel runs and separate tests out of each
    // other's folders. Removing first clears anything left by an earlier run that had the same id.
    dir_ = std::filesystem::temp_directory_path() /
           ("ssp-logfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    // OpenLogFile needs the log subfolder to exist; MissingFolderIsAnOpenError removes it to get
    // the failure.
    std::filesystem::create_directories(dir_ / "log");
    ::setenv(kPlace.workspace_env_name.c_str(), (dir_.string() + "/").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv(kPlace.workspace_env_name.c_str());
    // The workspace variable is unset before this, so it does not leak into tests that are not in
    // this fixture.
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(LogFileTest, PathIsBaseThenLogFolderWithoutCleaning) {
  // The base keeps its trailing slash and LogPath adds "/log/" without normalising, so the path
  // holds "//".
  EXPECT_EQ(linelog::LogPath(kPlace, "sspdefault.log"), dir_.string() + "//log/sspdefault.log");
}

TEST_F(LogFileTest, AppendsToExistingFileWithMode0666) {
  std::string path = (dir_ / "log" / "test.log").string();
  {
    linelog::LineLogger log(0, -1);
    // Clearing the umask makes the file's mode show exactly what OpenLogFile asks for. Under a
    // common mask of 022, a requested 0666 would show as 0644. The old mask is restored right
    // after.
    mode_t old_mask = ::umask(0);
    ASSERT_EQ(linelog::OpenLogFile(log, kPlace, "test.log", {"prog"}), std::nullopt);
    ::umask(old_mask);
    // The test closes the logger's descriptor itself through File() before the file is read back.
    log.Println("first");
    ::close(log.File());
  }
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Only the permission bits are compared, because st_mode also carries the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0666u);
  linelog::LineLogger again(0, -1);
  // A second open with a longer accepted command line must append, not truncate. The final read
  // checks that both lines are there, in order.
  ASSERT_EQ(linelog::OpenLogFile(again, kPlace, "test.log", {"prog", "plain", "-x"}), std::nullopt);
  again.Println("second");
  ::close(again.File());
  EXPECT_EQ(testsupport::ReadFileText(path), "first\nsecond\n");
}

TEST_F(LogFileTest, MissingFolderIsAnOpenError) {
  // Without the log folder the open fails. The returned text is "open <path>: " plus a lower-case
  // reason and a newline, and the logger's descriptor stays -1.
  std::filesystem::remove_all(dir_ / "log");
  linelog::LineLogger log(0, -1);
  EXPECT_EQ(linelog::OpenLogFile(log, kPlace, "x.log", {"prog"}),
            "open " + dir_.string() + "//log/x.log: no such file or directory\n");
  EXPECT_EQ(log.File(), -1);
}

TEST_F(LogFileTest, RejectedCommandLineOpensNothing) {
  linelog::LineLogger log(0, -1);
  // An undefined flag stops OpenLogFile before any file is made. The returned text is the flag
  // error followed by a usage header that names the program.
  EXPECT_EQ(linelog::OpenLogFile(log, kPlace, "x.log", {"prog", "-v"}),
            "flag provided but not defined: -v\nUsage of prog:\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "log" / "x.log"));
}

}  // namespace
