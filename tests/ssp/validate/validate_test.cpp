/*
 * Table-driven tests of validate::ValidateRequest. Each case's JSON body is unmarshalled into a
 * CustomRequest and validated, and the result must be either no errors or exactly one error with
 * the expected text. The cases cover tmax, the request ID, the impression list and media
 * combinations. Two further tests check that a realistic fixture request passes and that repeated
 * validation of a default request gives matching errors.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/json/json.h"
#include "ssp/validate/validate.h"
#include "tests/support/fixture.h"

namespace {

struct RequestCase {
  const char* name;
  const char* body;
  const char* want;  // "" when the request is valid
};

// gtest calls this overload to print a parameter, so failure messages and listings show only the
// case name and not the raw struct.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class ValidateRequestTable : public ::testing::TestWithParam<RequestCase> {};

// Every case is checked for at most one error. When no error is wanted, errs.front() sits in the
// failure message, which gtest evaluates only when the expectation fails, so front() is reached
// only on a non-empty list.
TEST_P(ValidateRequestTable, AnswersAtMostOneText) {
  customapi::CustomRequest req;
  // Unmarshal returns a falsy value on success, so a malformed body stops the case here and prints
  // the body.
  ASSERT_FALSE(json::Unmarshal(GetParam().body, req)) << GetParam().body;
  const auto errs = validate::ValidateRequest(req);
  if (std::string(GetParam().want).empty()) {
    EXPECT_TRUE(errs.empty()) << errs.front().Error();
  } else {
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs.front().Error(), GetParam().want);
  }
}

// A valid impression with ID "1" and a 300x250 banner, joined into bodies by adjacent
// string-literal concatenation and undefined after the table.
#define BANNER R"({"id":"1","banner":{"w":300,"h":250}})"

// A negative tmax passes while zero or absent fails. In id_checked_first the ID and impressions
// are both bad, but only the ID error is reported. Banner with audio and an impression with no
// media pass, banner with native fails, and repeated impression IDs pass.
const RequestCase kCases[] = {
    RequestCase{"valid", R"({"id":"r1","tmax":100,"imp":[)" BANNER R"(],"dsp":[]})", ""},
    RequestCase{"negative_tmax", R"({"id":"r1","tmax":-5,"imp":[)" BANNER "]}", ""},
    RequestCase{"tmax_zero", R"({"id":"r1","tmax":0,"imp":[)" BANNER "]}",
                "CustomRequest: tmax missing"},
    RequestCase{"tmax_absent", R"({"id":"r1","imp":[)" BANNER "]}", "CustomRequest: tmax missing"},
    RequestCase{"id_checked_first", R"({"id":"","imp":[]})", "CustomRequest: request ID missing"},
    RequestCase{"no_imps", R"({"id":"r1","tmax":100,"imp":[]})",
                "CustomRequest: request has no impressions"},
    RequestCase{"imps_null", R"({"id":"r1","tmax":100,"imp":null})",
                "CustomRequest: request has no impressions"},
    RequestCase{"banner_audio", R"({"id":"r","tmax":1,"imp":[{"id":"1","banner":{},"audio":{}}]})",
                ""},
    RequestCase{"banner_native",
                R"({"id":"r","tmax":1,"imp":[{"id":"1","banner":{},"native":{}}]})",
                "CustomRequest: impression Format Error"},
    RequestCase{"no_media", R"({"id":"r","tmax":1,"imp":[{"id":"1"}]})", ""},
    RequestCase{"first_imp_fails", R"({"id":"r","tmax":1,"imp":[{},)" BANNER "," BANNER "]}",
                "CustomRequest: impression Format Error"},
    RequestCase{"second_of_three_fails",
                R"({"id":"r","tmax":1,"imp":[)" BANNER
                R"(,{"id":"2","video":{"mimes":["a"]}},)" BANNER "]}",
                "CustomRequest: impression Format Error"},
    RequestCase{"video_protocols_without_mimes",
                R"({"id":"r","tmax":1,"imp":[{"id":"1","video":{"protocols":[2]}}]})",
                "CustomRequest: impression Format Error"},
    RequestCase{"repeated_imp_ids_and_nothing_else",
                R"({"id":"r","tmax":1,"imp":[)" BANNER "," BANNER "]}", ""},
};

#undef BANNER

// The lambda turns each case name into the test-name suffix, so names must be unique and contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ValidateRequestTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ValidateRequest, RealisticRequestPasses) {
  customapi::CustomRequest req;
  ASSERT_FALSE(json::Unmarshal(testsupport::ReadFixture("customapi/ad_request.json"), req));
  EXPECT_TRUE(validate::ValidateRequest(req).empty());
}

// A default-constructed request yields exactly one error, and the two calls' errors are distinct
// objects with the same text.
TEST(ValidateRequest, EachFailureIsANewErrorValue) {
  customapi::CustomRequest req;
  const auto a = validate::ValidateRequest(req);
  const auto b = validate::ValidateRequest(req);
  ASSERT_EQ(a.size(), 1u);
  EXPECT_NE(&a.front(), &b.front());
  EXPECT_EQ(a.front().Error(), b.front().Error());
}

}  // namespace
