/*
 * Opens a run's event store once. A store that already holds a session is left as it is. Otherwise
 * MongoDB is dialled, the database named in the current options is listed, and its collection
 * names are added to the set. Connect reports a failure through one call of the log and returns
 * false.
 */
#include "ssp-main/jobs/event_store.h"

#include <utility>
#include <variant>
#include <vector>

namespace sspmain {
namespace {

std::optional<StoreFailure> OpenEventStore(EventStore& store) {
  if (store.session) {
    return std::nullopt;
  }
  store.session = mongoClient::MongoConnect();
  if (!store.session) {
    return StoreFailure{};
  }
  store.database = mongoClient::CurrentMongoOptions().database;
  auto listed = store.session->CollectionNames(store.database);
  if (auto* err = std::get_if<mongoClient::Error>(&listed)) {
    store.session.reset();  // not open: a later call tries again rather than find no names
    return StoreFailure{.connected = true, .message = err->message};
  }
  for (std::string& name : std::get<std::vector<std::string>>(listed)) {
    store.names.insert(std::move(name));
  }
  return std::nullopt;
}

}  // namespace

bool Connect(EventStore& store, StoreFailureLog log) {
  std::optional<StoreFailure> failed = OpenEventStore(store);
  if (failed) {
    log(*failed);
  }
  return !failed;
}

}  // namespace sspmain
