/*
 * Tests LineLogger, which writes each Println call as one line with its arguments joined by
 * spaces, optionally after the date, the time and the caller's file and line. It also tests
 * ToText, which gives each argument its text form. Output is read back either through a LogCapture
 * or through a pipe whose write end is handed to the logger. The concurrency tests check that
 * lines from many threads arrive whole and, for each writer, in order.
 */
#include "platform/linelog/line_logger.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "platform/errors/error_value.h"
#include "tests/support/log_capture.h"

namespace {

const char* kDateTime = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";

// Any type with an Error() method is printed as that method's text, as the expected line shows.
struct Failure {
  std::string Error() const { return "redis: nil"; }
};

TEST(LineLogger, LineLayoutWithCallersFileAndLine) {
  using linelog::LineLogger;
  LineLogger log(LineLogger::kDate | LineLogger::kTime | LineLogger::kShortFile, -1);
  testsupport::LogCapture capture(log);
  // Taken one line above the call so that it equals the line number the logger reports for its
  // caller.
  int line = __LINE__ + 1;
  // Arguments are joined by single spaces, so the trailing space in "Error : " gives two spaces
  // before redis.
  log.Println("Error : ", Failure{}, 42, true);
  std::string expected = std::string("^") + kDateTime +
                         "line_logger_test\\.cpp:" + std::to_string(line) +
                         ": Error :  redis: nil 42 true\n$";
  EXPECT_TRUE(std::regex_match(capture.Text(), std::regex(expected))) << capture.Text();
}

TEST(LineLogger, ConcurrentLinesNeverMix) {
  linelog::LineLogger log(linelog::LineLogger::kShortFile, -1);
  testsupport::LogCapture capture(log);
  const std::string payload(3000, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        log.Println(t, payload);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  std::string text = capture.Text();
  // With only kShortFile, a line holds the file and line, a writer number 0 to 7 and the payload,
  // and nothing from another line can appear inside it.
  std::regex line_form("line_logger_test\\.cpp:\\d+: [0-7] x{3000}");
  size_t lines = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_TRUE(std::regex_match(text.substr(at, end - at), line_form)) << "line " << lines;
    at = end + 1;
    ++lines;
  }
  // 8 threads of 200 lines each.
  EXPECT_EQ(lines, 1600u);
}

// A pipe read slowly makes writers queue behind the one writing, past the queue's limit: every
// line still arrives whole, once, and each writer's lines in the order it wrote them.
TEST(LineLogger, LinesQueuedBehindASlowDescriptorKeepEachWritersOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  linelog::LineLogger log(0, fds[1]);
  std::string received;
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) {
      received.append(buf, static_cast<size_t>(n));
      // Sleeping after each read keeps the pipe full, so writers have to queue behind the one
      // writing.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  constexpr int kWriters = 8;
  constexpr int kLines = 300;
  const std::string payload(2000, 'y');  // 8 x 300 x 2 KB: several times the queue's limit
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        log.Println(t, i, payload);
      }
    });
  }
  for (std::thread& writer : writers) {
    writer.join();
  }
  ::close(fds[1]);
  // The write end was closed just before, so read returns 0 once the pipe drains and the reader
  // ends.
  reader.join();
  ::close(fds[0]);

  std::vector<int> next(kWriters, 0);
  size_t lines = 0;
  for (size_t at = 0; at < received.size();) {
    const size_t end = received.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    int writer = -1;
    int index = -1;
    char tail[8] = {0};
    // With no flags a line starts directly with the writer and its index; %7s only checks that
    // text follows.
    ASSERT_EQ(std::sscanf(received.c_str() + at, "%d %d %7s", &writer, &index, tail), 3);
    ASSERT_TRUE(writer >= 0 && writer < kWriters);
    // Each writer's indexes must arrive as 0, 1, 2 and so on with no gap or repeat, which shows
    // both order and that each line arrived once.
    ASSERT_EQ(index, next[writer]) << "writer " << writer;
    ASSERT_EQ(received.substr(end - payload.size(), payload.size()), payload);
    ++next[writer];
    ++lines;
    at = end + 1;
  }
  EXPECT_EQ(lines, static_cast<size_t>(kWriters * kLines));
}

// Errors print their message, a null error or an empty optional prints <nil>, a vector is
// bracketed with spaces, and a char prints as the character rather than its code.
TEST(ToText, DefaultTextForms) {
  static const errors::ErrorValue kNamed("request id missing");
  errors::ErrorRef none = nullptr;
  EXPECT_EQ(linelog::ToText("text"), "text");
  EXPECT_EQ(linelog::ToText(std::string("s")), "s");
  EXPECT_EQ(linelog::ToText(-7), "-7");
  EXPECT_EQ(linelog::ToText(int64_t{1} << 40), "1099511627776");
  EXPECT_EQ(linelog::ToText(false), "false");
  EXPECT_EQ(linelog::ToText(&kNamed), "request id missing");
  EXPECT_EQ(linelog::ToText(none), "<nil>");
  EXPECT_EQ(linelog::ToText(std::optional<std::string>()), "<nil>");
  EXPECT_EQ(linelog::ToText(std::optional<int>(3)), "3");
  EXPECT_EQ(linelog::ToText(std::runtime_error("boom")), "boom");
  EXPECT_EQ(linelog::ToText(std::vector<int>{1, 2, 3}), "[1 2 3]");
  EXPECT_EQ(linelog::ToText('c'), "c");
}

// Exponent form starts at 1e6 and below 1e-4, with at least two exponent digits, yet the shortest
// digits that read back are used; a float prints by its own shortest form, so 0.1f is 0.1.
TEST(ToText, FloatsInShortestForm) {
  struct Case {
    double value;
    const char* text;
  };
  for (Case c : {Case{1.5, "1.5"}, Case{100, "100"}, Case{123456, "123456"}, Case{1e6, "1e+06"},
                 Case{1234567, "1.234567e+06"}, Case{0.0001, "0.0001"}, Case{0.00001, "1e-05"},
                 Case{1e21, "1e+21"}, Case{0.1 + 0.2, "0.30000000000000004"}, Case{0, "0"}}) {
    EXPECT_EQ(linelog::ToText(c.value), c.text);
  }
  EXPECT_EQ(linelog::ToText(0.1f), "0.1");
}

}  // namespace
