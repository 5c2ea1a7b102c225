/*
 * Infers a content type from a body's first 512 bytes by testing signatures in a fixed order and
 * returning the first that fits. HTML tags and the XML declaration are matched after leading
 * whitespace, while every binary signature is matched at the very start of the body. Exact
 * prefixes, masked patterns and the structural MP4 and font checks run in turn, with plain text as
 * the last test before "application/octet-stream".
 */
#include "platform/http/sniff.h"

#include <array>
#include <cctype>
#include <string>

namespace http {
namespace {

// Only this many bytes are examined; a shorter body is examined whole, since substr clamps.
constexpr size_t kSniffLength = 512;

bool IsWhitespace(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' ';
}

bool IsTagTerminator(unsigned char c) { return c == ' ' || c == '>'; }

// An HTML tag opening, compared without regard to letter case and followed by " " or ">".
bool MatchesHtml(std::string_view data, std::string_view pattern) {
  // One byte more than the tag is needed for the terminator, so "<HTML" needs at least 6 bytes of
  // data.
  if (data.size() < pattern.size() + 1) {
    return false;
  }
  for (size_t i = 0; i < pattern.size(); ++i) {
    auto b = static_cast<unsigned char>(data[i]);
    auto p = static_cast<unsigned char>(pattern[i]);
    // Clearing bit 0x20 folds an ASCII lowercase letter to uppercase, e.g. 'h' (0x68) to 'H'
    // (0x48); it is done only where the pattern byte is an uppercase letter, so '<', '!', '-' and
    // digits compare exactly.
    if (std::isupper(p)) {
      b &= 0xDF;
    }
    if (b != p) {
      return false;
    }
  }
  // The byte after the tag decides, so "<BODY>" does not match the earlier "<B" entry (next byte
  // 'O') and is left for "<BODY".
  return IsTagTerminator(static_cast<unsigned char>(data[pattern.size()]));
}

bool MatchesMasked(std::string_view data, std::string_view mask, std::string_view pattern) {
  if (data.size() < pattern.size()) {
    return false;
  }
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A zero mask byte accepts any data byte at that place; the mask is indexed up to the
    // pattern's length, so it must be at least as long.
    if ((static_cast<unsigned char>(data[i]) & static_cast<unsigned char>(mask[i])) !=
        static_cast<unsigned char>(pattern[i])) {
      return false;
    }
  }
  return true;
}

bool IsMp4(std::string_view data) {
  if (data.size() < 12) {
    return false;
  }
  auto byte = [&](size_t i) { return static_cast<unsigned char>(data[i]); };
  // The first four bytes, read big-endian, give the box size; e.g. 00 00 00 18 gives 24.
  size_t box = (size_t{byte(0)} << 24) | (size_t{byte(1)} << 16) | (size_t{byte(2)} << 8) | byte(3);
  // The box must lie within the data, be a multiple of 4 and carry "ftyp" at bytes 4 to 7; a box
  // of 0 passes here but the loop then finds nothing.
  if (data.size() < box || box % 4 != 0 || data.substr(4, 4) != "ftyp") {
    return false;
  }
  // With a box of 24 the loop looks at offsets 8, 16 and 20, passing over 12; a 3-byte match at
  // any of them is enough.
  for (size_t at = 8; at < box; at += 4) {
    if (at != 12 && data.substr(at, 3) == "mp4") {
      return true;
    }
  }
  return false;
}

bool IsText(std::string_view data) {
  for (char ch : data) {
    auto b = static_cast<unsigned char>(ch);
    // Control bytes in these ranges mark binary data; the controls outside them and every byte
    // from 0x20 up are accepted, so empty input counts as text.
    if (b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F)) {
      return false;
    }
  }
  return true;
}

struct Exact {
  std::string_view prefix;
  std::string_view type;
};

struct Masked {
  std::string_view mask;
  std::string_view pattern;
  std::string_view type;
};

using namespace std::string_view_literals;

constexpr std::array kHtmlTags = {
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

constexpr std::array kMaskedBeforeExact = {
    Masked{"\xFF\xFF\x00\x00"sv, "\xFE\xFF\x00\x00"sv, "text/plain; charset=utf-16be"sv},
    Masked{"\xFF\xFF\x00\x00"sv, "\xFF\xFE\x00\x00"sv, "text/plain; charset=utf-16le"sv},
    Masked{"\xFF\xFF\xFF\x00"sv, "\xEF\xBB\xBF\x00"sv, "text/plain; charset=utf-8"sv},
};

constexpr std::array kImages = {
    Exact{"\x00\x00\x01\x00"sv, "image/x-icon"sv},
    Exact{"\x00\x00\x02\x00"sv, "image/x-icon"sv},
    Exact{"BM"sv, "image/bmp"sv},
    Exact{"GIF87a"sv, "image/gif"sv},
    Exact{"GIF89a"sv, "image/gif"sv},
};

constexpr std::array kMedia = {
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"sv},
    Masked{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"sv},
    Masked{"\xFF\xFF\xFF"sv, "\xFF\xD8\xFF"sv, "image/jpeg"sv},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "FORM\x00\x00\x00\x00"
           "AIFF"sv,
           "audio/aiff"sv},
    Masked{"\xFF\xFF\xFF"sv, "ID3"sv, "audio/mpeg"sv},
    Masked{"\xFF\xFF\xFF\xFF\xFF"sv, "OggS\x00"sv, "application/ogg"sv},
    Masked{"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, "MThd\x00\x00\x00\x06"sv, "audio/midi"sv},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv,
           "RIFF\x00\x00\x00\x00"
           "AVI "sv,
           "video/avi"sv},
    Masked{"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv,
           "audio/wave"sv},
};

constexpr std::array kFontsAndArchives = {
    Exact{"\x00\x01\x00\x00"sv, "font/ttf"sv},
    Exact{"OTTO"sv, "font/otf"sv},
    Exact{"ttcf"sv, "font/collection"sv},
    Exact{"wOFF"sv, "font/woff"sv},
    Exact{"wOF2"sv, "font/woff2"sv},
    Exact{"\x1F\x8B\x08"sv, "application/x-gzip"sv},
    Exact{"PK\x03\x04"sv, "application/zip"sv},
    Exact{"Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"sv},
    Exact{"Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"sv},
    Exact{"\x00"
          "asm"sv,
          "application/wasm"sv},
};

bool StartsWith(std::string_view data, std::string_view prefix) {
  return data.substr(0, prefix.size()) == prefix;
}

bool IsEmbeddedOpenType(std::string_view data) {
  // Built once on first call; the 34 zero mask bytes ignore the start, so only bytes 34 and 35 are
  // compared and data shorter than 36 bytes never matches.
  static const std::string mask = std::string(34, '\0') + "\xFF\xFF";
  static const std::string pattern = std::string(34, '\0') + "LP";
  return MatchesMasked(data, mask, pattern);
}

}  // namespace

std::string_view DetectContentType(std::string_view data) {
  data = data.substr(0, kSniffLength);
  size_t first = 0;
  // The trimmed view is used only for the HTML, XML and text tests; every binary signature below
  // is matched against the untrimmed data.
  while (first < data.size() && IsWhitespace(static_cast<unsigned char>(data[first]))) {
    ++first;
  }
  std::string_view trimmed = data.substr(first);
  for (std::string_view tag : kHtmlTags) {
    if (MatchesHtml(trimmed, tag)) {
      return "text/html; charset=utf-8";
    }
  }
  if (StartsWith(trimmed, "<?xml")) {
    return "text/xml; charset=utf-8";
  }
  if (StartsWith(data, "%PDF-")) {
    return "application/pdf";
  }
  if (StartsWith(data, "%!PS-Adobe-")) {
    return "application/postscript";
  }
  // These run before the exact prefixes below; the order of all the checks matters because the
  // first match wins.
  for (const Masked& sig : kMaskedBeforeExact) {
    if (MatchesMasked(data, sig.mask, sig.pattern)) {
      return sig.type;
    }
  }
  for (const Exact& sig : kImages) {
    if (StartsWith(data, sig.prefix)) {
      return sig.type;
    }
  }
  for (const Masked& sig : kMedia) {
    if (MatchesMasked(data, sig.mask, sig.pattern)) {
      return sig.type;
    }
  }
  if (IsMp4(data)) {
    return "video/mp4";
  }
  if (StartsWith(data, "\x1A\x45\xDF\xA3"sv)) {
    return "video/webm";
  }
  if (IsEmbeddedOpenType(data)) {
    return "application/vnd.ms-fontobject";
  }
  for (const Exact& sig : kFontsAndArchives) {
    if (StartsWith(data, sig.prefix)) {
      return sig.type;
    }
  }
  // Judged on the trimmed bytes, so empty or all-whitespace input ends here as plain text.
  if (IsText(trimmed)) {
    return "text/plain; charset=utf-8";
  }
  return "application/octet-stream";
}

}  // namespace http
