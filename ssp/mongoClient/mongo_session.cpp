/*
 * Wraps the C MongoDB driver. Session::Dial builds a URI from MongoOptions, pings to force
 * connecting and authenticating, then reads the server's size limits from its hello answer, and
 * Open passes a copy of those limits to each Collection. Every insert goes through SendInsert,
 * which builds a raw insert command and sorts its outcome into Done, Refused or Lost using the
 * blame rules of insert_faults. InsertOrdered stops at its first failure. InsertOnce sets aside
 * oversized documents, packs the rest into batches by count and bytes, and lets InsertSplitting
 * halve refused batches until each refused document stands alone.
 */
#include "ssp/mongoClient/mongo_session.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/settings/settings.h"
#include "ssp/mongoClient/insert_faults.h"

namespace mongoClient {

namespace {

// The driver writes its own diagnostics unless it is handed a handler; the service reports
// failures itself.
void Quiet(mongoc_log_level_t, const char*, const char*, void*) {}

// Installs the silent log handler and initializes the driver once per process, even when several
// threads dial at once; Dial calls it before any other driver call.
void EnsureDriver() {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_log_set_handler(Quiet, nullptr);
    mongoc_init();
  });
}

// Converts a time-out to the int32 milliseconds the driver's URI options take, never zero or
// negative and clamped at INT32_MAX; e.g. 30000 ms stays 30000, and 0 becomes 1.
int32_t Millis(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms <= 0) {
    return 1;
  }
  return ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                  : static_cast<int32_t>(ms);
}

// A missing key or a non-numeric value reads as 0, which ReadLimits treats as "not given" and
// SendInsert as nothing stored.
int64_t NumberOf(const bson_t* doc, const char* key) {
  bson_iter_t it;
  if (!bson_iter_init_find(&it, doc, key)) {
    return 0;
  }
  return BSON_ITER_HOLDS_NUMBER(&it) ? bson_iter_as_int64(&it) : 0;
}

// The first write error or write-concern error of an insert's reply, if any.
std::optional<Error> WriteError(const bson_t* reply) {
  bson_iter_t it;
  bson_iter_t inner;
  // A write error is checked before a write-concern error, and only the first entry of writeErrors
  // is read; a missing errmsg still yields a generic Error, so the insert is never taken as done.
  if (bson_iter_init_find(&it, reply, "writeErrors") && BSON_ITER_HOLDS_ARRAY(&it) &&
      bson_iter_recurse(&it, &inner) && bson_iter_next(&inner) &&
      BSON_ITER_HOLDS_DOCUMENT(&inner)) {
    bson_iter_t field;
    if (bson_iter_recurse(&inner, &field) && bson_iter_find(&field, "errmsg") &&
        BSON_ITER_HOLDS_UTF8(&field)) {
      return Error{bson_iter_utf8(&field, nullptr)};
    }
    return Error{"write error"};
  }
  if (bson_iter_init_find(&it, reply, "writeConcernError") && BSON_ITER_HOLDS_DOCUMENT(&it)) {
    bson_iter_t field;
    if (bson_iter_recurse(&it, &field) && bson_iter_find(&field, "errmsg") &&
        BSON_ITER_HOLDS_UTF8(&field)) {
      return Error{bson_iter_utf8(&field, nullptr)};
    }
    return Error{"write concern error"};
  }
  return std::nullopt;
}

}  // namespace

// The settings are read afresh on each call; mongo_timeout_seconds is whole seconds, e.g. 5
// becomes 5000 ms.
MongoOptions OptionsFromSettings() {
  const settings::Settings& s = settings::Get();
  MongoOptions o;
  o.address = s.mongo_address;
  o.database = s.mongo_database;
  o.user = s.mongo_user;
  o.password = s.mongo_password;
  o.timeout = std::chrono::seconds(s.mongo_timeout_seconds);
  return o;
}

void Cursor::Free::operator()(mongoc_cursor_t* cursor) const { mongoc_cursor_destroy(cursor); }

// Each document is copied, because the pointer the cursor hands out is only valid until the next
// mongoc_cursor_next; after a failure the documents already read are kept.
AggregateResult Cursor::ReadAll() {
  AggregateResult out;
  if (cursor_ == nullptr) {
    out.error = Error{"no cursor"};
    return out;
  }
  const bson_t* doc = nullptr;
  while (mongoc_cursor_next(cursor_.get(), &doc)) {
    out.documents.emplace_back(Bson::Adopt(bson_copy(doc)));
  }
  bson_error_t err;
  if (mongoc_cursor_error(cursor_.get(), &err)) {
    out.error = Error{err.message};
  }
  return out;
}

void Collection::Free::operator()(mongoc_collection_t* collection) const {
  mongoc_collection_destroy(collection);
}

std::string Collection::Name() const {
  return collection_ ? mongoc_collection_get_name(collection_.get()) : "";
}

std::string Collection::FullName() const { return collection_ ? database_ + "." + Name() : ""; }

namespace {

// The server's duplicate-key code: InsertOnce counts such a document as already done rather than
// refused.
constexpr int32_t kDuplicateKey = 11000;

// An unordered insert's write errors: duplicates counted, every other refusal listed by batch
// position (SIZE_MAX when it names none), but for the first outage, which goes to `outage`.
void ReadWriteErrors(const bson_t* reply, InsertResult& result, std::vector<Refused>& refused,
                     std::optional<Error>& outage) {
  bson_iter_t it;
  bson_iter_t entry;
  if (!bson_iter_init_find(&it, reply, "writeErrors") || !BSON_ITER_HOLDS_ARRAY(&it) ||
      !bson_iter_recurse(&it, &entry)) {
    return;
  }
  // Missing fields leave code 0 and index -1; code 0 is in neither blame table, so such an entry
  // is blamed kUnknown and listed at SIZE_MAX.
  while (bson_iter_next(&entry)) {
    bson_iter_t field;
    int64_t code = 0;
    int64_t index = -1;
    std::string message = "write error";
    if (BSON_ITER_HOLDS_DOCUMENT(&entry) && bson_iter_recurse(&entry, &field)) {
      while (bson_iter_next(&field)) {
        const std::string_view key = bson_iter_key(&field);
        if (key == "code" && BSON_ITER_HOLDS_NUMBER(&field)) {
          code = bson_iter_as_int64(&field);
        } else if (key == "index" && BSON_ITER_HOLDS_NUMBER(&field)) {
          index = bson_iter_as_int64(&field);
        } else if (key == "errmsg" && BSON_ITER_HOLDS_UTF8(&field)) {
          message = bson_iter_utf8(&field, nullptr);
        }
      }
    }
    if (code == kDuplicateKey) {
      ++result.duplicates;
      continue;
    }
    const Blame blame = BlameOfServerCode(code, message);
    // Only the first outage message is kept; further outage entries are dropped while refusals of
    // documents are still listed.
    if (blame == Blame::kOutage) {
      if (!outage) {
        outage = Error{std::move(message)};
      }
    } else {
      refused.push_back(Refused{index >= 0 ? static_cast<size_t>(index) : SIZE_MAX,
                                std::move(message), blame == Blame::kUnknown});
    }
  }
}

}  // namespace

// The outcome of one insert command.
struct Collection::Sent {
  // Lost is an outage, which stops the caller; Refused makes InsertSplitting judge the batch again
  // in halves.
  enum class Outcome { Done, Refused, Lost } outcome = Outcome::Done;
  std::optional<Error> error;    // not Done: why
  bool unknown = false;          // Refused: by an error blaming neither the documents nor an outage
  std::vector<Refused> refused;  // unordered: documents refused alone, by batch position
};

Collection::Sent Collection::SendInsert(const std::vector<const Bson*>& documents, bool ordered,
                                        InsertResult& result) {
  // The insert command itself rather than the driver's bulk helpers: those refuse an empty
  // insert and check key names on the client, and the server is the one to judge both.
  bson_t command;
  bson_init(&command);
  const std::string name = Name();
  BSON_APPEND_UTF8(&command, "insert", name.c_str());
  bson_t array;
  bson_append_array_begin(&command, "documents", -1, &array);
  // BSON arrays are keyed by decimal positions "0", "1", ...; bson_uint32_to_string may point
  // `key` at a static string rather than key_buf.
  for (size_t i = 0; i < documents.size(); ++i) {
    char key_buf[16];
    const char* key = nullptr;
    const size_t key_len =
        bson_uint32_to_string(static_cast<uint32_t>(i), &key, key_buf, sizeof key_buf);
    bson_append_document(&array, key, static_cast<int>(key_len), documents[i]->get());
  }
  bson_append_array_end(&command, &array);
  BSON_APPEND_BOOL(&command, "ordered", ordered);

  bson_t reply;
  bson_error_t err;
  const bool ok =
      mongoc_collection_write_command_with_opts(collection_.get(), &command, nullptr, &reply, &err);
  // Counted even when the command itself failed.
  ++result.batches;
  Sent sent;
  // A failed command: an outage gives Lost, anything else Refused, marked unknown when the error
  // blames neither the documents nor an outage.
  if (!ok) {
    const Blame blame = BlameOfDriverError(err.domain, err.code, err.message);
    sent.outcome = blame == Blame::kOutage ? Sent::Outcome::Lost : Sent::Outcome::Refused;
    sent.unknown = blame == Blame::kUnknown;
    sent.error = Error{err.message};
  } else {
    // The server's "n" counts the stored documents, also when others in the same command were
    // refused.
    result.inserted += NumberOf(&reply, "n");
    // Ordered: the first write error or write-concern error, whatever its code, becomes the error,
    // and the outcome Refused.
    if (ordered) {
      sent.error = WriteError(&reply);
    } else {
      // Unordered: duplicates are counted and refusals listed while the outcome stays Done; only
      // an outage entry or a write-concern error sets an error, making it Lost.
      ReadWriteErrors(&reply, result, sent.refused, sent.error);
      bson_iter_t concern;
      if (!sent.error && bson_iter_init_find(&concern, &reply, "writeConcernError")) {
        sent.error = Error{"write concern error"};
      }
      if (sent.error) {
        sent.outcome = Sent::Outcome::Lost;
      }
    }
    if (sent.error && sent.outcome == Sent::Outcome::Done) {
      sent.outcome = Sent::Outcome::Refused;
    }
  }
  bson_destroy(&reply);
  bson_destroy(&command);
  return sent;
}

InsertResult Collection::InsertOrdered(const std::vector<Bson>& documents) {
  InsertResult result;
  if (collection_ == nullptr) {
    result.error = Error{"no collection"};
    return result;
  }
  // The do/while sends one command even for an empty list, with a count of 0.
  size_t at = 0;
  do {
    const size_t count = std::min(kInsertBatch, documents.size() - at);
    std::vector<const Bson*> batch;
    for (size_t i = at; i < at + count; ++i) {
      batch.push_back(&documents[i]);
    }
    // Each batch overwrites the previous error, which was empty, so the loop stops at the first
    // failed batch while result.inserted keeps the counts of earlier batches.
    result.error = SendInsert(batch, true, result).error;
    at += count;
  } while (!result.error && at < documents.size());
  return result;
}

bool Collection::InsertSplitting(const std::vector<Bson>& documents,
                                 const std::vector<size_t>& order, size_t from, size_t to,
                                 InsertResult& result) {
  std::vector<const Bson*> batch;
  batch.reserve(to - from);
  for (size_t i = from; i < to; ++i) {
    batch.push_back(&documents[order[i]]);
  }
  Sent sent = SendInsert(batch, false, result);
  const bool placed = std::all_of(sent.refused.begin(), sent.refused.end(),
                                  [&](const Refused& r) { return r.index < batch.size(); });
  // A refusal at SIZE_MAX names no document of this part, so the whole part counts as refused and
  // is split; its placed refusals are not recorded here, because the halves are sent again and
  // will be refused again, while their stored documents come back as duplicates.
  if (!placed && sent.outcome == Sent::Outcome::Done) {
    // A refusal that names no document: judged again in smaller parts.
    sent.outcome = Sent::Outcome::Refused;
    sent.error = Error{sent.refused.front().reason};
    sent.unknown = sent.refused.front().unknown;
  } else {
    for (Refused& r : sent.refused) {
      if (r.index < batch.size()) {
        // Positions in the sent part map back through `order` to the caller's list: r.index 2 of a
        // part starting at from = 10 names documents[order[12]].
        result.refused.push_back(Refused{order[from + r.index], std::move(r.reason), r.unknown});
      }
    }
  }
  switch (sent.outcome) {
    case Sent::Outcome::Done:
      return true;
    case Sent::Outcome::Lost:
      result.error = sent.error;
      return false;
    case Sent::Outcome::Refused:
      break;
  }
  // A single refused document is recorded, and true lets the caller go on with the rest; a refused
  // part of 4 goes 2+2, then 1+1.
  if (to - from == 1) {
    result.refused.push_back(Refused{order[from], sent.error->message, sent.unknown});
    return true;
  }
  // Documents stored by a part of the batch before the refusal are found stored: duplicates.
  const size_t middle = from + (to - from) / 2;
  // The && skips the second half once the first hits an outage, so nothing after an outage is
  // sent.
  return InsertSplitting(documents, order, from, middle, result) &&
         InsertSplitting(documents, order, middle, to, result);
}

InsertResult Collection::InsertOnce(const std::vector<Bson>& documents) {
  InsertResult result;
  if (collection_ == nullptr) {
    result.error = Error{"no collection"};
    return result;
  }
  // A document over the server's limit can never be stored; the others go in batches that
  // stay under the limits by count and by bytes.
  std::vector<size_t> order;
  order.reserve(documents.size());
  for (size_t i = 0; i < documents.size(); ++i) {
    const size_t bytes = documents[i].get()->len;
    // A document larger than the server's limit is recorded at once by its own position and never
    // sent.
    if (bytes > limits_.max_document) {
      result.refused.push_back(Refused{i, "document of " + std::to_string(bytes) +
                                              " bytes is over the server's limit of " +
                                              std::to_string(limits_.max_document)});
    } else {
      order.push_back(i);
    }
  }
  // Never fewer than one document per command, never more than kInsertBatch, even if the server
  // allows more.
  const size_t max_count = std::max<size_t>(1, std::min(limits_.max_batch, kInsertBatch));
  const size_t max_bytes = limits_.max_command_bytes();
  for (size_t from = 0; from < order.size();) {
    size_t to = from;
    size_t bytes = 0;
    // A batch always takes its first document, then adds more while the running total stays within
    // max_bytes: with max_bytes 100 and sizes 60, 30, 20 the batch is 60+30, and 20 starts the
    // next.
    while (to < order.size() && to - from < max_count &&
           (to == from || bytes + documents[order[to]].get()->len <= max_bytes)) {
      bytes += documents[order[to]].get()->len;
      ++to;
    }
    // On an outage the remaining documents are not sent; result.error is already set.
    if (!InsertSplitting(documents, order, from, to, result)) {
      break;
    }
    from = to;
  }
  // Refusals arrive out of position order, oversized documents first and split parts as they are
  // sent, so they are sorted to match the documented order.
  std::sort(result.refused.begin(), result.refused.end(),
            [](const Refused& a, const Refused& b) { return a.index < b.index; });
  return result;
}

std::optional<Error> Collection::InsertOne(const Bson& document) {
  if (collection_ == nullptr) {
    return Error{"no collection"};
  }
  InsertResult result;
  // A single ordered insert whose counts are discarded; any write error or failure comes back as
  // the error.
  return SendInsert({&document}, true, result).error;
}

AggregateResult Collection::Aggregate(const Bson& pipeline) {
  if (collection_ == nullptr) {
    AggregateResult out;
    out.error = Error{"no collection"};
    return out;
  }
  // The driver hands back a cursor even for a bad pipeline; such an error shows up through
  // mongoc_cursor_error in ReadAll.
  Cursor cursor(mongoc_collection_aggregate(collection_.get(), MONGOC_QUERY_NONE, pipeline.get(),
                                            nullptr, nullptr));
  return cursor.ReadAll();
}

std::variant<Session, Error> Session::Dial(const MongoOptions& options) {
  EnsureDriver();
  bson_error_t err;
  const std::string text = "mongodb://" + options.address + "/";
  mongoc_uri_t* uri = mongoc_uri_new_with_error(text.c_str(), &err);
  if (uri == nullptr) {
    return Error{err.message};
  }
  // Credentials through the driver's setters, so no character of them needs escaping.
  mongoc_uri_set_username(uri, options.user.c_str());
  mongoc_uri_set_password(uri, options.password.c_str());
  // Authentication is checked against the events' database, the same one the ping below runs in.
  mongoc_uri_set_auth_source(uri, options.database.c_str());
  const int32_t ms = Millis(options.timeout);
  mongoc_uri_set_option_as_int32(uri, MONGOC_URI_CONNECTTIMEOUTMS, ms);
  mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, ms);
  mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SOCKETTIMEOUTMS, ms);
  // Keep trying an unreachable server for the whole time-out, not for one attempt.
  mongoc_uri_set_option_as_bool(uri, MONGOC_URI_SERVERSELECTIONTRYONCE, false);
  mongoc_client_t* client = mongoc_client_new_from_uri_with_error(uri, &err);
  mongoc_uri_destroy(uri);
  if (client == nullptr) {
    return Error{err.message};
  }
  // API version 2 gives the error domains and codes that BlameOfDriverError sorts on.
  mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
  // Owning the client right away means each early return below destroys it.
  Session session(client);

  // The driver connects lazily; one command makes it connect and authenticate now.
  bson_t ping;
  bson_init(&ping);
  BSON_APPEND_INT32(&ping, "ping", 1);
  bson_t reply;
  const bool ok =
      mongoc_client_command_simple(client, options.database.c_str(), &ping, nullptr, &reply, &err);
  // The reply is destroyed whether or not the ping succeeded, since the driver initializes it
  // either way.
  bson_destroy(&reply);
  bson_destroy(&ping);
  if (!ok) {
    return Error{err.message};
  }
  // Limits are read only after a successful ping, when a server has been selected.
  session.ReadLimits();
  return session;
}

void Session::ReadLimits() {
  bson_error_t err;
  mongoc_server_description_t* server =
      mongoc_client_select_server(client_.get(), true, nullptr, &err);
  if (server == nullptr) {
    return;  // MongoDB's own values stay
  }
  const bson_t* hello = mongoc_server_description_hello_response(server);
  const auto read = [hello](const char* key, size_t& into) {
    const int64_t value = NumberOf(hello, key);
    // Only positive values replace a default, so a missing or zero field keeps MongoDB's own
    // value.
    if (value > 0) {
      into = static_cast<size_t>(value);
    }
  };
  read("maxBsonObjectSize", limits_.max_document);
  read("maxMessageSizeBytes", limits_.max_message);
  read("maxWriteBatchSize", limits_.max_batch);
  mongoc_server_description_destroy(server);
}

void Session::Free::operator()(mongoc_client_t* client) const { mongoc_client_destroy(client); }

void Session::Close() { client_.reset(); }

Collection Session::Open(std::string_view database, std::string_view name) const {
  if (client_ == nullptr) {
    return Collection();
  }
  const std::string db(database);
  const std::string coll(name);
  // The collection gets its own copy of the session's limits, and the database name that FullName
  // prefixes.
  return Collection(mongoc_client_get_collection(client_.get(), db.c_str(), coll.c_str()), db,
                    limits_);
}

std::variant<std::vector<std::string>, Error> Session::CollectionNames(
    std::string_view database) const {
  if (client_ == nullptr) {
    return Error{"no session"};
  }
  const std::string db(database);
  mongoc_database_t* handle = mongoc_client_get_database(client_.get(), db.c_str());
  bson_error_t err;
  char** names = mongoc_database_get_collection_names_with_opts(handle, nullptr, &err);
  mongoc_database_destroy(handle);
  if (names == nullptr) {
    return Error{err.message};
  }
  std::vector<std::string> out;
  // The driver's list ends at a null pointer; each name is copied before bson_strfreev releases
  // the list and its strings.
  for (char** at = names; *at != nullptr; ++at) {
    out.emplace_back(*at);
  }
  bson_strfreev(names);
  return out;
}

}  // namespace mongoClient
