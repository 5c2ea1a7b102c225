// The heap each ad request shape builds against what the door charges the body budget for it.
//
// The shapes come from the ad request's records as declared: every list member at every depth
// (found by walking the records' json_fields, so a list declared later is covered as it is)
// filled with its cheapest entries, in bodies of 64 KiB and of http_body_limit_bytes, beside the
// largest shapes of real requests (100 impressions and 32 DSPs). Each request is taken through
// the door, validated, its two bid requests built, then asked of every DSP entry as the auction
// does (the request encoded, its request and response events built), its winners encoded again
// with their win records; a counting allocator gives the peak heap from the door to the end.
// Prints one line per shape: the door's verdict, the peak, the charge, and the peak as a share
// of the charge; exits 1 when a shape the door took built more than its charge less a quarter.
//
//   bench_ad_request_charge

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/ad/dsp_request.h"
#include "ssp/customapi/custom_request.h"
#include "ssp/mongoClient/event_savers.h"
#include "ssp/request25/request25.h"
#include "ssp/request30/request30.h"
#include "ssp/validate/door.h"
#include "ssp/validate/validate.h"

// ---- Counting allocator: the bytes live on the heap now, and the most since the last reset.

namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void* Counted(void* p) {
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  const std::int64_t now =
      g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
      static_cast<std::int64_t>(malloc_usable_size(p));
  std::int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void Uncounted(void* p) {
  if (p != nullptr) {
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
    std::free(p);
  }
}
}  // namespace

void* operator new(std::size_t n) { return Counted(std::malloc(n)); }
void* operator new[](std::size_t n) { return Counted(std::malloc(n)); }
void* operator new(std::size_t n, std::align_val_t a) {
  return Counted(std::aligned_alloc(static_cast<std::size_t>(a),
                                    (n + static_cast<std::size_t>(a) - 1) &
                                        ~(static_cast<std::size_t>(a) - 1)));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Uncounted(p); }

namespace {

// ---- The list members of the records, found from their declarations.

// One list member: the keys from the top record down to it ("imp", "native", ...; a list on the
// way is entered at its first entry) and the cheapest entries its element type reads.
struct ListMember {
  std::vector<std::string> path;
  std::vector<bool> is_list;  // per key of the path: whether it is a list
  std::vector<std::string> entries;
};

struct Path {
  std::vector<std::string> keys;
  std::vector<bool> is_list;
};

template <class T>
struct Unwrap {
  using Type = T;
};
template <class T>
struct Unwrap<std::optional<T>> {
  using Type = typename Unwrap<T>::Type;
};

template <class T>
struct ListOf : std::false_type {};
template <class T>
struct ListOf<json::List<T>> : std::true_type {
  using Element = T;
};

template <class E>
std::vector<std::string> CheapestEntries() {
  using Plain = typename Unwrap<E>::Type;
  if constexpr (json::IsRecord<Plain>) {
    return {"null", "{}"};
  } else if constexpr (std::is_same_v<Plain, std::string>) {
    return {"null", "\"\""};
  } else if constexpr (std::is_arithmetic_v<Plain>) {
    return {"null", "0"};
  } else {
    return {"null", "0", "{}"};  // raw or untyped JSON, or a type with rules of its own
  }
}

template <class T>
void FindLists(Path& path, std::vector<ListMember>& out);

template <class M>
void FindInMember(std::string_view key, Path& path, std::vector<ListMember>& out) {
  using Plain = typename Unwrap<M>::Type;
  path.keys.emplace_back(key);
  path.is_list.push_back(ListOf<Plain>::value);
  if constexpr (ListOf<Plain>::value) {
    using E = typename ListOf<Plain>::Element;
    out.push_back(ListMember{path.keys, path.is_list, CheapestEntries<E>()});
    if constexpr (json::IsRecord<typename Unwrap<E>::Type>) {
      FindLists<typename Unwrap<E>::Type>(path, out);
    }
  } else if constexpr (json::IsRecord<Plain>) {
    FindLists<Plain>(path, out);
  }
  path.keys.pop_back();
  path.is_list.pop_back();
}

template <class T, auto P>
void FindInDecl(json::FieldDecl<P> decl, Path& path, std::vector<ListMember>& out) {
  FindInMember<typename json::detail::MemberOf<decltype(P)>::Type>(decl.key, path, out);
}

template <class T, auto E>
void FindInDecl(json::EmbedDecl<E>, Path& path, std::vector<ListMember>& out) {
  using Part = typename json::detail::MemberOf<decltype(E)>::Type;
  FindLists<Part>(path, out);
}

template <class T>
void FindLists(Path& path, std::vector<ListMember>& out) {
  if (path.keys.size() > 12) {
    return;  // a record that holds itself: deep enough
  }
  std::apply([&](auto... decl) { (FindInDecl<T>(decl, path, out), ...); }, T::json_fields());
}

// ---- Bodies.

// The smallest request that reaches the auction: one impression (its medium added once the
// path is filled in), one DSP of each version.
json::Value BaseRequest() {
  json::Value base;
  const std::string text =
      R"({"id":"mem","tmax":500,"site":{"id":"77"},"imp":[{"id":"1"}],)"
      R"("dsp":[{"id":1,"ver":"2.5","ping_url":"http://127.0.0.1:1/dsp25"},)"
      R"({"id":2,"ver":"3.0","ping_url":"http://127.0.0.1:1/dsp30"}]})";
  if (json::Unmarshal(text, base)) {
    std::abort();
  }
  return base;
}

constexpr std::string_view kFill = "@fill@";

// The smallest valid record for a member on the way to a list: a video needs its MIME types and
// protocol; any other record may be empty.
json::Value Seed(std::string_view key) {
  json::Value seed = json::Value::Object{};
  if (key == "video" && json::Unmarshal(R"({"mimes":["video/mp4"],"protocol":2})", seed)) {
    std::abort();
  }
  return seed;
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
    json::Value banner;
    if (json::Unmarshal(R"({"w":300,"h":250})", banner)) {
      std::abort();
    }
    first["banner"] = std::move(banner);
  }
}

// The base request with the list at `path` holding `entry` as many times as `size` bytes hold.
std::string FilledBody(const ListMember& list, std::string_view entry, size_t size) {
  json::Value doc = BaseRequest();
  json::Value* at = &doc;
  for (size_t i = 0; i < list.path.size(); ++i) {
    if (!std::holds_alternative<json::Value::Object>(at->data)) {
      at->data = json::Value::Object{};
    }
    json::Value& member = std::get<json::Value::Object>(at->data)[list.path[i]];
    if (i + 1 == list.path.size()) {
      member = json::Value(std::string(kFill));
      break;
    }
    // A list on the way to the member is entered at its first entry; a record is entered.
    if (list.is_list[i]) {
      if (!std::holds_alternative<json::Value::Array>(member.data) ||
          std::get<json::Value::Array>(member.data).empty()) {
        member.data = json::Value::Array{Seed(list.path[i])};
      }
      at = &std::get<json::Value::Array>(member.data).front();
    } else {
      if (member.is_null()) {
        member = Seed(list.path[i]);
      }
      at = &member;
    }
  }
  GiveMedium(doc);
  const std::string frame = json::Marshal(doc).text;
  const size_t hole = frame.find("\"" + std::string(kFill) + "\"");
  const size_t room = size - (frame.size() - kFill.size() - 2) - 2;
  std::string filled = "[";
  while (filled.size() + entry.size() + 1 <= room + 1) {
    if (filled.size() > 1) {
      filled.push_back(',');
    }
    filled.append(entry);
  }
  filled.push_back(']');
  return frame.substr(0, hole) + filled + frame.substr(hole + kFill.size() + 2);
}

// The largest shapes of real requests: 100 impressions and 32 DSPs, each impression grown alike
// until the body reaches the limit.
std::string RealShape(std::string_view kind, size_t limit) {
  auto body_with = [&](size_t n) {
    std::string dsps;
    for (int i = 0; i < 32; ++i) {
      const bool v30 = i % 2 == 1;
      dsps += std::string(i > 0 ? "," : "") + R"({"id":)" + std::to_string(i + 1) +
              R"(,"ver":")" + (v30 ? "3.0" : "2.5") + R"(","ping_url":"http://127.0.0.1:1/)" +
              (v30 ? "dsp30" : "dsp25") + R"(","at":1,"cur":["USD"],"seconBidBuffer":0.01})";
    }
    std::string imps;
    for (int i = 0; i < 100; ++i) {
      std::string imp = R"({"id":")" + std::to_string(i + 1) + "\",";
      auto repeat = [&](std::string_view e, size_t k) {
        std::string s;
        for (size_t j = 0; j < k; ++j) {
          s += std::string(j > 0 ? "," : "") + std::string(e);
        }
        return s;
      };
      if (kind == "short texts") {
        imp += R"("banner":{"w":300,"h":250,"mimes":[)" + repeat("\"a\"", n) + "]}}";
      } else if (kind == "integer lists") {
        imp += R"("video":{"mimes":["video/mp4"],"protocols":[)" + repeat("2", n) +
               R"(],"battr":[)" + repeat("1", n) + "]}}";
      } else if (kind == "raw ext") {
        imp += R"("banner":{"w":300,"h":250},"metric":[{"type":"t","ext":{"pad":")" +
               std::string(n * 4, 'x') + "\"}}]}";
      } else {  // deals
        imp += R"("banner":{"w":300,"h":250},"pmp":{"private_auction":1,"deals":[)" +
               repeat(R"({"id":"d","bidfloor":1})", n / 6) + "]}}";
      }
      imps += std::string(i > 0 ? "," : "") + imp;
    }
    return R"({"id":"mem","tmax":500,"site":{"id":"77"},"dsp":[)" + dsps + "],\"imp\":[" + imps +
           "]}";
  };
  size_t lo = 0, hi = limit;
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

// ---- One request, door to the end of its auction.

struct Outcome {
  std::string verdict;  // "200", or the door's or validation's refusal
  bool past_door = false;
  std::int64_t peak = 0;
  std::uint64_t records = 0;  // the door's charge for the records, before the body's own
  std::uint64_t charge = 0;
};

Outcome Handle(const std::string& body, const settings::Settings& limits, bool all_won) {
  Outcome out;
  // What the server's body budget holds for this body from its head, then the door's charge.
  const std::uint64_t head_charge =
      body.size() * static_cast<std::uint64_t>(limits.http_body_handling_multiple);
  {
    json::Doc doc;
    if (!json::Doc::Parse(body, json::Doc::Mode::FirstValue, doc)) {
      out.records = validate::HandlingCharge(doc, limits);
      out.charge = std::max(head_charge, out.records);
    } else {
      out.charge = head_charge;
    }
  }
  const std::int64_t before = g_live.load();
  g_peak.store(before);
  {
    customapi::CustomRequest req;
    const auto refused = validate::DecodeAtTheDoor(body, req, limits, nullptr);
    out.past_door = !refused;
    if (refused) {
      out.verdict = std::to_string(refused->status) + " " + refused->message.substr(0, 40);
    } else if (auto errors = validate::ValidateRequest(req); !errors.empty()) {
      out.verdict = "400 " + errors.front().Error().substr(0, 40);
    } else {
      out.verdict = "200";
      ad::DspRequests requests(request25::FormCommonObjects(req),
                               request30::FormCommonObjects(req));
      // Each DSP's request event goes out with the previous DSP's response event; the post
      // holds its own copy of the request.
      std::optional<mongoClient::EventBatch> events;
      for (const customapi::Dsp& dsp : req.Dsp) {
        const std::string jsonReq = requests.EncodeFor(dsp, req.TMax);
        if (!events) {
          events.emplace();
        }
        events->AddRequest(req.ID, jsonReq, dsp.ID, dsp.Ver);
        const std::string post = jsonReq;
        events.emplace();
        events->AddResponse("resp", req.ID, jsonReq, dsp.ID, dsp.Ver);
      }
      events.reset();
      // The first DSP wins one impression, or every impression.
      const size_t wins = all_won ? req.Imp.size() : 1;
      const auto batch_limit = static_cast<size_t>(limits.auction_win_batch_bytes);
      const std::string sent = requests.EncodeAsSentTo(req.Dsp, 0, req.TMax);
      mongoClient::EventBatch batch;
      size_t batch_bytes = 0;
      for (size_t w = 0; w < wins; ++w) {
        if (batch_bytes > 0 && batch_bytes + sent.size() > batch_limit) {
          batch = mongoClient::EventBatch();
          batch_bytes = 0;
        }
        batch.AddWin("resp", sent, 1, 1.0);
        batch_bytes += sent.size();
      }
    }
  }
  out.peak = g_peak.load() - before;
  return out;
}

std::string Mb(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes / 1e6);
  return text;
}

}  // namespace

int main() {
  const settings::Settings limits = settings::Defaults();
  const size_t sizes[] = {64 * 1024, static_cast<size_t>(limits.http_body_limit_bytes)};

  struct Shape {
    std::string name;
    std::string body;
    bool all_won = false;
  };
  std::vector<Shape> shapes;
  std::vector<ListMember> lists;
  Path path;
  FindLists<customapi::CustomRequest>(path, lists);
  std::vector<std::string> seen;
  for (const ListMember& list : lists) {
    std::string where;
    for (const std::string& key : list.path) {
      where += (where.empty() ? "" : ".") + key;
    }
    // A member of an embedded record that the record's own member of that key shadows.
    if (std::find(seen.begin(), seen.end(), where) != seen.end()) {
      continue;
    }
    seen.push_back(where);
    for (const std::string& entry : list.entries) {
      for (size_t size : sizes) {
        shapes.push_back(Shape{where + " of " + entry + " " + std::to_string(size / 1024) + "K",
                               FilledBody(list, entry, size)});
      }
    }
  }
  for (const char* kind : {"short texts", "integer lists", "raw ext", "deals"}) {
    for (size_t size : sizes) {
      shapes.push_back(Shape{std::string("100 imp x 32 DSPs, ") + kind + " " +
                                 std::to_string(size / 1024) + "K",
                             RealShape(kind, size)});
    }
  }
  shapes.push_back(
      Shape{"100 imp x 32 DSPs, raw ext, all won 1024K", RealShape("raw ext", sizes[1]), true});

  std::printf("%-58s %8s %-40s %9s %10s %9s %6s\n", "shape", "body", "verdict", "built MB",
              "records MB", "charge MB", "share");
  double worst = 0;
  for (const Shape& shape : shapes) {
    const Outcome o = Handle(shape.body, limits, shape.all_won);
    const double share = static_cast<double>(o.peak) / static_cast<double>(o.charge);
    if (o.past_door) {
      worst = std::max(worst, share);
    }
    std::printf("%-58s %8zu %-40s %9s %10s %9s %5.0f%%\n", shape.name.c_str(), shape.body.size(),
                o.verdict.substr(0, 40).c_str(), Mb(static_cast<double>(o.peak)).c_str(),
                Mb(static_cast<double>(o.records)).c_str(),
                Mb(static_cast<double>(o.charge)).c_str(), share * 100);
  }
  std::printf("worst share of the charge among requests past the door: %.0f%% (at most 75%% passes)\n",
              worst * 100);
  return worst <= 0.75 ? 0 : 1;
}
