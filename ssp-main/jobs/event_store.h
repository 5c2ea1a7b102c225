#pragma once

#include <optional>
#include <set>
#include <string>

#include "ssp/mongoClient/mongo_access.h"

// The event database as one run of a MongoDB job sees it: a session dialled when the run first
// needs one, and the names of the collections there were then.

namespace sspmain {

struct EventStore {
  std::optional<mongoClient::Session> session;
  std::string database;
  std::set<std::string> names;
};

// Why the store could not be had.
struct StoreFailure {
  bool connected = false;  // false: the connection failed, which mongoClient has logged
  std::string message;     // when connected: why the collections could not be listed
};

// How a job tells, in the service log, why it could not have the store.
using StoreFailureLog = void (*)(const StoreFailure& failure);

// Dials the event database and lists its collections, unless this run has done so already;
// false, the failure told by `log`, when the store cannot be had.
bool Connect(EventStore& store, StoreFailureLog log);

}  // namespace sspmain
