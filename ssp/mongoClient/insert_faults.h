#pragma once

#include <cstdint>
#include <string_view>

// Whose fault a failed insert is. Only an error that says so is the documents' fault: those are
// split out and kept aside at once. An outage gives the work back for a later run. Anything else
// may be the server's state (a role taken away, a full disk, a lock) as much as the documents:
// it is split out too, and judged the documents' fault when the server stores the other
// documents of the same work; when it stores none, the work is tried again a bounded number of
// times before its refused documents are kept aside.

namespace mongoClient {

enum class Blame {
  kDocuments,  // the same documents would be refused again, whatever the server's state
  kOutage,     // lost connection, time-out, a server stepping down or going away
  kUnknown,    // neither said: told apart by what else the server stores
};

// An error of the driver (`domain`, `code` of its bson_error_t, MONGOC_ERROR_API_VERSION_2).
Blame BlameOfDriverError(uint32_t domain, uint32_t code, std::string_view message);

// A server error code, of a whole command or of one document's write error.
Blame BlameOfServerCode(int64_t code, std::string_view message);

}  // namespace mongoClient
