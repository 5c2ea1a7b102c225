#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ssp/mongoClient/bson_doc.h"
#include "ssp/mongoClient/mongo_session.h"
#include "ssp/mongoClient/record_read.h"

// Sessions on the event database. Nothing is kept between operations: each one dials a new
// session and closes it when done.

namespace mongoClient {

// A session and one collection of the event database, as MongoCollection gives them. Without
// a session (the connection failed, already logged) the collection is unusable: check `ok()`.
// Closing (or destroying) drops the collection before the session.
struct MongoHandle {
  std::optional<Session> session;
  Collection collection;

  bool ok() const { return session.has_value() && collection.valid(); }
  void Close() {
    collection = Collection();
    session.reset();
  }
};

// Prints "Mongo COnnect", dials and authenticates with the current options. A failure is
// logged as "Error in connecting to MongoDB! " and the error, and gives no session.
std::optional<Session> MongoConnect();

// A new session and the collection `collectionName` of the event database.
MongoHandle MongoCollection(const std::string& collectionName);

// Replaces the options that MongoConnect dials with (nullopt: the settings' values again).
// For tests that need another server or a short time-out.
void SetMongoOptions(std::optional<MongoOptions> options);
MongoOptions CurrentMongoOptions();

// Every result of `pipeline` read into a fresh T (see record_read.h), in result order; after a
// failure, the records read before it and the error.
template <class T>
struct Records {
  std::vector<T> records;
  std::optional<Error> error;
};

template <class T>
Records<T> AggregateInto(Collection& collection, const Bson& pipeline) {
  AggregateResult got = collection.Aggregate(pipeline);
  Records<T> out;
  out.records.reserve(got.documents.size());
  for (const Document& doc : got.documents) {
    ReadRecord(doc, out.records.emplace_back());
  }
  out.error = std::move(got.error);
  return out;
}

}  // namespace mongoClient
