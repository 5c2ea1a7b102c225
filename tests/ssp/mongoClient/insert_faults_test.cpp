// Whose fault a refused insert is, for the refusals the servers send.
#include "ssp/mongoClient/insert_faults.h"

#include <gtest/gtest.h>

namespace mongoClient {
namespace {

TEST(InsertFaults, KeyRefusalsBlameTheDocumentsAndOtherBadValuesNothing) {
  struct Case {
    int64_t code;
    const char* message;
    Blame blame;
  };
  const Case cases[] = {
      // FerretDB v1.24, at any depth of the document.
      {2, R"(invalid key: "a.b" (key must not contain '.' sign))", Blame::kDocuments},
      {2, R"(invalid key: "$x" (key must not start with '$' sign))", Blame::kDocuments},
      {2, "nested arrays are not supported", Blame::kDocuments},
      // MongoDB before 5.0, then later ones.
      {2, "Document can't have $ prefixed field names: $x", Blame::kDocuments},
      {52, "Document can't have $ prefixed field names: $x", Blame::kDocuments},
      {57, "The dotted field 'a.b' in 'a.b' is not valid for storage.", Blame::kDocuments},
      // A code 2 that names no document's key.
      {2, "refused by the test relay, code 2", Blame::kUnknown},
      {13, "not authorized on go_tolvex to execute command", Blame::kUnknown},
      {91, "The server is in quiesce mode and will shut down", Blame::kOutage},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BlameOfServerCode(c.code, c.message), c.blame) << c.code << " " << c.message;
  }
}

}  // namespace
}  // namespace mongoClient
