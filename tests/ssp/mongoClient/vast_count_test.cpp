// VAST event documents against the suite's MongoDB server.
#include "ssp/mongoClient/vast_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssp/logger/logger.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/event_store_env.h"
#include "tests/support/log_capture.h"

namespace mongoClient {
namespace {

// Adds nothing of its own; At and Fresh come from EventStoreTest.
class VastCountTest : public testenv::EventStoreTest {};

// The stored document's keys and value kinds, in order.
std::vector<std::pair<std::string, bson_type_t>> Shape(const Document& doc) {
  std::vector<std::pair<std::string, bson_type_t>> out;
  bson_iter_t it;
  // Walks the stored document's top-level keys in stored order.
  bson_iter_init(&it, doc.bson().get());
  while (bson_iter_next(&it)) {
    out.emplace_back(bson_iter_key(&it), bson_iter_type(&it));
  }
  return out;
}

TEST_F(VastCountTest, StoresOneDocumentInTheHourCollection) {
  At(LocalAt(2043, 3, 7, 9, 30, 5));
  // The hour suffix of 09:30 is 2043|3|7|9|0, since its minute part is always 0.
  const std::string collection = "ssp_zuvast_" + HourSuffix(LocalTime(Now()));
  ASSERT_EQ(collection,
            "ssp_zuvast_2043379"
            "0");
  Fresh(collection);

  // The first argument fills zoneid and the second exchangeid, as the checks below read them.
  const VastSaved small = MongoSaveVastCount(12, 7, "start");
  EXPECT_TRUE(small.ok);
  EXPECT_FALSE(small.err);
  // Values beyond 32 bits are stored as INT64, while the small pair above is stored as INT32.
  const VastSaved wide = MongoSaveVastCount(5000000000, -3000000000, "Complete");
  EXPECT_TRUE(wide.ok);

  const std::vector<Document> docs = testenv::StoredDocuments(collection);
  ASSERT_EQ(docs.size(), 2u);
  using Shape_t = std::vector<std::pair<std::string, bson_type_t>>;
  // "_id" is an ObjectId added to the stored document, placed ahead of the saver's own keys.
  EXPECT_EQ(Shape(docs[0]), (Shape_t{{"_id", BSON_TYPE_OID},
                                     {"exchangeid", BSON_TYPE_INT32},
                                     {"zoneid", BSON_TYPE_INT32},
                                     {"event", BSON_TYPE_UTF8},
                                     {"datetime", BSON_TYPE_UTF8}}));
  EXPECT_EQ(docs[0].Int("exchangeid"), 7);
  EXPECT_EQ(docs[0].Int("zoneid"), 12);
  EXPECT_EQ(docs[0].Text("event"), "start");
  EXPECT_EQ(docs[0].Text("datetime"), "2043-03-07 09:30:05");
  EXPECT_EQ(Shape(docs[1])[1].second, BSON_TYPE_INT64);
  EXPECT_EQ(Shape(docs[1])[2].second, BSON_TYPE_INT64);
  EXPECT_EQ(docs[1].Int("exchangeid"), -3000000000);
  EXPECT_EQ(docs[1].Int("zoneid"), 5000000000);
}

TEST_F(VastCountTest, MongoDownGivesFalseAndLogsTheConnection) {
  At(LocalAt(2043, 4, 1, 10, 0, 0));
  MongoOptions down = testenv::SuiteMongo(std::chrono::seconds(1));
  // Nothing listens on this free port, so every connection fails.
  down.address = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  SetMongoOptions(down);
  testsupport::LogCapture log(logger::Log);
  const VastSaved saved = MongoSaveVastCount(1, 2, "start");
  EXPECT_FALSE(saved.ok);
  // A failed connection gives ok false with no err; the failure shows only in the log, which names
  // mongo_access.cpp.
  EXPECT_FALSE(saved.err);
  EXPECT_NE(log.Text().find(" mongo_access.cpp:"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find(": Error in connecting to MongoDB!  "), std::string::npos)
      << log.Text();
}

}  // namespace
}  // namespace mongoClient
