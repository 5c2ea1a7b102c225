/*
 * Checks how a handler's ResponseWriter becomes the answer sent. Complete fills in status 200,
 * Content-Length, Date and a sniffed type, and drops the body for HEAD and 204. The first
 * WriteHeader fixes the status and headers, Error replaces the answer with plain text, and Headers
 * stores canonical names and looks them up in any case.
 */
#include "platform/http/response_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(Complete, HandlerThatWritesNothingGets200EmptyWithoutType) {
  http::ResponseWriter w;
  http::CompletedResponse done = http::Complete(w, "GET");
  EXPECT_EQ(done.status, 200);
  EXPECT_EQ(done.body, "");
  EXPECT_FALSE(done.headers.Has("Content-Type"));
  EXPECT_EQ(done.headers.Get("Content-Length"), "0");
  EXPECT_TRUE(done.headers.Has("Date"));
}

TEST(Complete, BodyWithoutTypeIsSniffed) {
  http::ResponseWriter w;
  // The two writes are joined: 12 plus 14 bytes gives a Content-Length of 26.
  w.Write("<html><body>");
  w.Write("</body></html>");
  http::CompletedResponse done = http::Complete(w, "GET");
  EXPECT_EQ(done.headers.Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(done.headers.Get("Content-Length"), "26");
}

TEST(Complete, TypeSetByHandlerIsKept) {
  http::ResponseWriter w;
  // Set under a lower-case name, it is stored as "Content-Type", and Complete adds no second type.
  w.Header().Set("content-type", "application/json");
  w.Write("<html>");
  http::CompletedResponse done = http::Complete(w, "GET");
  EXPECT_EQ(done.headers.Values("Content-Type"), std::vector<std::string>{"application/json"});
  EXPECT_EQ(done.headers.Entries().front().first, "Content-Type");
}

TEST(Complete, HeadSendsLengthButNoBody) {
  http::ResponseWriter w;
  w.Write("hello");
  // HEAD keeps the length of the body it drops: 5 for "hello".
  http::CompletedResponse done = http::Complete(w, "HEAD");
  EXPECT_FALSE(done.send_body);
  EXPECT_EQ(done.body, "");
  EXPECT_EQ(done.headers.Get("Content-Length"), "5");
}

TEST(Complete, NoContentCarriesNoBody) {
  http::ResponseWriter w;
  w.WriteHeader(204);
  w.Write("ignored");
  http::CompletedResponse done = http::Complete(w, "GET");
  EXPECT_FALSE(done.send_body);
  EXPECT_FALSE(done.headers.Has("Content-Length"));
}

TEST(ResponseWriter, FirstStatusWinsAndLaterHeadersAreIgnored) {
  http::ResponseWriter w;
  w.Header().Set("X-A", "1");
  // Only 404 counts, and the headers are fixed at that call, so X-B is missing.
  w.WriteHeader(404);
  w.WriteHeader(500);
  w.Header().Set("X-B", "2");
  EXPECT_EQ(w.Status(), 404);
  EXPECT_EQ(w.SentHeader().Get("X-A"), "1");
  EXPECT_FALSE(w.SentHeader().Has("X-B"));
}

TEST(Error, PlainTextAnswer) {
  http::ResponseWriter w;
  // Error drops this Content-Length, which does not match its own 10-byte body.
  w.Header().Set("Content-Length", "99");
  http::Error(w, "Not Found", 404);
  EXPECT_EQ(w.Status(), 404);
  EXPECT_EQ(w.Body(), "Not Found\n");
  EXPECT_EQ(w.SentHeader().Get("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(w.SentHeader().Get("X-Content-Type-Options"), "nosniff");
  EXPECT_FALSE(w.SentHeader().Has("Content-Length"));
}

TEST(Headers, CanonicalNamesAndCaseInsensitiveLookup) {
  http::Headers headers;
  // Both adds keep their value under one canonical name, and Get returns the first, 2.5.
  headers.Add("x-openrtb-version", "2.5");
  headers.Add("X-OPENRTB-VERSION", "3.0");
  EXPECT_EQ(headers.Get("X-Openrtb-Version"), "2.5");
  EXPECT_EQ(headers.Values("x-openrtb-version").size(), 2u);
  EXPECT_EQ(headers.Entries()[1].first, "X-Openrtb-Version");
  headers.Set("x-openrtb-version", "1");
  EXPECT_EQ(headers.Values("X-Openrtb-Version"), std::vector<std::string>{"1"});
  // A name with a space is returned unchanged.
  EXPECT_EQ(http::CanonicalHeaderKey("bad name"), "bad name");
}

}  // namespace
