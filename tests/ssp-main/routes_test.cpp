// The router, home page and verification routes, spoken to over HTTP on the real binary.
#include <gtest/gtest.h>

#include "platform/settings/settings.h"
#include "tests/support/service_process.h"

namespace {

class RoutesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new testsupport::ServiceProcess();
    ASSERT_TRUE(service_->listening()) << service_->Stderr();
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }

  // Sends the request line exactly as given.
  static std::optional<testsupport::HttpResponse> Raw(const std::string& method,
                                                      const std::string& target) {
    testsupport::HttpConnection connection(service_->port());
    // POST and PUT carry a two-byte "{}" body so the body-accepting routes get a complete request;
    // other methods send no body and no Content-Length header.
    std::string body = method == "POST" || method == "PUT" ? "{}" : "";
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.empty()) {
      raw += "Content-Length: 2\r\n";
    }
    // The blank line ends the headers. The second argument is true only for HEAD, whose answer has
    // headers but no body to wait for.
    return connection.SendRaw(raw + "\r\n" + body, method == "HEAD");
  }

  static testsupport::ServiceProcess* service_;
};

// One service process serves the whole suite: SetUpTestSuite creates it before the first test and
// TearDownTestSuite deletes it after the last.
testsupport::ServiceProcess* RoutesTest::service_ = nullptr;

TEST_F(RoutesTest, RouterAnswers) {
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::optional<std::string> location;
    std::string body;
  };
  const std::string not_found = "404 page not found\n";
  const std::string text = settings::Get().verification_text;
  for (const Case& c : {
           // Trailing slashes, doubled slashes and dot segments all redirect with 301 to the
           // cleaned path and keep the query. On GET the body holds an HTML link with & written as
           // &amp;. The verification text answers at its bare path, with .txt and with .html%09,
           // while plain .html is 404 and POST there is 405.
           Case{"GET", "/ssp_request", 405, std::nullopt, ""},
           Case{"HEAD", "/win_notice", 405, std::nullopt, ""},
           Case{"POST", "/ssp_request/", 301, "/ssp_request", ""},
           Case{"GET", "/win_notice/?nurl=aGk%3D&x=1", 301, "/win_notice?nurl=aGk%3D&x=1",
                "<a href=\"/win_notice?nurl=aGk%3D&amp;x=1\">Moved Permanently</a>.\n\n\n"},
           Case{"GET", "//vast_wrapper", 301, "/vast_wrapper", ""},
           Case{"GET", "/a/./b/../vast_tracking?zoneid=1", 301, "/a/vast_tracking?zoneid=1", ""},
           Case{"GET", "/no/such/path", 404, std::nullopt, not_found},
           Case{"GET", "/" + text + ".html", 404, std::nullopt, not_found},
           Case{"GET", "/" + text + ".html%09", 200, std::nullopt, text},
           Case{"GET", "/" + text + ".txt", 200, std::nullopt, text},
           Case{"GET", "/" + text, 200, std::nullopt, text},
           Case{"POST", "/" + text, 405, std::nullopt, ""},
       }) {
    // Puts the method and target of the failing case into the assertion output.
    SCOPED_TRACE(c.method + " " + c.target);
    auto answer = Raw(c.method, c.target);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    // Header yields nullopt when the header is absent, so every case without a redirect also
    // checks that no Location is sent.
    EXPECT_EQ(answer->Header("Location"), c.location);
    EXPECT_EQ(answer->body, c.body);
  }
}

TEST_F(RoutesTest, ContentTypes) {
  auto not_found = Raw("GET", "/nothing");
  ASSERT_TRUE(not_found);
  EXPECT_EQ(not_found->Header("Content-Type"), "text/plain; charset=utf-8");
  auto verification = Raw("GET", "/" + settings::Get().verification_text + ".txt");
  ASSERT_TRUE(verification);
  EXPECT_EQ(verification->Header("Content-Type"), "text/plain; charset=utf-8");
  auto not_allowed = Raw("GET", "/ssp_request");
  ASSERT_TRUE(not_allowed);
  // The 405 answer has no Content-Type header at all, unlike the 404 and verification answers
  // above.
  EXPECT_EQ(not_allowed->Header("Content-Type"), std::nullopt);
}

TEST_F(RoutesTest, HomePageForAnyMethod) {
  const std::string label = settings::Get().label_word;
  for (const std::string method : {"GET", "POST", "PUT", "DELETE"}) {
    SCOPED_TRACE(method);
    auto answer = Raw(method, "/");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(answer->body.find("<title>" + label + " SSP API</title>"), std::string::npos);
    EXPECT_NE(answer->body.find("<h1>" + label + " SSP API Openrtb 3.0 & 2.5</h1>"),
              std::string::npos);
    // rfind starting at position 0 only matches a prefix, so this checks that the page begins with
    // "<html>".
    EXPECT_EQ(answer->body.rfind("<html>", 0), 0u);
  }
}

TEST_F(RoutesTest, KeepAliveConnectionServesSeveralRequests) {
  // Three requests on one connection show that the server keeps it open after each answer.
  testsupport::HttpConnection connection(service_->port());
  for (int i = 0; i < 3; ++i) {
    auto answer = connection.Send("GET", "/" + settings::Get().verification_text);
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200);
  }
}

}  // namespace
