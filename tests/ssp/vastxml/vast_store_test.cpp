/*
 * Tests for SaveVastXml and LoadVastXml against a shared Redis server. SaveVastXml stores the JSON
 * of ReadVast's record under a key with a sixty-second expiry. LoadVastXml reads it back into a
 * StoredVast holding an outcome (Written, NoVariant or NotFound), a body and an error text. The
 * client under test does the work, while RawRedis issues plain commands to inspect or plant values
 * directly. The last test points a client at a port with no server to check logging and the
 * not-found outcome.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.h"
#include "ssp/logger/logger.h"
#include "ssp/redisClient/redis_client.h"
#include "ssp/vastxml/save_vast_xml.h"
#include "ssp/vastxml/stored_vast.h"
#include "ssp/vastxml/variants.h"
#include "tests/support/fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"

namespace vastxml {
namespace {

using testsupport::RawRedis;

// Options with only the address set; every other option keeps its default.
redisClient::Options At(const std::string& address) {
  redisClient::Options o;
  o.address = address;
  return o;
}

// Members are initialized in declaration order, so address_ must stay above client_ and raw_,
// which are built from it. Tests share one server, so each uses its own key.
class VastStore : public ::testing::Test {
 protected:
  std::string address_ = testsupport::SharedRedisAddress();
  redisClient::RedisClient client_{At(address_)};
  RawRedis raw_{address_};
};

TEST_F(VastStore, KeepsTheRecordAsJsonForSixtySeconds) {
  const std::string adm = testsupport::ReadFixture("vast/vast41_inline.xml");
  SaveVastXml(adm, "store-ad-c-r", client_);

  // PTTL reports milliseconds; the 55000–60000 window allows for time spent between the SET and
  // this check.
  const auto ttl = raw_.Do({"PTTL", "store-ad-c-r"});
  ASSERT_EQ(ttl.type, redisClient::Reply::Type::Integer);
  EXPECT_GT(ttl.integer, 55000);
  EXPECT_LE(ttl.integer, 60000);

  const auto stored = raw_.Do({"GET", "store-ad-c-r"});
  ASSERT_EQ(stored.type, redisClient::Reply::Type::String);
  // The stored text must equal json::Marshal of ReadVast for the same markup. Members appear in a
  // fixed order, and absent ones are written as null.
  const json::Encoded expected = json::Marshal(ReadVast(adm));
  ASSERT_FALSE(expected.error);
  EXPECT_EQ(stored.str, expected.text);
  EXPECT_EQ(stored.str.rfind(R"({"VAST2":null,"WVAST2":null,"VAST3":null,)", 0), 0u);
}

// Markup that matches no variant is still stored, as eight nulls with the usual expiry, and
// loading it gives NoVariant with an empty body.
TEST_F(VastStore, MarkupOfNoVariantStoresEightNulls) {
  SaveVastXml(R"(<VAST version="4.2"><Ad><InLine><Linear>)", "store-none", client_);
  const auto stored = raw_.Do({"GET", "store-none"});
  EXPECT_EQ(stored.str, R"({"VAST2":null,"WVAST2":null,"VAST3":null,"WVAST3":null,"VAST4":null,)"
                        R"("WVAST4":null,"VAST41":null,"WVAST41":null})");
  EXPECT_GT(raw_.Do({"PTTL", "store-none"}).integer, 55000);

  const StoredVast served = LoadVastXml("store-none", client_);
  EXPECT_EQ(served.outcome, StoredVast::Outcome::NoVariant);
  EXPECT_EQ(served.body, "");
}

// The second save replaces the whole value, so the 2.0 member is gone; GetKey returns falsy on
// success.
TEST_F(VastStore, ASecondStoreReplacesTheFirst) {
  SaveVastXml(testsupport::ReadFixture("vast/vast2_inline.xml"), "store-twice", client_);
  SaveVastXml(testsupport::ReadFixture("vast/vast3_wrapper.xml"), "store-twice", client_);
  vastxmlstructs::VastTypes back;
  ASSERT_FALSE(client_.GetKey("store-twice", back));
  EXPECT_FALSE(back.VAST2);
  EXPECT_TRUE(back.WVAST3);
}

TEST_F(VastStore, ServesTheStoredDocumentAsWritten) {
  const std::string adm = testsupport::ReadFixture("vast/vast3_inline.xml");
  SaveVastXml(adm, "serve-ok", client_);
  const StoredVast served = LoadVastXml("serve-ok", client_);
  EXPECT_EQ(served.outcome, StoredVast::Outcome::Written);
  // The served body matches a separate "written" fixture, the record re-serialized, not the
  // original markup.
  EXPECT_EQ(served.body, testsupport::ReadFixture("vast/vast3_inline.written.xml"));
  EXPECT_EQ(served.error, "");
}

TEST_F(VastStore, MissingKeyIsNotFoundWithRedisNil) {
  const StoredVast served = LoadVastXml("serve-never-stored", client_);
  EXPECT_EQ(served.outcome, StoredVast::Outcome::NotFound);
  EXPECT_EQ(served.error, "redis: nil");
  // An empty key also yields NotFound.
  EXPECT_EQ(LoadVastXml("", client_).outcome, StoredVast::Outcome::NotFound);
}

TEST_F(VastStore, UnreadableValueIsNotFoundWithTheDecodingError) {
  raw_.Do({"SET", "serve-garbage", "not json"});
  const StoredVast served = LoadVastXml("serve-garbage", client_);
  EXPECT_EQ(served.outcome, StoredVast::Outcome::NotFound);
  EXPECT_NE(served.error, "");
}

// VAST3 holds a number, not an object, yet the loader still serves the VAST2 member it could read.
TEST_F(VastStore, PresentVariantIsServedDespiteAnErrorElsewhere) {
  raw_.Do({"SET", "serve-partial", R"({"VAST2":{"Version":"2.0"},"VAST3":7})"});
  const StoredVast served = LoadVastXml("serve-partial", client_);
  EXPECT_EQ(served.outcome, StoredVast::Outcome::Written);
  EXPECT_EQ(served.body.substr(0, 20), R"(<VAST version="2.0">)");
}

TEST(VastStoreDown, FailedSetIsLoggedWithTheLabel) {
  // FreePort gives a port with nothing listening, and the 500 ms dial timeout bounds how long the
  // failing SET waits.
  redisClient::Options o = At("127.0.0.1:" + std::to_string(testsupport::FreePort()));
  o.dial_timeout = std::chrono::milliseconds(500);
  redisClient::RedisClient down(o);
  testsupport::LogCapture log(logger::Log);
  SaveVastXml(testsupport::ReadFixture("vast/vast2_inline.xml"), "k", down);
  const std::string text = log.Text();
  // The expected log text has two spaces after the colon.
  EXPECT_NE(text.find("Error in setting redis key:  "), std::string::npos) << text;
  EXPECT_EQ(LoadVastXml("k", down).outcome, StoredVast::Outcome::NotFound);
}

}  // namespace
}  // namespace vastxml
