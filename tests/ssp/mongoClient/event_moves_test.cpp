// The three moves against the suite's Redis and MongoDB servers.
#include "ssp/mongoClient/event_moves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ssp/logger/logger.h"
#include "tests/ssp/mongoClient/local_time.h"
#include "tests/support/event_store_env.h"
#include "tests/support/log_capture.h"

namespace mongoClient {
namespace {

using testenv::StoredDocuments;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    out.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

class EventMovesTest : public testenv::EventStoreTest {
 protected:
  // The five-minute suffix the copy hands the moves, and the collection suffix, at the clock.
  std::string ListSuffix() const { return FiveMinuteSuffix(LocalTime(Now())); }
  std::string Quarter() const { return QuarterHourSuffix(LocalTime(Now())); }
};

TEST_F(EventMovesTest, CopiesTheNewest20001EntriesInListOrder) {
  At(LocalAt(2041, 3, 7, 9, 47, 0));
  const std::string list = "mongo_request" + ListSuffix();
  const std::string collection = "ssp_zurequest_" + Quarter();
  Fresh(collection);
  std::vector<std::string> entries;
  for (int i = 0; i < 25000; ++i) {
    entries.push_back(R"({"n":)" + std::to_string(i) + "}");
  }
  redis_.Push(list, entries);  // entry 24999 is the newest, at the head

  std::string printed;
  {
    testsupport::LogCapture out(logger::Stdout);
    MongoRequestMove(ListSuffix());
    printed = out.Text();
  }

  const std::vector<Document> docs = StoredDocuments(collection);
  ASSERT_EQ(docs.size(), 20001u);
  for (size_t i = 0; i < docs.size(); ++i) {
    ASSERT_EQ(docs[i].Float("n"), 24999.0 - static_cast<double>(i)) << "document " << i;
  }
  const std::vector<std::string> lines = Lines(printed);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 20), R"([{"n":24999} {"n":24)");
  EXPECT_EQ(lines[0].substr(lines[0].size() - 11), R"({"n":4999}])");
  EXPECT_EQ(lines[1], list);
  EXPECT_EQ(lines[2], "Mongo COnnect");
  EXPECT_EQ(lines[3], "<nil>");
}

TEST_F(EventMovesTest, MissingListStillSendsTheEmptyInsert) {
  At(LocalAt(2041, 4, 2, 13, 3, 0));
  redis_.Touch("mongo_request" + ListSuffix());
  Fresh("ssp_zurequest_" + Quarter());
  testsupport::LogCapture out(logger::Stdout);
  MongoRequestMove(ListSuffix());
  EXPECT_EQ(out.Text(), "[]\nmongo_request" + ListSuffix() + "\nMongo COnnect\n<nil>\n");

  MongoHandle handle = MongoCollection("ssp_zurequest_" + Quarter());
  ASSERT_TRUE(handle.ok());
  const InsertResult sent = handle.collection.InsertOrdered({});
  EXPECT_EQ(sent.batches, 1);
  EXPECT_FALSE(sent.error);
}

TEST_F(EventMovesTest, EntryThatIsNotJsonIsLeftOutAndTheRestIsStored) {
  At(LocalAt(2041, 5, 9, 22, 12, 0));
  const std::string list = "mongo_win" + ListSuffix();
  const std::string collection = "ssp_zuwinnotice_" + Quarter();
  Fresh(collection);
  redis_.Push(list, {R"({"a":1})", "garbage{", R"({"a":2})"});

  std::string printed;
  {
    testsupport::LogCapture out(logger::Stdout);
    MongoWinMove(ListSuffix());
    printed = out.Text();
  }

  const std::vector<Document> docs = StoredDocuments(collection);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].Float("a"), 2);
  EXPECT_EQ(docs[1].Float("a"), 1);
  EXPECT_EQ(printed,
            "Mongo COnnect\n1 entries of " + list + " are not JSON documents: not copied\n<nil>\n");
}

TEST_F(EventMovesTest, CollectionFollowsTheMomentOfTheCopy) {
  struct Case {
    int minute;
    std::string list_minute;        // minute part handed to the moves
    std::string collection_minute;  // minute part of the collections written
  };
  for (const Case& c :
       {Case{47, "45", "45"}, Case{30, "0", "15"}, Case{5, "0", "0"}, Case{16, "15", "15"}}) {
    SCOPED_TRACE(c.minute);
    At(LocalAt(2041, 6, 7, 9, c.minute, 0));
    ASSERT_EQ(ListSuffix(), "2041679" + c.list_minute);
    ASSERT_EQ(Quarter(), "2041679" + c.collection_minute);
    struct Move {
      void (*move)(const std::string&);
      std::string list;
      std::string collection;
    };
    for (const Move& m : {Move{MongoRequestMove, "mongo_request", "ssp_zurequest_"},
                          Move{MongoResponseMove, "mongo_response", "ssp_zuresponse_"},
                          Move{MongoWinMove, "mongo_win", "ssp_zuwinnotice_"}}) {
      Fresh(m.collection + Quarter());
      redis_.Push(m.list + ListSuffix(), {R"({"minute":)" + std::to_string(c.minute) + "}"});
      testsupport::LogCapture out(logger::Stdout);
      m.move(ListSuffix());
      const std::vector<Document> docs = StoredDocuments(m.collection + Quarter());
      ASSERT_EQ(docs.size(), 1u) << m.collection;
      EXPECT_EQ(docs[0].Float("minute"), c.minute);
      // Only the request move shows its entries and list name.
      EXPECT_EQ(out.Text().find("mongo_") != std::string::npos, m.list == "mongo_request");
    }
  }
}

TEST_F(EventMovesTest, MongoDownLogsTheConnectionAndInsertsNothing) {
  At(LocalAt(2041, 7, 1, 8, 21, 0));
  MongoOptions down = testenv::SuiteMongo(std::chrono::seconds(1));
  down.address = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  SetMongoOptions(down);
  redis_.Push("mongo_request" + ListSuffix(), {R"({"a":1})"});

  testsupport::LogCapture out(logger::Stdout);
  testsupport::LogCapture log(logger::Log);
  MongoRequestMove(ListSuffix());

  EXPECT_EQ(out.Text(), "[{\"a\":1}]\nmongo_request" + ListSuffix() + "\nMongo COnnect\n");
  EXPECT_NE(log.Text().find(": Error in connecting to MongoDB!  "), std::string::npos)
      << log.Text();
}

TEST_F(EventMovesTest, InsertsGoInOrderedBatchesOfAThousand) {
  const std::string collection = "ssp_zurequest_batches_test";
  Fresh(collection);
  MongoHandle handle = MongoCollection(collection);
  ASSERT_TRUE(handle.ok());
  std::vector<Bson> docs(20001);
  const InsertResult all = handle.collection.InsertOrdered(docs);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.batches, 21);
  EXPECT_EQ(all.inserted, 20001);

  // A refused document stops the insert: what came before it stays, later batches are not sent.
  Fresh(collection);
  std::vector<Bson> dup;
  for (int i = 0; i < 3000; ++i) {
    Bson d;
    BSON_APPEND_INT32(d.get(), "_id", i == 1500 ? 0 : i);
    dup.push_back(std::move(d));
  }
  const InsertResult stopped = handle.collection.InsertOrdered(dup);
  ASSERT_TRUE(stopped.error);
  EXPECT_NE(stopped.error->message.find("duplicate key"), std::string::npos)
      << stopped.error->message;
  EXPECT_EQ(stopped.batches, 2);
  // How much of the refused batch is kept is the server's affair (FerretDB keeps a little
  // more than MongoDB would); the third batch is never sent.
  EXPECT_GE(stopped.inserted, 1500);
  EXPECT_LT(stopped.inserted, 2000);
  EXPECT_EQ(StoredDocuments(collection).size(), static_cast<size_t>(stopped.inserted));
}

}  // namespace
}  // namespace mongoClient
