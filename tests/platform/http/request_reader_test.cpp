// The request reader: each request's verdict is that of its bytes, however they are split into
// reads; a head past the head limit is refused with 431 however it arrives.
#include "platform/http/request_reader.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Progress = http::RequestReader::Progress;

constexpr std::uint32_t kHeadLimit = 1 << 20;  // the shipped http_header_limit_bytes

struct Outcome {
  Progress progress = Progress::kMore;
  int status = 0;
  std::string path;
  std::string body;
  std::size_t left = 0;  // bytes after a complete request: the next one's

  bool operator==(const Outcome&) const = default;
};

Outcome Refused(int status) {
  Outcome out;
  out.progress = Progress::kRefused;
  out.status = status;
  return out;
}

Outcome Done(std::string path, std::string body = "", std::size_t left = 0) {
  Outcome out;
  out.progress = Progress::kDone;
  out.path = std::move(path);
  out.body = std::move(body);
  out.left = left;
  return out;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "progress " << static_cast<int>(o.progress) << " status " << o.status << " path "
             << o.path << " body " << o.body.size() << " bytes, " << o.left << " left";
}

// Feeds `bytes` to a reader at the given cuts (ascending), as reads of a connection would bring
// them: the bytes a call leaves stay in front of the next ones.
Outcome ReadAt(std::string_view bytes, const std::vector<std::size_t>& cuts,
               std::uint32_t head_limit = kHeadLimit, std::uint64_t body_limit = 1 << 20) {
  http::RequestReader reader(body_limit, head_limit, nullptr);
  std::size_t taken = 0;
  Progress progress = Progress::kMore;
  auto feed_to = [&](std::size_t end) {
    do {
      std::string_view unread = bytes.substr(taken, end - taken);
      const std::size_t before = unread.size();
      progress = reader.Read(unread);
      taken += before - unread.size();
    } while (progress == Progress::kHead);
  };
  for (const std::size_t cut : cuts) {
    if (progress == Progress::kMore) {
      feed_to(cut);
    }
  }
  if (progress == Progress::kMore) {
    feed_to(bytes.size());
  }
  Outcome out;
  out.progress = progress;
  out.status = reader.status();
  if (progress == Progress::kDone) {
    http::Request request = reader.TakeRequest();
    out.path = request.path;
    out.body = request.body;
    out.left = bytes.size() - taken;
  }
  return out;
}

Outcome ReadWhole(std::string_view bytes) { return ReadAt(bytes, {}); }

// Fed one byte at a time: each call is given what is left plus the next byte.
Outcome ReadByteAtATime(std::string_view bytes) {
  std::vector<std::size_t> cuts(bytes.size());
  std::iota(cuts.begin(), cuts.end(), std::size_t{1});
  return ReadAt(bytes, cuts);
}

// A head of exactly `size` bytes: a request line, a Host, fields of 1,000 bytes each (the last
// one filling up), and the empty line.
std::string HeadOf(std::size_t size) {
  std::string head = "GET /big HTTP/1.1\r\nHost: x\r\n";
  const std::string end = "\r\n";
  for (int i = 0; head.size() + end.size() < size; ++i) {
    std::string name = "X-Pad-" + std::to_string(i) + ": ";
    const std::size_t room = size - head.size() - end.size();
    std::size_t value = 1000 - name.size() - 2;
    // The last field takes what is left; one that would be too short to hold its name is
    // grown out of the one before.
    if (room < 1000 + name.size() + 3) {
      value = room - name.size() - 2;
    }
    head += name + std::string(value, 'v') + "\r\n";
  }
  return head + end;
}

TEST(RequestReader, HeadsPastTheLimitGet431HoweverTheyArrive) {
  struct Case {
    std::size_t size;
    Progress progress;
    int status;
  };
  for (const Case& c : {
           Case{1049366, Progress::kRefused, 431},  // 1,042 fields of about 1,000 bytes
           Case{2 << 20, Progress::kRefused, 431},
           Case{kHeadLimit + 1, Progress::kRefused, 431},
           Case{kHeadLimit, Progress::kDone, 0},  // within it: read
       }) {
    const std::string head = HeadOf(c.size);
    ASSERT_EQ(head.size(), c.size);
    SCOPED_TRACE(c.size);
    const Outcome whole = ReadWhole(head);
    EXPECT_EQ(whole.progress, c.progress);
    EXPECT_EQ(whole.status, c.status);
    // In two writes, cut before, at and past the limit and in the middle.
    for (const std::size_t cut : {std::size_t{1}, c.size / 2, std::size_t{kHeadLimit} - 1,
                                  std::size_t{kHeadLimit}, std::size_t{kHeadLimit} + 1}) {
      if (cut < c.size) {
        EXPECT_EQ(ReadAt(head, {cut}), whole) << "cut at " << cut;
      }
    }
    const Outcome bytewise = ReadByteAtATime(head);
    EXPECT_EQ(bytewise.progress, whole.progress);
    EXPECT_EQ(bytewise.status, whole.status);
  }
}

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

TEST(RequestReader, SplitAnywhereGivesTheVerdictOfTheWholeBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  const std::string post = "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
  for (const Case& c : {
           Case{"a GET", Get("/a"), Done("/a")},
           // RFC 9112 section 2.2: empty lines before a request line are ignored, up to two.
           Case{"one empty line before the request line", "\r\n" + Get("/one"),
                Done("/one")},
           Case{"two empty lines before the request line", "\r\n\r\n" + Get("/two"),
                Done("/two")},
           Case{"three empty lines before the request line", "\r\n\r\n\r\n" + Get("/three"),
                Refused(400)},
           Case{"an empty line ended by a bare LF", "\n" + Get("/lf"), Refused(400)},
           Case{"a body, then the next request", post + Get("/next"),
                Done("/p", "hello", Get("/next").size())},
           Case{"a chunked body with a trailer",
                "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                "5;a=b\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n",
                Done("/c", "hello")},
           Case{"a trailer naming Content-Length",
                "POST /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                "0\r\nContent-Length: 1\r\n\r\n",
                Refused(400)},
           Case{"a field name with white space before the colon",
                "GET / HTTP/1.1\r\nHost : x\r\n\r\n", Refused(400)},
           Case{"a control byte in a field value", "GET / HTTP/1.1\r\nHost: x\r\nX: a\x01\r\n\r\n",
                Refused(400)},
           Case{"HTTP/1.2", "GET / HTTP/1.2\r\nHost: x\r\n\r\n", Refused(400)},
           Case{"two spaces after the method", "GET  / HTTP/1.1\r\nHost: x\r\n\r\n",
                Refused(400)},
           Case{"a Content-Length list of one number", "POST /l HTTP/1.1\r\nHost: x\r\n"
                "Content-Length: 2, 2\r\n\r\nab", Done("/l", "ab")},
           Case{"a Content-Length list of two", "POST /l HTTP/1.1\r\nHost: x\r\n"
                "Content-Length: 2, 3\r\n\r\nab", Refused(400)},
           Case{"a target that does not decode", Get("/bad%zz"), Refused(400)},
           Case{"a body past the limit",
                "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 1048577\r\n\r\n",
                Refused(413)},
       }) {
    SCOPED_TRACE(c.name);
    const Outcome whole = ReadWhole(c.bytes);
    EXPECT_EQ(whole, c.expected);
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EXPECT_EQ(ReadAt(c.bytes, {cut}), whole) << "cut at " << cut;
    }
    EXPECT_EQ(ReadByteAtATime(c.bytes).status, whole.status);
  }
}

TEST(RequestReader, ABodyIsTakenFromTheBudgetOnce) {
  http::BodyBudget budget;
  budget.SetLimit(1 << 20);
  const std::string body(5000, 'b');
  {
    http::RequestReader reader(1 << 20, kHeadLimit, &budget);
    std::string bytes = "POST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5000\r\n\r\n" + body;
    std::string_view unread = bytes;
    ASSERT_EQ(reader.Read(unread), Progress::kHead);
    // Taken whole at the head, before any of it is read.
    EXPECT_EQ(budget.InUse(), 5000u);
    ASSERT_EQ(reader.Read(unread), Progress::kDone);
    EXPECT_EQ(budget.InUse(), 5000u);
    http::BodyReservation held = reader.TakeReservation();
    EXPECT_EQ(held.held(), 5000u);
  }
  EXPECT_EQ(budget.InUse(), 0u);
}

}  // namespace
