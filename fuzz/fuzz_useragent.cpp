// A User-Agent header against the shipped uap-core rules.

#include "fuzz/fuzz_support.h"
#include "platform/settings/settings.h"
#include "platform/useragent/parser.h"

namespace {

const useragent::Parser& Shipped() {
  static const auto parser = useragent::LoadReportingProblems(settings::Get().useragent_regexes);
  return *parser;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A rule file that failed to load would leave every input at "Other" and fuzz nothing.
  const useragent::Parser& parser = Shipped();
  fuzz::Require(parser.RuleCount(useragent::Section::kUserAgent) > 0, "User-Agent rules loaded");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const useragent::Client client = Shipped().Parse(fuzz::Text(data, size));
  (void)useragent::IsMobile(client);
  return 0;
}
