/*
 * Chooses the options that sessions dial with and opens a fresh session, or a session with one
 * collection, for each operation. Injected options sit behind a mutex as one immutable shared
 * object; without them the settings' values are read on every call. Dialling and opening run
 * through RecoverOr, with an empty session or handle as its fallback value.
 */
#include "ssp/mongoClient/mongo_access.h"

#include <memory>
#include <mutex>
#include <utility>

#include "ssp/logger/logger.h"
#include "ssp/mongoClient/recovery.h"

namespace mongoClient {

namespace {

std::mutex options_mu;
std::shared_ptr<const MongoOptions> injected;  // null: the settings

}  // namespace

void SetMongoOptions(std::optional<MongoOptions> options) {
  std::lock_guard lock(options_mu);
  injected = options ? std::make_shared<const MongoOptions>(std::move(*options)) : nullptr;
}

MongoOptions CurrentMongoOptions() {
  std::shared_ptr<const MongoOptions> options;
  {
    std::lock_guard lock(options_mu);
    // Copying the shared pointer keeps these options alive after the lock is released, even if
    // SetMongoOptions replaces them meanwhile.
    options = injected;
  }
  return options ? *options : OptionsFromSettings();
}

std::optional<Session> MongoConnect() {
  return RecoverOr(std::optional<Session>(), [] {
    logger::Stdout.Println("Mongo COnnect");
    auto dialled = Session::Dial(CurrentMongoOptions());
    if (auto* err = std::get_if<Error>(&dialled)) {
      logger::Log.Println("Error in connecting to MongoDB! ", err->message);
      return std::optional<Session>();
    }
    return std::optional<Session>(std::move(std::get<Session>(dialled)));
  });
}

MongoHandle MongoCollection(const std::string& collectionName) {
  return RecoverOr(MongoHandle(), [&] {
    MongoHandle handle;
    handle.session = MongoConnect();
    if (handle.session) {
      handle.collection = handle.session->Open(CurrentMongoOptions().database, collectionName);
    }
    return handle;
  });
}

}  // namespace mongoClient
