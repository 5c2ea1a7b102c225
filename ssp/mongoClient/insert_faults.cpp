#include "ssp/mongoClient/insert_faults.h"

#include <mongoc/mongoc.h>

namespace mongoClient {

namespace {

struct NamedCode {
  int64_t code;
  const char* name;
  // When set, the code blames the documents only with this in its message: the code alone is
  // too general to say so.
  const char* message_part = nullptr;
};

// Server codes that name a document: what it holds, not the server's state, is refused.
constexpr NamedCode kDocumentCodes[] = {
    {15, "Overflow"},  // nested deeper than the server's limit
    {22, "InvalidBSON"},
    {52, "DollarPrefixedFieldName"},
    {53, "InvalidIdField"},
    {55, "InvalidDBRef"},
    {56, "EmptyFieldName"},
    {57, "DottedFieldName"},
    {121, "DocumentValidationFailure"},
    {10334, "BSONObjectTooLarge"},
    {17280, "KeyTooLong"},
    // FerretDB: its SQLite store cannot hold a document nested that deep.
    {1, "InternalError", "malformed JSON"},
    // FerretDB: arrays inside arrays.
    {2, "BadValue", "nested arrays are not supported"},
    // FerretDB: a key holding '.' or starting with '$', at any depth
    // ("invalid key: \"a.b\" (key must not contain '.' sign)").
    {2, "BadValue", "(key must not contain '.' sign)"},
    {2, "BadValue", "(key must not start with '$' sign)"},
    // MongoDB before 5.0: a top-level key starting with '$' (later ones answer code 52).
    {2, "BadValue", "Document can't have $ prefixed field names"},
};

// Server codes of a server going away or being unreachable: the same insert may work later.
constexpr NamedCode kOutageCodes[] = {
    {6, "HostUnreachable"},
    {7, "HostNotFound"},
    {50, "MaxTimeMSExpired"},
    {89, "NetworkTimeout"},
    {91, "ShutdownInProgress"},
    {189, "PrimarySteppedDown"},
    {202, "NetworkInterfaceExceededTimeLimit"},
    {262, "ExceededTimeLimit"},
    {9001, "SocketException"},
    {10107, "NotWritablePrimary"},
    {11600, "InterruptedAtShutdown"},
    {11602, "InterruptedDueToReplStateChange"},
    {13435, "NotPrimaryNoSecondaryOk"},
    {13436, "NotPrimaryOrSecondary"},
};

template <size_t N>
bool Listed(const NamedCode (&table)[N], int64_t code, std::string_view message) {
  for (const NamedCode& row : table) {
    if (row.code == code &&
        (row.message_part == nullptr || message.find(row.message_part) != std::string_view::npos)) {
      return true;
    }
  }
  return false;
}

}  // namespace

Blame BlameOfServerCode(int64_t code, std::string_view message) {
  if (Listed(kOutageCodes, code, message)) {
    return Blame::kOutage;
  }
  if (Listed(kDocumentCodes, code, message)) {
    return Blame::kDocuments;
  }
  return Blame::kUnknown;
}

Blame BlameOfDriverError(uint32_t domain, uint32_t code, std::string_view message) {
  switch (domain) {
    case MONGOC_ERROR_SERVER:
      return BlameOfServerCode(code, message);
    case MONGOC_ERROR_STREAM:
    case MONGOC_ERROR_SERVER_SELECTION:
    case MONGOC_ERROR_PROTOCOL:
    case MONGOC_ERROR_WRITE_CONCERN:
      return Blame::kOutage;
    case MONGOC_ERROR_BSON:
      // The driver's own refusal of a document it cannot send.
      return code == MONGOC_ERROR_BSON_INVALID ? Blame::kDocuments : Blame::kUnknown;
    case MONGOC_ERROR_CLIENT:
      // A message over the server's limit: smaller parts of it may go.
      return code == MONGOC_ERROR_CLIENT_TOO_BIG ? Blame::kDocuments : Blame::kUnknown;
    default:
      return Blame::kUnknown;
  }
}

}  // namespace mongoClient
