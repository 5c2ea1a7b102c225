#include "ssp/validate/door.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "ssp/ad/dsp_request.h"
#include "ssp/request25/request25.h"
#include "ssp/request30/request30.h"

// The heap this binary asks for, counted on one thread while a window is open there. Each block
// carries its size and whether it was counted in front of it, so that it is given back as it was
// counted.
namespace HeapCount {
thread_local bool t_open = false;
thread_local std::int64_t t_asked = 0;  // bytes asked for, less those given back
thread_local std::int64_t t_taken = 0;  // the same in the sizes the allocator hands out
constexpr std::size_t kHead = 16;

std::int64_t Handed(char* base) {
  return static_cast<std::int64_t>(malloc_usable_size(base) - kHead);
}

void* Allocate(std::size_t n) {
  auto* base = static_cast<char*>(std::malloc(n + kHead));
  if (base == nullptr) {
    throw std::bad_alloc();
  }
  std::memcpy(base, &n, sizeof n);
  base[sizeof n] = t_open ? 1 : 0;
  if (t_open) {
    t_asked += static_cast<std::int64_t>(n);
    t_taken += Handed(base);
  }
  return base + kHead;
}

void Free(void* p) {
  if (p == nullptr) {
    return;
  }
  char* base = static_cast<char*>(p) - kHead;
  if (base[sizeof(std::size_t)] != 0 && t_open) {
    std::size_t n = 0;
    std::memcpy(&n, base, sizeof n);
    t_asked -= static_cast<std::int64_t>(n);
    t_taken -= Handed(base);
  }
  std::free(base);
}

class Window {
 public:
  Window() {
    t_asked = 0;
    t_taken = 0;
    t_open = true;
  }
  ~Window() { t_open = false; }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  std::int64_t Asked() const { return t_asked; }
  std::int64_t Taken() const { return t_taken; }
};
}  // namespace HeapCount

// Over-aligned blocks keep the library's own pair of functions.
void* operator new(std::size_t n) { return HeapCount::Allocate(n); }
void* operator new[](std::size_t n) { return HeapCount::Allocate(n); }
void operator delete(void* p) noexcept { HeapCount::Free(p); }
void operator delete[](void* p) noexcept { HeapCount::Free(p); }
void operator delete(void* p, std::size_t) noexcept { HeapCount::Free(p); }
void operator delete[](void* p, std::size_t) noexcept { HeapCount::Free(p); }

namespace {

// Deepest nesting of arrays and objects in a JSON text.
int64_t Depth(const std::string& text) {
  int64_t depth = 0;
  int64_t deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

customapi::CustomRequest Decode(const std::string& body, size_t* depth) {
  customapi::CustomRequest req;
  EXPECT_FALSE(json::DecodeFirst(body, req, depth)) << body.substr(0, 200);
  return req;
}

// Every member of an ad request that carries JSON of any depth into a bid request: none may
// come out more levels deeper than the start-up check allows for, and one does.
TEST(Door, BidRequestsNestAtMostTheAllowedLevelsDeeperThanTheAdRequest) {
  const std::string deep = std::string(20, '[') + std::string(20, ']');
  const std::string imp = R"("id":"1","banner":{"w":1,"h":1})";
  const std::vector<std::string> members = {
      R"("imp":[{)" + imp + R"(,"metric":[{"type":"t","ext":X}]}])",
      R"("imp":[{"id":"1","video":{"mimes":["m"],"protocol":2,"ext":X}}])",
      R"("imp":[{)" + imp + R"(,"audio":{"mimes":["m"],"ext":X}}])",
      R"("imp":[{"id":"1","native":{"request":{"assets":[]},"ext":X}}])",
      R"("imp":[{)" + imp + R"(,"pmp":{"private_auction":1,"ext":X}}])",
      R"("imp":[{)" + imp + R"(}],"site":{"id":"s","ext":X,"publisher":{"id":"p","ext":X}})",
      R"("imp":[{)" + imp + R"(}],"app":{"bundle":"b","ext":X,"publisher":{"id":"p","ext":X}})",
      R"("imp":[{)" + imp + R"(}],"device":{"ua":"u","ext":X,"geo":{"lat":1,"ext":X}})",
      R"("imp":[{)" + imp + R"(}],"user":{"id":"u","ext":X,"geo":{"ext":X},)"
                            R"("data":[{"id":"d","ext":X,"segment":[{"id":"s","ext":X}]}]})",
      R"("imp":[{)" + imp + R"(}],"regs":{"gdpr":1,"ext":X})",
      R"("imp":[{)" + imp + R"(}],"restrictions":{"bcat":["c"],"ext":X})",
      R"("imp":[{)" + imp + R"(}],"dooh":{"id":"d","pub":{"id":"p","ext":X}})",
  };
  customapi::Dsp v25, v30;
  v25.Ver = "2.5";
  v30.Ver = "3.0";
  int64_t most_added = 0;
  for (std::string member : members) {
    for (size_t at = member.find('X'); at != std::string::npos; at = member.find('X')) {
      member.replace(at, 1, deep);
    }
    const std::string body = R"({"id":"r","tmax":100,)" + member + "}";
    size_t depth = 0;
    const customapi::CustomRequest req = Decode(body, &depth);
    ad::DspRequests requests(request25::FormCommonObjects(req), request30::FormCommonObjects(req));
    for (const customapi::Dsp* dsp : {&v25, &v30}) {
      const std::string sent = requests.EncodeFor(*dsp, req.TMax);
      const int64_t added = Depth(sent) - static_cast<int64_t>(depth);
      EXPECT_LE(added, validate::kBidRequestExtraLevels) << dsp->Ver << " " << member;
      most_added = std::max(most_added, added);
    }
  }
  EXPECT_EQ(most_added, validate::kBidRequestExtraLevels);
}

TEST(Door, RefusesPastEachBoundWithItsMessage) {
  settings::Settings limits = settings::Defaults();
  limits.ad_request_max_depth = 4;
  limits.ad_request_max_impressions = 2;
  limits.ad_request_max_dsps = 1;
  limits.ad_request_max_values = 12;
  struct Case {
    std::string body;
    std::optional<std::string> message;
  };
  const std::string dsp = R"({"id":1,"ver":"2.5","ping_url":"http://127.0.0.1:1/"})";
  const std::string three = R"([{"id":"1"},{"id":"2"},{"id":"3"}])";
  for (const Case& c : std::vector<Case>{
           {R"({"id":"r","imp":[{"id":"1"},{"id":"2"}],"dsp":[)" + dsp + "]}", std::nullopt},
           {R"({"id":"r","imp":[{"id":"1"}],"user":{"ext":[[1]]}})", std::nullopt},
           {R"({"id":"r","imp":[{"id":"1"}],"user":{"ext":[[[1]]]}})",
            "Request Error: nested deeper than 4 levels"},
           {R"({"id":"r","imp":)" + three + "}", "Request Error: more than 2 impressions"},
           {R"({"id":"r","Imp":)" + three + "}", "Request Error: more than 2 impressions"},
           {R"({"id":"r","imp":[{"id":"1"}],"dsp":[)" + dsp + "," + dsp + "]}",
            "Request Error: more than 1 DSPs"},
           {R"({"id":"r","imp":[{"id":"1"}],"DSP":[)" + dsp + "," + dsp + "]}",
            "Request Error: more than 1 DSPs"},
           {R"({"id":"r","imp":[{"id":"1"}],"user":{"data":[{},{},{},{},{}]}})",
            std::nullopt},
           {R"({"id":"r","imp":[{"id":"1"}],"user":{"data":[{},{},{},{},{},{}]}})",
            "Request Error: more than 12 values"},
           {R"({"id":"r","imp":[{"id":1}]})", "Request Error"},
           {"[]", "Request Error"},
           {"", "Request Error"},
       }) {
    customapi::CustomRequest req;
    const auto refused = validate::DecodeAtTheDoor(c.body, req, limits, nullptr);
    EXPECT_EQ(refused.has_value(), c.message.has_value()) << c.body;
    if (refused && c.message) {
      EXPECT_EQ(refused->status, 400) << c.body;
      EXPECT_EQ(refused->message, *c.message) << c.body;
    }
  }
  customapi::CustomRequest passed;
  ASSERT_FALSE(validate::DecodeAtTheDoor(R"({"id":"r","IMP":[{"id":"9"}]} trailing)", passed,
                                         limits, nullptr));
  ASSERT_EQ(passed.Imp.size(), 1u);
  EXPECT_EQ(passed.Imp[0].ID, "9");
}

std::string Repeated(std::string_view entry, size_t count) {
  std::string list;
  for (size_t i = 0; i < count; ++i) {
    list += std::string(i > 0 ? "," : "") + std::string(entry);
  }
  return list;
}

std::uint64_t ChargeOf(const std::string& body, const settings::Settings& limits) {
  json::Doc doc;
  EXPECT_FALSE(json::Doc::Parse(body, json::Doc::Mode::FirstValue, doc)) << body.substr(0, 200);
  return validate::HandlingCharge(doc, limits);
}

// What decoding an ad request really builds: the heap its records hold once read, as the
// allocator was asked for it and as it handed it out.
struct Decoded {
  std::int64_t asked = 0;
  std::int64_t taken = 0;
  std::uint64_t counted = 0;  // what the door's count says the records take
};

Decoded Decode(const std::string& body) {
  json::Doc doc;
  EXPECT_FALSE(json::Doc::Parse(body, json::Doc::Mode::FirstValue, doc)) << body.substr(0, 200);
  customapi::CustomRequest req;
  const HeapCount::Window window;
  EXPECT_FALSE(json::Read(doc, req)) << body.substr(0, 200);
  return Decoded{window.Asked(), window.Taken(),
                 json::WhatReadBuilds<customapi::CustomRequest>(doc).bytes};
}

// Lists whose tiny entries each become a whole record, or a text on the heap: each entry is
// charged at least what decoding it really builds, at the multiple its copies take, however few
// bytes it takes in the body.
TEST(Door, EachListEntryIsChargedAtLeastTheRecordItBecomes) {
  const settings::Settings limits = settings::Defaults();
  const auto multiple = static_cast<std::int64_t>(limits.ad_request_built_multiple);
  struct Case {
    std::string name;
    std::string frame;  // "@" stands for the list's entries
    std::string entry;
  };
  const std::string imp = R"("imp":[{"id":"1",)";
  const std::string text16 = "\"" + std::string(16, 't') + "\"";
  const std::string text31 = "\"" + std::string(31, 't') + "\"";
  for (const Case& c : std::vector<Case>{
           {"native assets of null", imp + R"("native":{"request":{"assets":[@]}}}]})", "null"},
           {"native assets of {\"id\":1}", imp + R"("native":{"request":{"assets":[@]}}}]})",
            R"({"id":1})"},
           {"companion ads of {}", imp + R"("video":{"mimes":["m"],"companionad":[@]}}]})", "{}"},
           {"deals of {}", imp + R"("pmp":{"deals":[@]}}]})", "{}"},
           {"user data of {}", R"("user":{"data":[@]}})", "{}"},
           {"segments of {}", R"("user":{"data":[{"segment":[@]}]}})", "{}"},
           {"an integer list", imp + R"("video":{"mimes":["m"],"protocols":[@]}}]})", "0"},
           {"texts of 16 bytes", imp + R"("banner":{"mimes":[@]}}]})", text16},
           {"texts of 31 bytes", R"("site":{"cat":[@]}})", text31},
       }) {
    auto body = [&](size_t count) {
      std::string frame = "{\"id\":\"r\"," + c.frame;
      return frame.replace(frame.find('@'), 1, Repeated(c.entry, count));
    };
    Decode(body(1));  // the records' key tables are built on their first read
    const Decoded none = Decode(body(0));
    const Decoded many = Decode(body(1000));
    const std::int64_t asked = many.asked - none.asked;
    const std::int64_t taken = many.taken - none.taken;
    ASSERT_GT(asked, 1000) << c.name << ": each entry builds something";
    // The count covers every byte decoding asks for...
    EXPECT_GE(static_cast<std::int64_t>(many.counted - none.counted), asked) << c.name;
    // ...and the charge what the records really take, for each of their copies.
    const auto charged =
        static_cast<std::int64_t>(ChargeOf(body(1000), limits) - ChargeOf(body(0), limits));
    EXPECT_GE(charged, multiple * taken) << c.name;
  }
}

// The door charges the body's reservation before it builds anything: a request that the budget
// cannot hold is refused with 503 and leaves the budget as it found it; one it can hold keeps its
// charge until the reservation is released.
TEST(Door, ChargesTheBodyBudgetOrRefusesWith503) {
  settings::Settings limits = settings::Defaults();
  const std::string body = R"({"id":"r","imp":[{"id":"1","native":{"request":{"assets":[)" +
                           Repeated("null", 5000) + "]}}}]}";
  const std::uint64_t charge = ChargeOf(body, limits);
  http::BodyBudget budget;
  budget.SetMultiple(static_cast<std::uint64_t>(limits.http_body_handling_multiple));
  budget.SetLimit(charge);  // its three quarters, the most a large body may hold, fall short
  {
    http::BodyReservation held(&budget);
    ASSERT_TRUE(held.GrowTo(body.size()));
    customapi::CustomRequest req;
    const auto refused = validate::DecodeAtTheDoor(body, req, limits, &held);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_TRUE(req.Imp.empty()) << "nothing is built before the charge is held";
    EXPECT_EQ(budget.InUse(), body.size() * limits.http_body_handling_multiple);
  }
  EXPECT_EQ(budget.InUse(), 0u);

  http::BodyBudget roomy;
  roomy.SetMultiple(static_cast<std::uint64_t>(limits.http_body_handling_multiple));
  roomy.SetLimit(2 * charge);
  http::BodyReservation held(&roomy);
  ASSERT_TRUE(held.GrowTo(body.size()));
  customapi::CustomRequest req;
  ASSERT_FALSE(validate::DecodeAtTheDoor(body, req, limits, &held));
  EXPECT_GE(roomy.InUse(), charge);
  ASSERT_EQ(req.Imp.size(), 1u);
  held.Release();
  EXPECT_EQ(roomy.InUse(), 0u);
}

TEST(Door, SettingsThatContradictEachOtherAreNamed) {
  EXPECT_EQ(validate::CheckDoorSettings(settings::Defaults()), std::nullopt);

  settings::Settings deep = settings::Defaults();
  deep.ad_request_max_depth = deep.json_max_depth - 2;
  EXPECT_EQ(validate::CheckDoorSettings(deep), std::nullopt) << "two levels below is enough";
  deep.ad_request_max_depth += 1;
  const auto depth_line = validate::CheckDoorSettings(deep);
  ASSERT_TRUE(depth_line);
  EXPECT_NE(depth_line->find("ad_request_max_depth"), std::string::npos) << *depth_line;
  EXPECT_NE(depth_line->find("json_max_depth"), std::string::npos) << *depth_line;

  settings::Settings small_budget = settings::Defaults();
  small_budget.http_body_budget_bytes = 4 * small_budget.http_body_limit_bytes;
  small_budget.http_body_handling_multiple = 3;
  EXPECT_EQ(validate::CheckDoorSettings(small_budget), std::nullopt);
  small_budget.http_body_handling_multiple = 4;
  const auto budget_line = validate::CheckDoorSettings(small_budget);
  ASSERT_TRUE(budget_line);
  for (const char* name :
       {"http_body_limit_bytes", "http_body_handling_multiple", "http_body_budget_bytes"}) {
    EXPECT_NE(budget_line->find(name), std::string::npos) << *budget_line;
  }
}

}  // namespace
