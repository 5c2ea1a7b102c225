#pragma once

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/connection.h"
#include "ssp/redisClient/redis_client.h"
#include "tests/support/redis_server.h"
#include "tests/support/test_servers.h"

// The event store pointed at the suite's Redis and MongoDB servers. Lists and collections are
// named by time only, so each test keeps to instants of its own (years no other suite uses)
// and to a Redis database of its own.

namespace mongoClient::testenv {

inline constexpr int64_t kRedisDb = 9;

inline MongoOptions SuiteMongo(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  MongoOptions o = OptionsFromSettings();
  o.address = testsupport::MongoAddress();
  o.timeout = timeout;
  return o;
}

// A plain Redis connection on the test database, outside the client's pool.
class RedisLists {
 public:
  explicit RedisLists(int64_t db = kRedisDb) : db_(db) {
    redisClient::Options o;
    o.address = testsupport::SharedRedisAddress();
    o.db = db;
    redisClient::Initialize(o);
    auto dialled = redisClient::Connection::Dial(redisClient::ParseAddress(o.address),
                                                 std::chrono::seconds(5), std::chrono::seconds(30));
    if (auto* conn = std::get_if<redisClient::Connection>(&dialled)) {
      conn_ = std::make_unique<redisClient::Connection>(std::move(*conn));
      Do({"SELECT", std::to_string(db_)});
    } else {
      ADD_FAILURE() << "Redis at " << o.address << ": "
                    << std::get<redisClient::Error>(dialled).message;
    }
  }
  ~RedisLists() {
    for (const std::string& key : touched_) {
      Do({"DEL", key});
    }
  }

  // Pushes `values` onto the head of `list` in one command, in order (the last ends up first).
  void Push(const std::string& list, const std::vector<std::string>& values) {
    Touch(list);
    std::vector<std::string_view> argv{"LPUSH", list};
    argv.insert(argv.end(), values.begin(), values.end());
    Do(argv);
  }
  // Deletes `key` now and when the test ends.
  void Touch(const std::string& key) {
    touched_.push_back(key);
    Do({"DEL", key});
  }

 private:
  void Do(const std::vector<std::string_view>& argv) {
    if (!conn_) {
      return;
    }
    auto got = conn_->Command(argv);
    if (auto err = redisClient::ErrorOf(got)) {
      ADD_FAILURE() << "Redis " << argv.front() << ": " << err->message;
    }
  }

  int64_t db_;
  std::unique_ptr<redisClient::Connection> conn_;
  std::vector<std::string> touched_;
};

// Drops a collection through a client of the test's own (the service never drops anything).
inline void Drop(const std::string& name) {
  mongoc_log_set_handler([](mongoc_log_level_t, const char*, const char*, void*) {}, nullptr);
  mongoc_init();
  const MongoOptions o = SuiteMongo();
  mongoc_uri_t* uri = mongoc_uri_new(("mongodb://" + o.address + "/").c_str());
  ASSERT_NE(uri, nullptr) << o.address;
  mongoc_uri_set_username(uri, o.user.c_str());
  mongoc_uri_set_password(uri, o.password.c_str());
  mongoc_uri_set_auth_source(uri, o.database.c_str());
  mongoc_client_t* client = mongoc_client_new_from_uri(uri);
  mongoc_uri_destroy(uri);
  mongoc_collection_t* coll =
      mongoc_client_get_collection(client, o.database.c_str(), name.c_str());
  bson_error_t err;
  mongoc_collection_drop(coll, &err);  // a collection that is not there is what we want
  mongoc_collection_destroy(coll);
  mongoc_client_destroy(client);
}

// Every document of `name` in insertion order.
inline std::vector<Document> StoredDocuments(const std::string& name) {
  MongoHandle handle = MongoCollection(name);
  EXPECT_TRUE(handle.ok()) << "no MongoDB at " << CurrentMongoOptions().address;
  if (!handle.ok()) {
    return {};
  }
  auto pipeline = std::get<Bson>(Bson::FromJson(R"([{"$sort": {"_id": 1}}])"));
  AggregateResult got = handle.collection.Aggregate(pipeline);
  EXPECT_FALSE(got.error) << got.error->message;
  return std::move(got.documents);
}

// The test fixture base: suite servers in, injected clock and options out.
class EventStoreTest : public ::testing::Test {
 protected:
  // The event copy drains every list of its Redis database: binaries that copy run on their own.
  explicit EventStoreTest(int64_t redis_db = kRedisDb) : redis_(redis_db) {}
  void SetUp() override { SetMongoOptions(SuiteMongo()); }
  void TearDown() override {
    SetClock(nullptr);
    SetMongoOptions(std::nullopt);
  }
  void At(TimePoint when) {
    SetClock([when] { return when; });
  }
  // Drops `name` now and when the test ends.
  void Fresh(const std::string& name) {
    Drop(name);
    dropped_.push_back(name);
  }
  ~EventStoreTest() override {
    for (const std::string& name : dropped_) {
      Drop(name);
    }
  }

  RedisLists redis_;

 private:
  std::vector<std::string> dropped_;
};

}  // namespace mongoClient::testenv
