#include "ssp/mongoClient/event_moves.h"

#include "platform/json/json.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/redis_client.h"

namespace mongoClient {

namespace {

struct MoveKind {
  const char* list;
  const char* collection;
  bool print;  // the entries and the list name go to standard output
};

constexpr MoveKind kRequests{"mongo_request", "ssp_zurequest_", true};
constexpr MoveKind kResponses{"mongo_response", "ssp_zuresponse_", false};
constexpr MoveKind kWins{"mongo_win", "ssp_zuwinnotice_", false};

// The documents that can be stored, and how many entries had none. The server refuses a
// whole batch for one null document, so such an entry is left out rather than sent.
std::vector<Bson> Storable(const std::vector<std::string>& entries, size_t& skipped) {
  std::vector<Bson> out;
  out.reserve(entries.size());
  skipped = 0;
  for (std::optional<Bson>& doc : EventDocuments(entries)) {
    if (doc) {
      out.push_back(std::move(*doc));
    } else {
      ++skipped;
    }
  }
  return out;
}

void Move(const MoveKind& kind, const std::string& suffix) {
  const std::string list = kind.list + suffix;
  const std::vector<std::string> entries = redisClient::Shared().LRange(list, kMoveLastIndex);
  if (kind.print) {
    logger::Stdout.Println(entries);
  }
  // The collection follows the moment of the copy, not the list's own suffix.
  const std::string quarter = QuarterHourSuffix(LocalTime(Now()));
  if (kind.print) {
    logger::Stdout.Println(list);
  }
  MongoHandle handle = MongoCollection(kind.collection + quarter);
  if (!handle.ok()) {
    return;  // the connection failure is in the service log
  }
  size_t skipped = 0;
  const std::vector<Bson> documents = Storable(entries, skipped);
  if (skipped > 0) {
    logger::Stdout.Println(skipped, "entries of", list, "are not JSON documents: not copied");
  }
  const InsertResult result = handle.collection.InsertOrdered(documents);
  logger::Stdout.Println(result.error ? result.error->message : std::string("<nil>"));
  handle.Close();
}

}  // namespace

std::vector<std::optional<Bson>> EventDocuments(const std::vector<std::string>& entries) {
  std::vector<std::optional<Bson>> out;
  out.reserve(entries.size());
  for (const std::string& entry : entries) {
    json::Value value;
    if (json::Unmarshal(entry, value)) {
      value = json::Value();
    }
    out.push_back(ToDocument(value));
  }
  return out;
}

void MongoRequestMove(const std::string& tableSuffix2) { Move(kRequests, tableSuffix2); }

void MongoResponseMove(const std::string& tableSuffix2) { Move(kResponses, tableSuffix2); }

void MongoWinMove(const std::string& tableSuffix2) { Move(kWins, tableSuffix2); }

}  // namespace mongoClient
