#pragma once

#include <mongoc/mongoc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp/mongoClient/bson_doc.h"

// The MongoDB driver behind three small owners: Session (a connection), Collection and Cursor.
// A Session is used by one thread at a time and never shared; every operation dials its own.

namespace mongoClient {

struct MongoOptions {
  std::string address;   // host[:port]; no port means 27017
  std::string database;  // the events' database, also the one the user authenticates against
  std::string user;
  std::string password;
  // Bounds connecting, each wait for a usable server and each read or write.
  std::chrono::milliseconds timeout{30000};
};

// The settings' values (mongo_address, mongo_database, ...).
MongoOptions OptionsFromSettings();

// Ordered inserts go out in batches of at most this many documents.
inline constexpr size_t kInsertBatch = 1000;

// What one insert command may carry, from the server's hello answer (MongoDB's own values
// when it gives none).
struct ServerLimits {
  size_t max_document = 16 * 1024 * 1024;  // maxBsonObjectSize
  size_t max_message = 48000000;           // maxMessageSizeBytes
  size_t max_batch = kInsertBatch;         // documents per insert, at most maxWriteBatchSize

  // The documents of one insert command: it carries them inside one BSON document, which the
  // server takes up to max_document (plus a small allowance for the command's own members),
  // within a message of at most max_message.
  size_t max_command_bytes() const {
    return max_document < max_message ? max_document : max_message;
  }
};

// A document the server will not store, by its position in the insert.
struct Refused {
  size_t index;
  std::string reason;
  // The error blamed neither the document nor an outage (Blame::kUnknown): whether it is the
  // document's fault only the documents stored beside it can tell.
  bool unknown = false;
};

struct InsertResult {
  int64_t inserted = 0;          // documents the server stored
  int64_t duplicates = 0;        // InsertOnce: documents whose "_id" was stored already
  std::vector<Refused> refused;  // InsertOnce: documents refused, in order of position
  int batches = 0;               // insert commands sent
  std::optional<Error> error;    // InsertOnce: an outage (mongoClient::Blame::kOutage)
};

struct AggregateResult {
  std::vector<Document> documents;  // read before a failure, if one came
  std::optional<Error> error;
};

// An aggregation cursor (mongoc_cursor_t).
class Cursor {
 public:
  explicit Cursor(mongoc_cursor_t* cursor) : cursor_(cursor) {}

  // Every remaining document, then the cursor's error if it failed.
  AggregateResult ReadAll();

 private:
  struct Free {
    void operator()(mongoc_cursor_t* cursor) const;
  };
  std::unique_ptr<mongoc_cursor_t, Free> cursor_;
};

// One collection of a session (mongoc_collection_t). It must not outlive its Session.
class Collection {
 public:
  Collection() = default;  // no collection: every operation fails
  Collection(mongoc_collection_t* collection, std::string database, ServerLimits limits = {})
      : collection_(collection), database_(std::move(database)), limits_(limits) {}

  bool valid() const { return collection_ != nullptr; }
  std::string Name() const;
  std::string FullName() const;  // "<database>.<name>"

  // One ordered insert of `documents`, in list order and batches of at most kInsertBatch,
  // sent also when there are none; stops at the first failure, keeping what was stored before.
  InsertResult InsertOrdered(const std::vector<Bson>& documents);
  std::optional<Error> InsertOne(const Bson& document);
  // Inserts documents that carry their own "_id", unordered, in batches that fit the server's
  // limits by count and by bytes. A document whose "_id" is already stored counts as done (a
  // batch sent again after a crash or by an overlapping run). Every document the server refuses
  // is listed in `refused` and all the others are stored: a batch refused as a whole is split
  // until the refused ones stand alone. That goes for refusals of the documents (too deep, too
  // large, a shape the server does not take: insert_faults.h) and for errors that blame neither
  // the documents nor an outage, which are marked `unknown`. On an outage `error` is set: what
  // was stored before stays, and the rest was not sent.
  InsertResult InsertOnce(const std::vector<Bson>& documents);
  // Runs `pipeline` (an array, or a document keyed "0", "1", ...) and reads every result.
  AggregateResult Aggregate(const Bson& pipeline);

 private:
  struct Sent;
  Sent SendInsert(const std::vector<const Bson*>& documents, bool ordered, InsertResult& result);
  // InsertOnce of documents[order[from..to)], halving a batch the server refuses as a whole.
  // False on an outage (result.error set).
  bool InsertSplitting(const std::vector<Bson>& documents, const std::vector<size_t>& order,
                       size_t from, size_t to, InsertResult& result);

  struct Free {
    void operator()(mongoc_collection_t* collection) const;
  };
  std::unique_ptr<mongoc_collection_t, Free> collection_;
  std::string database_;
  ServerLimits limits_;
};

// A connection to the MongoDB server (mongoc_client_t), authenticated when Dial gives it.
class Session {
 public:
  // Connects and authenticates (against the options' database); the error when either fails.
  static std::variant<Session, Error> Dial(const MongoOptions& options);

  Collection Open(std::string_view database, std::string_view name) const;
  // The names of the collections of `database`.
  std::variant<std::vector<std::string>, Error> CollectionNames(std::string_view database) const;
  void Close();

 private:
  struct Free {
    void operator()(mongoc_client_t* client) const;
  };
  explicit Session(mongoc_client_t* client) : client_(client) {}
  void ReadLimits();
  std::unique_ptr<mongoc_client_t, Free> client_;
  ServerLimits limits_;
};

}  // namespace mongoClient
