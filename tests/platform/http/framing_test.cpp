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
  // Each case is one request head: its Transfer-Encoding values, whether Content-Length is
  // present, the version (11 for HTTP/1.1, 10 for HTTP/1.0), the expected status (0 means the
  // framing is accepted) and the Host values, a single "x" unless given.
  struct Case {
    std::vector<std::string_view> codings;
    bool content_length;
    unsigned version;
    int status;
    std::vector<std::string_view> hosts = {"x"};
  };
  // Chunked must be the last coding. For example, "gzip, chunked" still ends in chunked, so the
  // body can be delimited and the answer is 501 for the unimplemented gzip. "chunked, gzip" leaves
  // the length unknowable, so it gets 400, as do chunked alongside Content-Length, chunked in
  // HTTP/1.0, and chunked with a parameter.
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
           Case{{"chunked;x=1"}, false, 11, 400},
           Case{{"gzip, chunked ;"}, false, 11, 400},
           // Host: exactly one of valid syntax in HTTP/1.1, at most one in HTTP/1.0.
           Case{{}, false, 11, 400, {}},
           Case{{}, false, 10, 0, {}},
           Case{{}, false, 11, 400, {"x", "x"}},
           Case{{}, false, 10, 400, {"x", "y"}},
           Case{{}, false, 11, 0, {""}},
           Case{{}, false, 11, 0, {"Example.com:8080"}},
           Case{{}, false, 11, 0, {"127.0.0.1:"}},
           Case{{}, false, 11, 0, {"[::1]:80"}},
           Case{{}, false, 11, 0, {"a%2Db"}},
           Case{{}, false, 11, 400, {"a b"}},
           Case{{}, false, 11, 400, {"x/y"}},
           Case{{}, false, 11, 400, {"[::1"}},
           Case{{}, false, 11, 400, {"[::1]x"}},
           Case{{}, false, 11, 400, {"[]"}},
           Case{{}, false, 11, 400, {"a:b"}},
           Case{{}, false, 11, 400, {"a%zz"}},
           Case{{}, false, 11, 400, {"user@x"}},
       }) {
    // This label only names the case in a failure message, for instance "[gzip, chunked] Host[x]".
    std::string codings;
    for (auto coding : c.codings) {
      codings += "[" + std::string(coding) + "]";
    }
    for (auto host : c.hosts) {
      codings += " Host[" + std::string(host) + "]";
    }
    http::RequestHead head{c.codings, c.content_length, c.hosts, c.version};
    EXPECT_EQ(http::FramingStatus(head), c.status) << codings << " version " << c.version;
  }
}

// Each body is fed in two pieces, split at every offset. The final verdict and the number of bytes
// consumed must not depend on where the split falls.
TEST(ChunkedFraming, SplitAnywhereGivesTheSameVerdict) {
  using Verdict = http::FramingVerdict;
  struct Case {
    std::string body;
    Verdict verdict;
  };
  // The field line is "X: " plus kMaxFieldLine bytes, so it is three bytes over the limit and must
  // end as kFieldsTooLarge, not kMalformed.
  const std::string long_trailer = "0\r\nX: " + std::string(http::kMaxFieldLine, 'v') + "\r\n\r\n";
  for (const Case& c : {
           // Extensions may have spaces around ";" and "=", and quoted values may hold backslash
           // escapes. The following cases are malformed: a space inside a name, an empty name or
           // value, trailing whitespace, a control byte inside quotes, text after a closing quote,
           // and a byte outside the token grammar.
           Case{"5;name=\"v\"\r\nhello\r\n0\r\nX-Sum: 1\r\n\r\n", Verdict::kDone},
           Case{"5 ; a = b ;c=\"q\\\"x y\" ;d\r\nhello\r\n0;e\r\n\r\n", Verdict::kDone},
           Case{"0;a=\"x\r\n\r\n", Verdict::kMalformed},  // a quote left open
           Case{"0;a=\"x\\\r\n\"\r\n\r\n", Verdict::kMalformed},
           Case{"5;a b\r\n", Verdict::kMalformed},
           Case{"5;\r\n", Verdict::kMalformed},
           Case{"5;=b\r\n", Verdict::kMalformed},
           Case{"5;a=\r\n", Verdict::kMalformed},
           Case{"5;a \r\n", Verdict::kMalformed},
           Case{"5 \r\n", Verdict::kMalformed},
           Case{"5;a=b c\r\n", Verdict::kMalformed},
           Case{"5;a=\"\x01\"\r\n", Verdict::kMalformed},
           Case{"5;a=\"x\"y\r\n", Verdict::kMalformed},
           Case{"5;a@b\r\n", Verdict::kMalformed},
           Case{"0\r\nX: 1\r\n folded\r\n\r\n", Verdict::kMalformed},
           Case{"10\r\n0123456789abcdef\r\n1\r\n", Verdict::kTooLarge},  // past 16 bytes
           Case{long_trailer, Verdict::kFieldsTooLarge},
       }) {
    SCOPED_TRACE(c.body.substr(0, 60));
    // Long bodies are cut at fewer places.
    const std::size_t stride = c.body.size() > 1000 ? 4099 : 1;
    // passed_whole is the byte count consumed at cut 0, where the first piece is empty and the
    // whole body arrives in the second call. Every other cut must consume the same count.
    std::size_t passed_whole = 0;
    for (std::size_t cut = 0; cut <= c.body.size(); cut += stride) {
      // A fresh framing is made per cut. The second argument caps the body at 16 bytes: the
      // 0x10-byte chunk fits exactly, and the next chunk of 1 byte is kTooLarge.
      http::ChunkedFraming framing(1 << 20, 16);
      std::string_view first = std::string_view(c.body).substr(0, cut);
      std::string_view rest = std::string_view(c.body).substr(cut);
      const std::size_t first_size = first.size();
      const Verdict early = framing.Follow(first);
      // Follow moves the view past what it consumed, so the drop in size is what this call took.
      // Bytes it did not need stay in the view.
      const std::size_t passed = first_size - first.size();
      // Only kMore asks for the rest. After any other verdict the second call gets an empty view
      // and must repeat that same verdict.
      std::string_view last = early == Verdict::kMore ? rest : std::string_view();
      const std::size_t last_size = last.size();
      EXPECT_EQ(framing.Follow(last), c.verdict) << cut;
      const std::size_t all_passed = passed + last_size - last.size();
      if (cut == 0) {
        passed_whole = all_passed;
      }
      EXPECT_EQ(all_passed, passed_whole) << cut;
    }
    // An accepted body must be consumed to its last byte. Refused ones may stop earlier, but only
    // at the same place for every split.
    if (c.verdict == Verdict::kDone) {
      EXPECT_EQ(passed_whole, c.body.size());
    }
  }
}

// Builds a raw request to /echo. The extra fields follow the Host line, and the empty line ends
// the head before the body.
std::string Post(const std::string& fields, const std::string& body,
                 const std::string& version = "HTTP/1.1", const std::string& host = "Host: x\r\n") {
  return "POST /echo " + version + "\r\n" + host + fields + "\r\n" + body;
}

// A valid 5-byte body, so only the Host line decides the outcome.
std::string WithHost(const std::string& host, const std::string& version = "HTTP/1.1") {
  return Post("Content-Length: 5\r\n", "hello", version, host);
}

// The body is sent exactly as given, with no Content-Length, so the chunk parser alone decides
// where it ends.
std::string Chunked(const std::string& body) {
  return Post("Transfer-Encoding: chunked\r\n", body);
}

// Each request on a connection of its own: the status line it gets, and whether the server
// then closes the connection. Refusals come at once, long before the body time-out.
TEST(RequestFraming, RawRequestsTable) {
  // Ignoring SIGPIPE keeps a write to a connection the server already closed from ending the test
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  http::ServerOptions options;
  // The 30 s body time-out is far longer than the 5 s wait for a close below. A close seen in time
  // therefore comes from the refusal, not the time-out.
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
  // A single trailer field over 1 MiB, beyond the header limit, which must be refused with 431
  // rather than read through.
  const std::string big_trailer = "X-Pad: " + std::string((1 << 20) + 16, 'p') + "\r\n";
  // "a size past 64 bits" has no CRLF at all, so the 413 must come from the digits alone once the
  // size passes the body limit. Two equal Content-Lengths are accepted and keep the connection,
  // while differing ones are refused. "X-Big: " is 7 bytes, so the last case's field line is
  // exactly kMaxFieldLine long and must still be accepted. Up to two leading empty lines are
  // skipped, but a third is refused.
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
           // Past the body limit long before it is past 64 bits.
           Case{"a size past 64 bits", Chunked("10000000000000000"),
                "HTTP/1.1 413 Request Entity Too Large", true},
           Case{"chunk data not ended by CRLF", Chunked("5\r\nhelloX"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"a trailer ended by a bare line feed", Chunked("0\r\nX-Sum: 1\n"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"trailers past the header limit", Chunked("0\r\n" + big_trailer + "\r\n"),
                "HTTP/1.1 431 Request Header Fields Too Large", true},
           Case{"chunked with a parameter",
                Post("Transfer-Encoding: chunked;x=1\r\n", "5\r\nhello\r\n0\r\n\r\n"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"no Host", WithHost(""), "HTTP/1.1 400 Bad Request", true},
           Case{"no Host in HTTP/1.0", WithHost("", "HTTP/1.0"), "HTTP/1.0 200 OK", true},
           Case{"two Hosts", WithHost("Host: x\r\nHost: x\r\n"), "HTTP/1.1 400 Bad Request",
                true},
           Case{"a Host with a space", WithHost("Host: a b\r\n"), "HTTP/1.1 400 Bad Request",
                true},
           Case{"a Host with a path", WithHost("Host: x/y\r\n"), "HTTP/1.1 400 Bad Request",
                true},
           Case{"a Host with an open bracket", WithHost("Host: [::1\r\n"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"a folded Host", WithHost("Host: x\r\n y\r\n"), "HTTP/1.1 400 Bad Request",
                true},
           Case{"a folded field", Post("X-A: 1\r\n\t2\r\nContent-Length: 5\r\n", "hello"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"a chunk extension with an open quote", Chunked("0;a=\"x\r\n\r\n"),
                "HTTP/1.1 400 Bad Request", true},
           Case{"a chunk extension with a byte its grammar does not allow",
                Chunked("5;a=b c\r\nhello\r\n0\r\n\r\n"), "HTTP/1.1 400 Bad Request", true},
           Case{"a field value of 65,535 bytes",
                Post("X-Big: " + std::string(65535, 'v') + "\r\nContent-Length: 5\r\n", "hello"),
                "HTTP/1.1 431 Request Header Fields Too Large", true},
           Case{"a field name of 65,536 bytes",
                Post(std::string(65536, 'n') + ": v\r\nContent-Length: 5\r\n", "hello"),
                "HTTP/1.1 431 Request Header Fields Too Large", true},
           Case{"a trailer field of 65,535 bytes",
                Chunked("5\r\nhello\r\n0\r\nX-Big: " + std::string(65535, 'v') + "\r\n\r\n"),
                "HTTP/1.1 431 Request Header Fields Too Large", true},
           // Some clients send a CRLF after a body: RFC 9112 section 2.2.
           Case{"one empty line before the request line", "\r\n" + WithHost("Host: x\r\n"),
                "HTTP/1.1 200 OK", false},
           Case{"two empty lines before the request line",
                "\r\n\r\n" + WithHost("Host: x\r\n"), "HTTP/1.1 200 OK", false},
           Case{"three empty lines before the request line",
                "\r\n\r\n\r\n" + WithHost("Host: x\r\n"), "HTTP/1.1 400 Bad Request", true},
           Case{"a field value just within what the parser stores",
                Post("X-Big: " + std::string(http::kMaxFieldLine - 7, 'v') +
                         "\r\nContent-Length: 5\r\n",
                     "hello"),
                "HTTP/1.1 200 OK", false},
       }) {
    SCOPED_TRACE(c.name);
    // Each case gets its own connection, so a close caused by one refusal cannot affect the next
    // case.
    testsupport::RawClient client(server.Port());
    ASSERT_TRUE(client.Send(c.request));
    // Refused requests must see the connection closed within 5 s. Accepted ones must echo the body
    // and keep the connection open for at least 50 ms.
    if (c.closed) {
      EXPECT_TRUE(client.ClosedWithin(milliseconds(5000)));
    } else {
      EXPECT_TRUE(client.ReceiveUntil("body=hello"));
      EXPECT_FALSE(client.ClosedWithin(milliseconds(50)));
    }
    // rfind at position 0 checks that the reply begins with the expected status line, CRLF
    // included, so a longer reason phrase does not match.
    EXPECT_EQ(client.received().rfind(std::string(c.status_line) + "\r\n", 0), 0u)
        << client.received().substr(0, 200);
  }
  // The server is stopped only after the last client has gone out of scope with its loop
  // iteration.
  server.Stop();
}

}  // namespace
