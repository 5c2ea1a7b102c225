/*
 * Checks how Router picks a handler from a request's decoded path and method. A registered path
 * answers per method or with 405, and an unknown one gets a plain-text 404. A trailing slash, a
 * doubled slash or dot segments get a 301 redirect. Each handler writes its name, so the body
 * shows which route ran.
 */
#include "platform/http/router.h"

#include <gtest/gtest.h>

namespace {

// Routing reads the decoded path, while raw_path keeps the target's encoding: "/x%09" has the path
// "/x\t", which is why it reaches the tab route.
http::Request MakeRequest(std::string method, std::string target) {
  auto parsed = http::ParseTarget(target);
  EXPECT_TRUE(parsed) << target;
  http::Request request;
  request.method = std::move(method);
  request.target = target;
  request.path = parsed->path;
  request.raw_path = parsed->raw_path;
  request.raw_query = parsed->raw_query;
  request.query = http::ParseQuery(request.raw_query);
  return request;
}

http::Handler Named(std::string name) {
  return [name](http::ResponseWriter& w, const http::Request&) { w.Write(name); };
}

class RouterTest : public ::testing::Test {
 protected:
  // /twice is registered twice and the table expects the first. /shared takes only POST and PUT,
  // so GET there gets 405. / takes any method.
  RouterTest() {
    router_.Handle("/", http::Router::kAnyMethod, Named("home"));
    router_.Handle("/x\t", "GET", Named("tab"));
    router_.Handle("/ssp_request", "POST", Named("request"));
    router_.Handle("/win_notice", "GET", Named("win"));
    router_.Handle("/twice", "GET", Named("first"));
    router_.Handle("/twice", "GET", Named("second"));
    router_.Handle("/shared", "POST", Named("post"));
    router_.Handle("/shared", "PUT", Named("put"));
  }

  // After routing, WriteHeader(200) gives a status to writers the router left without one; as the
  // first status wins, a 301, 404 or 405 set by the router stays.
  http::ResponseWriter Serve(std::string method, std::string target) {
    http::ResponseWriter w;
    router_.Serve(w, MakeRequest(std::move(method), std::move(target)));
    w.WriteHeader(200);
    return w;
  }

  http::Router router_;
};

TEST_F(RouterTest, Table) {
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* location;  // nullptr: no Location header
    const char* body;
  };
  // The GET redirect's HTML body, with the query's & escaped as &amp;.
  const std::string slash_body = "<a href=\"/win_notice?a=1&amp;b=2\">Moved Permanently</a>.\n\n\n";
  for (const Case& c : {
           // GET /ssp_request/ gets 405, not 301, because the path without the slash exists but
           // takes only POST, while POST gets the redirect. A doubled leading slash is redirected
           // even to an unregistered path, and /a/../win_notice/ keeps its slash after cleaning.
           Case{"GET", "/", 200, nullptr, "home"},
           Case{"DELETE", "/", 200, nullptr, "home"},
           Case{"POST", "/ssp_request", 200, nullptr, "request"},
           Case{"GET", "/ssp_request", 405, nullptr, ""},
           Case{"HEAD", "/win_notice", 405, nullptr, ""},
           Case{"GET", "/ssp_request/", 405, nullptr, ""},
           Case{"POST", "/ssp_request/", 301, "/ssp_request", ""},
           Case{"GET", "/win_notice/?a=1&b=2", 301, "/win_notice?a=1&b=2", slash_body.c_str()},
           Case{"GET", "//vast_wrapper?key=k", 301, "/vast_wrapper?key=k", ""},
           Case{"GET", "/a/../win_notice/", 301, "/win_notice/", ""},
           Case{"GET", "/nothing", 404, nullptr, "404 page not found\n"},
           Case{"GET", "/x%09", 200, nullptr, "tab"},
           Case{"GET", "/x", 404, nullptr, "404 page not found\n"},
           Case{"GET", "/x%09/", 301, "/x%09", "<a href=\"/x%09\">Moved Permanently</a>.\n\n\n"},
           Case{"GET", "/twice", 200, nullptr, "first"},
           Case{"PUT", "/shared", 200, nullptr, "put"},
           Case{"GET", "/shared", 405, nullptr, ""},
       }) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    http::ResponseWriter w = Serve(c.method, c.target);
    EXPECT_EQ(w.Status(), c.status);
    if (c.location == nullptr) {
      EXPECT_FALSE(w.SentHeader().Has("Location"));
    } else {
      EXPECT_EQ(w.SentHeader().Get("Location"), c.location);
    }
    EXPECT_EQ(w.Body(), c.body);
  }
}

TEST_F(RouterTest, NotFoundIsPlainText) {
  http::ResponseWriter w = Serve("GET", "/nothing");
  EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
}

// Only the GET redirect carries an HTML type; the POST redirect and the doubled-slash redirect
// have none.
TEST_F(RouterTest, StrictSlashRedirectOfGetIsHtmlAndOfPostHasNoType) {
  EXPECT_EQ(Serve("GET", "/win_notice/").SentHeader().Get("Content-Type"),
            "text/html; charset=utf-8");
  EXPECT_FALSE(Serve("POST", "/ssp_request/").SentHeader().Has("Content-Type"));
  EXPECT_FALSE(Serve("GET", "//win_notice").SentHeader().Has("Content-Type"));
}

}  // namespace
