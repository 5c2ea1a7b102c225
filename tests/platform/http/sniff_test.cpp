/*
 * Checks DetectContentType against a table of bodies and the types expected for them. HTML is
 * recognized by a leading tag or comment, after whitespace and in any letter case, and XML by its
 * declaration. Several binary formats are recognized by their leading bytes. Other bodies count as
 * plain text or binary depending on the control bytes in them.
 */
#include "platform/http/sniff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DetectContentType, Table) {
  using namespace std::string_literals;
  struct Case {
    std::string body;
    std::string type;
  };
  const std::string html = "text/html; charset=utf-8";
  const std::string text = "text/plain; charset=utf-8";
  for (const Case& c : {
           Case{"<html>\n<title>x</title></html>", html},
           Case{"\n\t <HTML lang=en>", html},
           Case{"<!DOCTYPE html><p>", html},
           Case{"<!-- note -->", html},
           Case{"<br>", html},
           Case{"<htmlx>", text},  // a tag name must end at " " or ">"
           Case{"<?xml version=\"1.0\"?><VAST/>", "text/xml; charset=utf-8"},
           Case{"<VAST version=\"4.1\"></VAST>", text},
           Case{"loaderio-0123", text},
           Case{"{\"ads\":{}}", text},
           Case{"%PDF-1.4", "application/pdf"},
           Case{"GIF89a....", "image/gif"},
           Case{"\x89PNG\r\n\x1a\n....", "image/png"},
           Case{"\xFF\xD8\xFF\xE0", "image/jpeg"},
           Case{"\x1f\x8b\x08\x00"s, "application/x-gzip"},
           Case{"PK\x03\x04", "application/zip"},
           Case{"\xEF\xBB\xBFhello"s, text},
           Case{"a\x01"
                "b"s,
                "application/octet-stream"},
           Case{"esc\x1b[0m"s, text},
           Case{"\x00\x00"s, "application/octet-stream"},
       }) {
    // Printing the body names the failing case.
    EXPECT_EQ(http::DetectContentType(c.body), c.type) << c.body;
  }
}

TEST(DetectContentType, LooksAtTheFirst512BytesOnly) {
  std::string body(512, 'a');
  // The control byte sits at offset 512, just past the bytes examined, so the 512 'a's decide the
  // type.
  body += '\x01';
  EXPECT_EQ(http::DetectContentType(body), "text/plain; charset=utf-8");
}

}  // namespace
