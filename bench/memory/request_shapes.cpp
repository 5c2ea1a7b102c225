// The ad request shapes: every list member of the ad request records, and real requests at
// their largest.

#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "bench/memory/record_lists.h"
#include "bench/memory/shapes.h"
#include "ssp/customapi/custom_request.h"

namespace shapes {
namespace {

json::Value Parsed(const std::string& text) {
  json::Value value;
  if (json::Unmarshal(text, value)) {
    std::abort();
  }
  return value;
}

// The smallest request that reaches the auction: one impression (its medium added once the
// path is filled in), one DSP of each version.
json::Value BaseRequest(const std::string& dsp_url) {
  return Parsed(R"({"id":"mem","tmax":500,"site":{"id":"77"},"imp":[{"id":"1"}],)"
                R"("dsp":[{"id":1,"ver":"2.5","ping_url":")" +
                dsp_url + R"(/bid/25/1/one"},)" + R"({"id":2,"ver":"3.0","ping_url":")" + dsp_url +
                R"(/bid/30/2/one"}]})");
}

// The smallest valid record for a member on the way to a list: a video needs its MIME types and
// protocol; any other record may be empty.
json::Value Seed(std::string_view key) {
  if (key == "video") {
    return Parsed(R"({"mimes":["video/mp4"],"protocol":2})");
  }
  return json::Value(json::Value::Object{});
}

// An impression offers one medium: a banner unless the path gave it another.
void GiveMedium(json::Value& doc) {
  json::Value& imp = std::get<json::Value::Object>(doc.data)["imp"];
  auto* list = std::get_if<json::Value::Array>(&imp.data);
  if (list == nullptr || list->empty() ||
      !std::holds_alternative<json::Value::Object>(list->front().data)) {
    return;  // the impressions are the list filled
  }
  auto& first = std::get<json::Value::Object>(list->front().data);
  if (!first.contains("video") && !first.contains("native") && !first.contains("banner")) {
    first["banner"] = Parsed(R"({"w":300,"h":250})");
  }
}

std::string Repeat(std::string_view entry, size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    list += std::string(i > 0 ? "," : "") + std::string(entry);
  }
  return list;
}

// The largest shapes of real requests: 100 impressions and 32 DSPs, each impression grown alike
// until the body reaches the limit. With `all`, every DSP bids on every impression.
std::string RealShape(std::string_view kind, size_t limit, const std::string& dsp_url, bool all) {
  std::string dsps;
  for (int i = 0; i < 32; ++i) {
    const bool v30 = i % 2 == 1;
    dsps += std::string(i > 0 ? "," : "") + R"({"id":)" + std::to_string(i + 1) + R"(,"ver":")" +
            (v30 ? "3.0" : "2.5") + R"(","ping_url":")" + dsp_url + "/bid/" +
            (v30 ? "30/" : "25/") + std::to_string(i + 1) + (all ? "/all" : "/one") +
            R"(","at":1,"cur":["USD"],"seconBidBuffer":0.01})";
  }
  auto body_with = [&](size_t n) {
    std::string imps;
    for (int i = 0; i < 100; ++i) {
      std::string imp = R"({"id":")" + std::to_string(i + 1) + "\",";
      if (kind == "short texts") {
        imp += R"("banner":{"w":300,"h":250,"mimes":[)" + Repeat("\"a\"", n) + "]}}";
      } else if (kind == "integer lists") {
        imp += R"("video":{"mimes":["video/mp4"],"protocols":[)" + Repeat("2", n) +
               R"(],"battr":[)" + Repeat("1", n) + "]}}";
      } else if (kind == "raw ext") {
        imp += R"("banner":{"w":300,"h":250},"metric":[{"type":"t","ext":{"pad":")" +
               std::string(n * 4, 'x') + "\"}}]}";
      } else {  // deals
        imp += R"("banner":{"w":300,"h":250},"pmp":{"private_auction":1,"deals":[)" +
               Repeat(R"({"id":"d","bidfloor":1})", n / 6) + "]}}";
      }
      imps += std::string(i > 0 ? "," : "") + imp;
    }
    return R"({"id":"mem","tmax":500,"site":{"id":"77"},"dsp":[)" + dsps + "],\"imp\":[" + imps +
           "]}";
  };
  size_t lo = 0;
  size_t hi = limit / 100;  // each step adds at least a byte to each of the 100 impressions
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (body_with(mid).size() <= limit) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return body_with(lo);
}

std::string SizeName(size_t size) { return std::to_string(size / 1024) + "K"; }

}  // namespace

std::vector<Shape> RequestShapes(const settings::Settings& limits) {
  const size_t small = 64 * 1024;
  const size_t sizes[] = {small, static_cast<size_t>(limits.http_body_limit_bytes)};
  std::vector<Shape> out;
  for (const recordlists::ListMember& list : recordlists::ListsOf<customapi::CustomRequest>()) {
    for (const std::string& entry : list.entries) {
      for (size_t size : sizes) {
        out.push_back(Shape{
            list.Where() + " of " + entry + " " + SizeName(size),
            [list, entry, size](const std::string& dsp_url) {
              const recordlists::Frame frame{BaseRequest(dsp_url), Seed, GiveMedium};
              return recordlists::FilledBody(frame, list, entry, size);
            },
            nullptr,
            // A list's share of its charge is the same at both sizes: the full size is measured
            // by the bench alone.
            size == small});
      }
    }
  }
  for (const char* kind : {"short texts", "integer lists", "raw ext", "deals"}) {
    for (size_t size : sizes) {
      out.push_back(Shape{std::string("100 imp x 32 DSPs, ") + kind + " " + SizeName(size),
                          [kind, size](const std::string& dsp_url) {
                            return RealShape(kind, size, dsp_url, false);
                          },
                          nullptr, true});
    }
  }
  for (size_t size : sizes) {
    out.push_back(Shape{"100 imp x 32 DSPs, raw ext, all won " + SizeName(size),
                        [size](const std::string& dsp_url) {
                          return RealShape("raw ext", size, dsp_url, true);
                        },
                        nullptr, true});
  }
  return out;
}

}  // namespace shapes
