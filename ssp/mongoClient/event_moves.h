#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ssp/mongoClient/bson_doc.h"

// The five-minute copy's three moves: the buffered event lists of one five-minute suffix are
// copied, newest first, into the event collections of the quarter-hour in which the move runs.
// Nothing is removed from Redis, so copying a list again stores its entries again.

namespace mongoClient {

// At most this many entries are read from the head of a list: LRANGE 0 kMoveLastIndex.
inline constexpr int64_t kMoveLastIndex = 20000;

// "mongo_request" + suffix into "ssp_zurequest_" + quarter-hour suffix; prints the entries and
// the list name before connecting, then the insert's outcome.
void MongoRequestMove(const std::string& tableSuffix2);
// "mongo_response" + suffix into "ssp_zuresponse_" + quarter-hour suffix.
void MongoResponseMove(const std::string& tableSuffix2);
// "mongo_win" + suffix into "ssp_zuwinnotice_" + quarter-hour suffix.
void MongoWinMove(const std::string& tableSuffix2);

// The stored document of each buffered entry, in list order. An entry that is not JSON reads
// as null, and null, like any value that is not an object, has no document: nullopt in its
// place.
std::vector<std::optional<Bson>> EventDocuments(const std::vector<std::string>& entries);

}  // namespace mongoClient
