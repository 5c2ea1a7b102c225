// Sessions and aggregation reading against the suite's MongoDB server.
#include "ssp/mongoClient/mongo_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "ssp/logger/logger.h"
#include "ssp/mongoClient/event_moves.h"
#include "ssp/mongoClient/vast_count.h"
#include "tests/support/event_store_env.h"
#include "tests/support/log_capture.h"

namespace mongoClient {
namespace {

// Fresh empties a collection before a test writes to it. Store then fills it with events converted
// to documents.
class MongoAccessTest : public testenv::EventStoreTest {
 protected:
  // ASSERT inside this void helper returns only from Store and not from the calling test. A failed
  // conversion also means no documents are inserted.
  void Store(const std::string& collection, const std::vector<std::string>& events) {
    Fresh(collection);
    std::vector<Bson> docs;
    for (auto& doc : EventDocuments(events)) {
      ASSERT_TRUE(doc);
      docs.push_back(std::move(*doc));
    }
    MongoHandle handle = MongoCollection(collection);
    ASSERT_TRUE(handle.ok());
    // All documents go in with a single ordered insert, and its error must be empty.
    ASSERT_FALSE(handle.collection.InsertOrdered(docs).error);
  }
};

TEST_F(MongoAccessTest, CollectionComesWithItsSession) {
  testsupport::LogCapture out(logger::Stdout);
  // The handle carries both the collection and its session. FullName joins the database name to
  // the collection name.
  MongoHandle handle = MongoCollection("ssp_zuvast_access_test");
  ASSERT_TRUE(handle.ok());
  EXPECT_EQ(handle.collection.FullName(), "go_tolvex.ssp_zuvast_access_test");
  // The exact stdout text, spelling included.
  EXPECT_EQ(out.Text(), "Mongo COnnect\n");
  handle.Close();
  // After Close the handle no longer reports ok.
  EXPECT_FALSE(handle.ok());
}

TEST_F(MongoAccessTest, RefusedLoginGivesNoSessionAndOneLogLine) {
  MongoOptions wrong = testenv::SuiteMongo();
  wrong.password = "not the password";
  // Connections made after this call log in with the wrong password.
  SetMongoOptions(wrong);
  testsupport::LogCapture log(logger::Log);
  MongoHandle handle = MongoCollection("ssp_zuvast_access_test");
  EXPECT_FALSE(handle.ok());
  EXPECT_FALSE(handle.session);
  const std::string text = log.Text();
  EXPECT_NE(text.find("Error in connecting to MongoDB!  "), std::string::npos) << text;
  // Exactly one newline, so the refused login writes exactly one log line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(text.find(wrong.password), std::string::npos);  // no secret in the log
}

// A group like the hourly VAST count's: "_id" holds the group key.
struct Counted {
  // Filled from the object under the group's "_id"; Count comes from the "count" accumulator.
  VastCount Vast;
  int64_t Count = 0;
  static constexpr auto json_fields() {
    using json::field;
    using R = Counted;
    return json::fields(field<&R::Vast>("_id"), field<&R::Count>("count"));
  }
};

TEST_F(MongoAccessTest, AggregationResultsReadIntoRecords) {
  const std::string collection = "ssp_zuvast_aggregate_test";
  Fresh(collection);
  {
    MongoHandle handle = MongoCollection(collection);
    ASSERT_TRUE(handle.ok());
    for (const auto& [zone, dsp, event] :
         std::vector<std::tuple<int64_t, int64_t, std::string>>{{12, 7, "start"},
                                                                {12, 7, "start"},
                                                                {12, 7, "start"},
                                                                {12, 7, "complete"},
                                                                {12, 8, "start"}}) {
      // dsp goes into the Exchangeid field and zone into Zoneid, as the checks below read them
      // back.
      VastCount v{"", dsp, zone, event, "2044-01-01 00:00:00"};
      // InsertOne's result must be empty for a stored document.
      ASSERT_FALSE(handle.collection.InsertOne(VastDocument(v)));
    }
  }
  MongoHandle handle = MongoCollection(collection);
  ASSERT_TRUE(handle.ok());
  // std::get throws std::bad_variant_access if FromJson returned anything other than a Bson.
  auto pipeline = std::get<Bson>(
      Bson::FromJson(R"([{"$group": {"_id": {"exchangeid": "$exchangeid", "zoneid": "$zoneid",)"
                     R"( "event": "$event"}, "count": {"$sum": 1}}},)"
                     R"( {"$sort": {"_id.exchangeid": 1, "_id.event": -1}}])"));
  Records<Counted> got = AggregateInto<Counted>(handle.collection, pipeline);
  ASSERT_FALSE(got.error) << got.error->message;
  ASSERT_EQ(got.records.size(), 3u);
  struct Want {
    int64_t dsp;
    std::string event;
    int64_t count;
  };
  const std::vector<Want> want = {{7, "start", 3}, {7, "complete", 1}, {8, "start", 1}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got.records[i].Vast.Exchangeid, want[i].dsp);
    EXPECT_EQ(got.records[i].Vast.Zoneid, 12);
    EXPECT_EQ(got.records[i].Vast.Event, want[i].event);
    EXPECT_EQ(got.records[i].Count, want[i].count);
    // No member of the group key fills Id, so it stays empty.
    EXPECT_EQ(got.records[i].Vast.Id, "");
  }
}

// The fifteen-minute job's kind of group: key members from nested paths of the event.
struct Key {
  // Filled from the nested event paths the pipeline below groups on.
  int32_t BidderID = 0;
  std::string Zone_id;
  std::string Ua;
  int64_t Yob = 0;
  std::string Currency;
  static constexpr auto json_fields() {
    using json::field;
    using R = Key;
    return json::fields(field<&R::BidderID>("bidderid"), field<&R::Zone_id>("zone_id"),
                        field<&R::Ua>("ua"), field<&R::Yob>("yob"),
                        field<&R::Currency>("currency"));
  }
};
struct Summed {
  Key Response;
  double Price_count = 0;
  static constexpr auto json_fields() {
    using json::field;
    using R = Summed;
    return json::fields(field<&R::Response>("_id"), field<&R::Price_count>("price_count"));
  }
};

TEST_F(MongoAccessTest, AggregationReadingRulesOnStoredEvents) {
  const std::string collection = "ssp_zuwinnotice_aggregate_test";
  Store(collection, {R"({"bidderid":7,"impression":1,"price":0.0015,"data":{"site":{"id":"12"},)"
                     R"("device":{"ua":"UA"},"user":{"yob":1990},"cur":["USD"]}})",
                     R"({"bidderid":7,"impression":1,"price":0.0025,"data":{"site":{"id":"12"},)"
                     R"("device":{"ua":"UA"},"user":{"yob":1990},"cur":["USD"]}})",
                     R"({"bidderid":8.9,"data":{"site":{"id":13}}})"});
  MongoHandle handle = MongoCollection(collection);
  ASSERT_TRUE(handle.ok());
  auto pipeline = std::get<Bson>(Bson::FromJson(
      R"([{"$group": {"_id": {"bidderid": "$bidderid", "zone_id": "$data.site.id",)"
      R"( "ua": "$data.device.ua", "yob": "$data.user.yob", "currency": "$data.cur"},)"
      // One sum only: FerretDB 1.x fills just the first accumulator of a $group.
      R"( "price_count": {"$sum": "$price"}}},)"
      R"( {"$sort": {"_id.bidderid": 1}}])"));
  Records<Summed> got = AggregateInto<Summed>(handle.collection, pipeline);
  ASSERT_FALSE(got.error) << got.error->message;
  // The two bidderid 7 events share one key, and the 8.9 event forms a group of its own.
  ASSERT_EQ(got.records.size(), 2u);
  const Summed& a = got.records[0];
  EXPECT_EQ(a.Response.BidderID, 7);
  EXPECT_EQ(a.Response.Zone_id, "12");
  EXPECT_EQ(a.Response.Ua, "UA");
  EXPECT_EQ(a.Response.Yob, 1990);
  EXPECT_EQ(a.Response.Currency, "");  // a list does not read into a text
  // 0.0015 + 0.0025 = 0.004, compared with EXPECT_DOUBLE_EQ to allow for rounding.
  EXPECT_DOUBLE_EQ(a.Price_count, 0.004);
  const Summed& b = got.records[1];
  EXPECT_EQ(b.Response.BidderID, 8);  // the fraction is dropped
  EXPECT_EQ(b.Response.Zone_id, "");  // a number does not read into a text
  EXPECT_EQ(b.Response.Ua, "");       // missing
  EXPECT_EQ(b.Response.Yob, 0);
  EXPECT_EQ(b.Price_count, 0);  // nothing to sum
}

TEST_F(MongoAccessTest, RefusedPipelineGivesItsError) {
  MongoHandle handle = MongoCollection("ssp_zuvast_refused_test");
  ASSERT_TRUE(handle.ok());
  // The server rejects the unknown stage, so the error carries a message and no records are read.
  auto pipeline = std::get<Bson>(Bson::FromJson(R"([{"$nosuchstage": {}}])"));
  Records<Counted> got = AggregateInto<Counted>(handle.collection, pipeline);
  ASSERT_TRUE(got.error);
  EXPECT_FALSE(got.error->message.empty());
  EXPECT_TRUE(got.records.empty());
}

}  // namespace
}  // namespace mongoClient
