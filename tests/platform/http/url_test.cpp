/*
 * Checks the URL helpers: how ParseQuery splits and decodes pairs, how CleanPath folds slashes and
 * dot segments, and how ParseTarget splits a request target into a decoded path and a raw query.
 */
#include "platform/http/url.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseQuery, FirstValuePercentDecoded) {
  // Per the checks below, a repeated key keeps all its values in order, and Get returns the first.
  // A pair with a bad escape is dropped. ";" does not separate pairs, and a pair containing it is
  // dropped. An empty pair between "&&" adds nothing.
  http::Values values = http::ParseQuery("a=1&b=x+y%21&a=2&empty=&novalue&=v&&c=%zz&d;e=1&f=%41");
  EXPECT_EQ(values.Get("a"), "1");
  EXPECT_EQ(values.entries.at("a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(values.Get("b"), "x y!");
  EXPECT_TRUE(values.Has("empty"));
  EXPECT_EQ(values.Get("empty"), "");
  EXPECT_TRUE(values.Has("novalue"));
  EXPECT_EQ(values.Get(""), "v");
  EXPECT_FALSE(values.Has("c"));  // bad escape: the pair is skipped
  EXPECT_FALSE(values.Has("d;e"));
  EXPECT_FALSE(values.Has("d"));
  EXPECT_EQ(values.Get("f"), "A");
  EXPECT_EQ(values.Get("missing"), "");
}

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A trailing slash is kept, ".." at the root stays at the root, and a tab passes through
  // unchanged.
  for (Case c : {Case{"/", "/"}, Case{"//", "/"}, Case{"//vast_wrapper", "/vast_wrapper"},
                 Case{"/a/./b", "/a/b"}, Case{"/a/../b", "/b"}, Case{"/../a", "/a"},
                 Case{"/a//b/", "/a/b/"}, Case{"/a/", "/a/"}, Case{"/a/..", "/"},
                 Case{"/a/../", "/"}, Case{"/a/.", "/a"}, Case{"/x\t", "/x\t"}}) {
    EXPECT_EQ(http::CleanPath(c.in), c.out) << c.in;
  }
}

TEST(ParseTarget, DecodesPathKeepsRawQuery) {
  auto target = http::ParseTarget("/a%09b?x=%41&y");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->path, "/a\tb");
  EXPECT_EQ(target->raw_path, "/a%09b");
  EXPECT_EQ(target->raw_query, "x=%41&y");
  auto absolute = http::ParseTarget("http://host:1/p?q=1");
  ASSERT_TRUE(absolute);
  EXPECT_EQ(absolute->path, "/p");
  EXPECT_EQ(absolute->raw_query, "q=1");
  // A bad escape or a target that starts with neither "/" nor a scheme yields no result.
  EXPECT_FALSE(http::ParseTarget("/bad%zz"));
  EXPECT_FALSE(http::ParseTarget("relative"));
}

}  // namespace
