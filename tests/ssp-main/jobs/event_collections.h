#pragma once

#include <gtest/gtest.h>
#include <mongoc/mongoc.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/json/json.h"
#include "ssp/mongoClient/bson_doc.h"
#include "ssp/mongoClient/mongo_access.h"

// Filling and clearing the event collections of the suite's MongoDB server, the way the
// five-minute copy and the tracking route leave them.

namespace testsupport {

inline void QuietDriver(mongoc_log_level_t, const char*, const char*, void*) {}

// Removes a collection with a client of its own (the service never drops anything).
inline void DropCollection(const std::string& name) {
  mongoc_log_set_handler(QuietDriver, nullptr);
  mongoc_init();
  const mongoClient::MongoOptions o = mongoClient::CurrentMongoOptions();
  std::unique_ptr<mongoc_uri_t, decltype(&mongoc_uri_destroy)> uri(
      mongoc_uri_new(("mongodb://" + o.address + "/").c_str()), &mongoc_uri_destroy);
  ASSERT_TRUE(uri) << o.address;
  mongoc_uri_set_username(uri.get(), o.user.c_str());
  mongoc_uri_set_password(uri.get(), o.password.c_str());
  mongoc_uri_set_auth_source(uri.get(), o.database.c_str());
  std::unique_ptr<mongoc_client_t, decltype(&mongoc_client_destroy)> client(
      mongoc_client_new_from_uri(uri.get()), &mongoc_client_destroy);
  ASSERT_TRUE(client);
  std::unique_ptr<mongoc_collection_t, decltype(&mongoc_collection_destroy)> collection(
      mongoc_client_get_collection(client.get(), o.database.c_str(), name.c_str()),
      &mongoc_collection_destroy);
  bson_error_t err;
  if (!mongoc_collection_drop(collection.get(), &err)) {
    // A collection that is not there is what we wanted.
    EXPECT_NE(std::string(err.message).find("not found"), std::string::npos) << err.message;
  }
}

inline void InsertDocuments(const std::string& name, const std::vector<mongoClient::Bson>& docs) {
  mongoClient::MongoHandle handle = mongoClient::MongoCollection(name);
  ASSERT_TRUE(handle.ok()) << "no MongoDB at " << mongoClient::CurrentMongoOptions().address;
  const mongoClient::InsertResult result = handle.collection.InsertOrdered(docs);
  ASSERT_FALSE(result.error) << result.error->message;
  ASSERT_EQ(result.inserted, static_cast<int64_t>(docs.size()));
}

// Buffered event JSON, stored as the five-minute copy stores it (every number a double).
inline void InsertEvents(const std::string& name, const std::vector<std::string>& events) {
  std::vector<mongoClient::Bson> docs;
  for (const std::string& text : events) {
    json::Value value;
    ASSERT_FALSE(json::Unmarshal(text, value)) << text;
    auto doc = mongoClient::ToDocument(value);
    ASSERT_TRUE(doc) << text;
    docs.push_back(std::move(*doc));
  }
  InsertDocuments(name, docs);
}

}  // namespace testsupport
