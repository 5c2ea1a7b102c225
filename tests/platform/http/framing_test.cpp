// Request framing: only bodies that every reader would delimit alike are read.
#include "platform/http/framing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>

#include "platform/http/server.h"
#include "tests/support/raw_client.h"

namespace {

using std::chrono::milliseconds;

TEST(FramingStatus, Table) {
  struct Case {
    std::vector<std::string_view> codings;
    bool content_length;
    unsigned version;
    int status;
  };
  for (const Case& c : {
           Case{{}, false, 11, 0},
           Case{{}, true, 10, 0},
           Case{{"chunked"}, false, 11, 0},
           Case{{"Chunked"}, false, 11, 0},
           Case{{" chunked , "}, false, 11, 0},
           Case{{"gzip, chunked"}, false, 11, 501},
           Case{{"gzip", "chunked"}, false, 11, 501},
           Case{{"x;q=1 , chunked"}, false, 11, 501},
           Case{{"gzip"}, false, 11, 400},
           Case{{"chunked, gzip"}, false, 11, 400},
           Case{{"chunked, chunked"}, false, 11, 400},
           Case{{""}, false, 11, 400},
           Case{{" , "}, false, 11, 400},
           Case{{"chunked"}, true, 11, 400},
           Case{{"chunked"}, false, 10, 400},
       }) {
    std::string codings;
    for (auto coding : c.codings) {
      codings += "[" + std::string(coding) + "]";
    }
    EXPECT_EQ(http::FramingStatus(c.codings, c.content_length, c.version), c.status) << codings;
  }
}

TEST(ChunkedFraming, SplitAnywhereGivesTheSameVerdict) {
  const std::string body = "5;name=\"v\"\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n";
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    http::ChunkedFraming framing(1 << 10);
    auto first = framing.Follow(std::string_view(body).substr(0, cut));
    EXPECT_EQ(first, cut == body.size() ? http::ChunkedFraming::Verdict::kDone
                                        : http::ChunkedFraming::Verdict::kMore)
        << cut;
    EXPECT_EQ(framing.Follow(std::string_view(body).substr(cut)),
              http::ChunkedFraming::Verdict::kDone)
        << cut;
  }
}

std::string Post(const std::string& fields, const std::string& body,
                 const std::string& version = "HTTP/1.1") {
  return "POST /echo " + version + "\r\nHost: x\r\n" + fields + "\r\n" + body;
}

std::string Chunked(const std::string& body) {
  return Post("Transfer-Encoding: chunked\r\n", body);
}

// Each request on a connection of its own: the status line it gets, and whether the server
// then closes the connection. Refusals come at once, long before the body time-out.
TEST(RequestFraming, RawRequestsTable) {
  std::signal(SIGPIPE, SIG_IGN);
  http::ServerOptions options;
  options.body_timeout = milliseconds(30000);
  http::Server server(
      [](http::ResponseWriter& w, const http::Request& r) {
        w.Write("body=" + r.body);
      },
      options);
  ASSERT_EQ(server.Listen("127.0.0.1:0"), std::nullopt);
  server.Start();

  struct Case {
    const char* name;
    std::string request;
    const char* status_line;
    bool closed;
  };
  const std::string big_trailer = "X-Pad: " + std::string((1 << 20) + 16, 'p') + "\r\n";
  for (const Case& c : {
           Case{"chunked", Chunked("5\r\nhello\r\n0\r\n\r\n"), "HTTP/1.1 200 OK", false},
           Case{"chunked with an extension and a trailer",
                Chunked("5;a=b\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n"), "HTTP/1.1 200 OK", false},
           Case{"another coding before chunked",
                Post("Transfer-Encoding: gzip, chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"),
                "HTTP/1.1 501 Not Implemented", true},
           Case{"chunked not last",
                Post("Transfer-Encoding: chunked, gzip\r\n", "5\r\nhello\r\n0\r\n\r\n"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"a coding without chunked", Post("Transfer-Encoding: gzip\r\n", "hello"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"Transfer-Encoding after Content-Length",
                Post("Content-Length: 5\r\nTransfer-Encoding: gzip\r\n", "hello"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"Content-Length after Transfer-Encoding",
                Post("Transfer-Encoding: gzip\r\nContent-Length: 5\r\n", "hello"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"chunked in HTTP/1.0",
                Post("Transfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n", "HTTP/1.0"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"the same Content-Length twice",
                Post("Content-Length: 5\r\nContent-Length: 5\r\n", "hello"), "HTTP/1.1 200 OK",
                false},
           Case{"two different Content-Lengths",
                Post("Content-Length: 5\r\nContent-Length: 6\r\n", "hello!"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"chunk lines ended by bare line feeds", Chunked("5\nhello\n0\n\n"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"a carriage return alone", Chunked("5\rhello"), "HTTP/1.1 400 Bad Request",
                true},
           Case{"a size that is not hex", Chunked("zz\r\n"), "HTTP/1.1 400 Bad Request", true},
           Case{"a size past 64 bits", Chunked("10000000000000000"), "HTTP/1.1 400 Bad Request",
                true},
           Case{"chunk data not ended by CRLF", Chunked("5\r\nhelloX"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"a trailer ended by a bare line feed", Chunked("0\r\nX-Sum: 1\n"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"trailers past the header limit", Chunked("0\r\n" + big_trailer + "\r\n"),
                "HTTP/1.1 431 Request Header Fields Too Large", true},
       }) {
    SCOPED_TRACE(c.name);
    testsupport::RawClient client(server.Port());
    ASSERT_TRUE(client.Send(c.request));
    if (c.closed) {
      EXPECT_TRUE(client.ClosedWithin(milliseconds(5000)));
    } else {
      EXPECT_TRUE(client.ReceiveUntil("body=hello"));
      EXPECT_FALSE(client.ClosedWithin(milliseconds(50)));
    }
    EXPECT_EQ(client.received().rfind(std::string(c.status_line) + "\r\n", 0), 0u)
        << client.received().substr(0, 200);
  }
  server.Stop();
}

}  // namespace
