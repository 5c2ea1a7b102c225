/*
 * Exercises the Redis client's connection pool against a real Redis server started for the test:
 * how often it dials, when it reuses, drops or replaces a connection, and how single commands and
 * pipelines behave when the server kills, idles out, pauses or loses a connection. Each test reads
 * the client's dials() count and checks the server's own state through a separate RawRedis
 * connection (CLIENT LIST, LLEN, CLIENT ID). This confirms both that a command ran and that it ran
 * only once. Client calls return an optional error, so ASSERT_FALSE marks a call that worked. The
 * last tests cover ParseAddress and the shared handle that Initialize fills and Shared returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ssp/logger/logger.h"
#include "ssp/redisClient/redis_client.h"
#include "tests/support/log_capture.h"
#include "tests/support/raw_redis.h"
#include "tests/support/redis_server.h"
#include "tests/support/reply_cut_relay.h"

namespace redisClient {
namespace {

using namespace std::chrono_literals;
using testsupport::RawRedis;
using testsupport::RedisServer;

// Options that name only the test server's address. Every other field keeps its default, which
// individual tests then change.
Options For(const RedisServer& server) {
  Options o;
  o.address = server.address();
  return o;
}

TEST(RedisPool, ShippedOptionsKeepConnections) {
  RedisServer server;
  RedisClient client(For(server));
  for (int i = 0; i < 5; ++i) {
    ASSERT_FALSE(client.Ping());
  }
  // Five pings made one after another all reuse the connection dialled for the first one, so only
  // one dial is counted.
  EXPECT_EQ(client.dials(), 1);
}

TEST(RedisPool, AMaximumAgeWhenSetDialsAgain) {
  RedisServer server;
  Options o = For(server);
  // With a one-nanosecond maximum age, each connection is already too old when it is next lent.
  // Each of the five pings therefore dials, giving 5.
  o.max_conn_age = std::chrono::nanoseconds(1);
  RedisClient client(o);
  for (int i = 0; i < 5; ++i) {
    ASSERT_FALSE(client.Ping());
  }
  EXPECT_EQ(client.dials(), 5);
}

// Clients of the server other than the one asking, as CLIENT LIST shows them.
int OtherClients(RawRedis& raw) {
  const std::string list = raw.Do({"CLIENT", "LIST"}).str;
  int lines = 0;
  for (char c : list) {
    lines += c == '\n' ? 1 : 0;
  }
  // CLIENT LIST ends each client's line with a newline, so counting newlines counts clients.
  // Subtracting one leaves out the RawRedis connection that asks. Example: the pool's connection
  // plus the asker give two lines, so the result is 1.
  return lines - 1;
}

TEST(RedisPool, CommandOnAConnectionTheServerKilledRunsOnceOnAFreshOne) {
  RedisServer server;
  Options o = For(server);
  // A single pooled connection makes sure the next command gets exactly the connection the server
  // is about to kill.
  o.pool_size = 1;
  RedisClient client(o);
  ASSERT_FALSE(client.Ping());
  RawRedis raw(server.address());
  raw.Do({"CLIENT", "KILL", "TYPE", "normal"});  // every client but the one asking
  // Confirms the kill took effect before the push, so the push really meets a dead connection.
  ASSERT_EQ(OtherClients(raw), 0);

  EXPECT_FALSE(client.RPush("after:kill", std::string("once"), 500));
  // One redial after the dead connection is found, and a list length of 1 shows the push was not
  // run twice.
  EXPECT_EQ(client.dials(), 2);
  EXPECT_EQ(raw.Do({"LLEN", "after:kill"}).integer, 1);

  // The killed connection was dropped: the fresh one serves from now on.
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(client.Ping());
  }
  EXPECT_EQ(client.dials(), 2);
  // The three pings add no dial, and the server sees exactly one pool connection, so the killed
  // one is not kept.
  EXPECT_EQ(OtherClients(raw), 1);
}

TEST(RedisPool, ConnectionsTheServerClosedWhileIdleCostNoPush) {
  RedisServer server;
  Options o = For(server);
  RedisClient client(o);
  // An auction's pushes, from several auctions at once: the pool holds several connections.
  const auto auctions = [&](const std::string& list) {
    // Counts outcomes that hold an error. Four threads of six pushes each give 24 outcomes per
    // call.
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      // Four threads pushing at once make the pool lend several connections, so several sit idle
      // when the server's timeout closes them.
      threads.emplace_back([&] {
        std::vector<std::pair<std::string, std::string>> pushes(6, {list, "event"});
        for (const auto& outcome : client.LPushAll(pushes)) {
          failed += outcome ? 1 : 0;
        }
      });
    }
    for (std::thread& t : threads) {
      t.join();
    }
    return failed.load();
  };
  ASSERT_EQ(auctions("before"), 0);
  const int64_t dialled = client.dials();
  // Redis's idle timeout is set to one second, so the server closes the pool's connections without
  // the client being told.
  RawRedis(server.address()).Do({"CONFIG", "SET", "timeout", "1"});
  // Redis closes every connection idle for a second (counted in whole seconds: within two).
  bool closed = false;
  // Polls every 100ms for up to five seconds until CLIENT LIST shows no client besides the asker.
  for (int i = 0; i < 50 && !closed; ++i) {
    std::this_thread::sleep_for(100ms);
    RawRedis raw(server.address());
    closed = OtherClients(raw) == 0;
  }
  ASSERT_TRUE(closed) << "the pool's connections are still open";

  EXPECT_EQ(auctions("after"), 0);
  // 4 threads × 6 pushes = 24 entries: every push landed exactly once on the replacement
  // connections.
  EXPECT_EQ(RawRedis(server.address()).Do({"LLEN", "after"}).integer, 24);
  EXPECT_GT(client.dials(), dialled);
}

// When Redis runs the pushes but their replies are lost, each entry reports a Connection error and
// nothing is resent, because resending would push twice.
TEST(RedisPool, PushWhoseReplyIsLostIsReportedFailedAndNotSentAgain) {
  RedisServer server;
  const std::vector<std::pair<std::string, std::string>> one{{"lost:one", "a"}};
  const std::vector<std::pair<std::string, std::string>> six(6, {"lost:six", "a"});
  // Runs once for a single push and once for a pipeline of six, each with its own relay and
  // client.
  for (const auto* pushes : {&one, &six}) {
    const std::string list = pushes->front().first;
    SCOPED_TRACE(list);
    testsupport::ReplyCutRelay relay(server.address());
    Options o = For(server);
    // The client reaches the server only through the relay, while RawRedis below talks to the
    // server directly.
    o.address = relay.address();
    o.pool_size = 1;
    RedisClient client(o);
    ASSERT_FALSE(client.Ping());  // the connection has served: the pool lends it again
    relay.CutOnce("LPUSH", 0);    // Redis runs the pushes; their replies never arrive

    for (const auto& outcome : client.LPushAll(*pushes)) {
      EXPECT_TRUE(outcome && outcome->kind == Error::Kind::Connection);
    }
    EXPECT_TRUE(relay.cut());
    RawRedis raw(server.address());
    // The list length equals the number of pushes, so each ran once even though each was reported
    // failed.
    EXPECT_EQ(raw.Do({"LLEN", list}).integer, static_cast<int64_t>(pushes->size()));
    // The next push goes on a fresh connection.
    EXPECT_FALSE(client.RPush(list, std::string("next"), 500));
    // One more entry shows that the push after the lost replies succeeded.
    EXPECT_EQ(raw.Do({"LLEN", list}).integer, static_cast<int64_t>(pushes->size()) + 1);
  }
}

TEST(RedisPool, PipelineAnswersEachCommandInOrder) {
  RedisServer server;
  RedisClient client(For(server));
  RawRedis raw(server.address());
  raw.Do({"SET", "plain", "x"});
  // "plain" already holds a string, so LPUSH on it fails with WRONGTYPE. The pushes to "pipe"
  // before and after it still succeed.
  const auto outcomes = client.LPushAll({{"pipe", "a"}, {"plain", "b"}, {"pipe", "c"}});
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_FALSE(outcomes[0]);
  ASSERT_TRUE(outcomes[1]);
  EXPECT_EQ(outcomes[1]->kind, Error::Kind::Server);  // WRONGTYPE fails that entry alone
  EXPECT_FALSE(outcomes[2]);
  // LPUSH adds at the head, so "a" then "c" read back as c, a.
  EXPECT_EQ(raw.Do({"LRANGE", "pipe", "0", "-1"}).Texts(), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(client.dials(), 1);
}

TEST(RedisPool, PipelineOnAConnectionTheServerKilledRunsOnceOnAFreshOne) {
  RedisServer server;
  Options o = For(server);
  o.pool_size = 1;
  RedisClient client(o);
  ASSERT_FALSE(client.Ping());
  RawRedis raw(server.address());
  raw.Do({"CLIENT", "KILL", "TYPE", "normal"});

  for (const auto& outcome : client.LPushAll({{"killed", "a"}, {"killed", "b"}})) {
    EXPECT_FALSE(outcome);
  }
  // Two entries, not four: the pipeline was sent again in full only after the dead connection was
  // replaced, not partly on both.
  EXPECT_EQ(raw.Do({"LLEN", "killed"}).integer, 2);
  EXPECT_EQ(client.dials(), 2);
}

TEST(RedisPool, WorkWhileWaitingRunsOnceWithThePushesOnTheirWay) {
  RedisServer server;
  Options o = For(server);
  o.pool_size = 1;
  RedisClient client(o);
  RawRedis raw(server.address());
  int first_runs = 0;
  bool pushes_were_out = false;
  // The second argument is work that LPushAll runs while its pushes are in flight, before it reads
  // their replies.
  const auto outcomes = client.LPushAll({{"overlap", "a"}, {"overlap", "b"}}, [&] {
    ++first_runs;
    // Redis answers while this runs: the pushes went out before their replies were awaited.
    for (int i = 0; i < 200 && !pushes_were_out; ++i) {
      // Polls up to 200 times at 5ms, about one second, until both pushes show up through the
      // separate connection.
      pushes_were_out = raw.Do({"LLEN", "overlap"}).integer == 2;
      std::this_thread::sleep_for(5ms);
    }
  });
  for (const auto& outcome : outcomes) {
    EXPECT_FALSE(outcome);
  }
  EXPECT_EQ(first_runs, 1);
  EXPECT_TRUE(pushes_were_out);

  // A connection the server closed is left in favour of a fresh one before anything is sent:
  // the pushes go once and the work runs once.
  raw.Do({"DEL", "overlap"});
  // Kills the pooled connection, so the next LPushAll is lent a connection the server has already
  // closed.
  raw.Do({"CLIENT", "KILL", "TYPE", "normal"});
  int runs = 0;
  for (const auto& outcome : client.LPushAll({{"overlap", "a"}}, [&] { ++runs; })) {
    EXPECT_FALSE(outcome);
  }
  EXPECT_EQ(runs, 1);
  RawRedis again(server.address());
  EXPECT_EQ(again.Do({"LLEN", "overlap"}).integer, 1);
  // One new dial, one entry and one run of the work: neither the push nor the work was repeated.
  EXPECT_EQ(client.dials(), 2);
}

TEST(RedisPool, WorkWhileWaitingRunsOnceWhenNothingCanBeSent) {
  RedisServer server;
  RedisClient client(For(server));
  server.Stop();
  int runs = 0;
  // The server is stopped, so no connection can be made and nothing is sent, yet the work still
  // runs once.
  for (const auto& outcome : client.LPushAll({{"lost", "a"}}, [&] { ++runs; })) {
    EXPECT_TRUE(outcome);
  }
  EXPECT_EQ(runs, 1);
}

// An exception thrown by the work passes out of LPushAll, and the pool still gets its connection
// back.
TEST(RedisPool, WorkThatThrowsGivesTheConnectionBack) {
  RedisServer server;
  Options o = For(server);
  o.pool_size = 1;
  RedisClient client(o);
  EXPECT_THROW(client.LPushAll({{"list", "a"}}, [] { throw std::runtime_error("work failed"); }),
               std::runtime_error);
  EXPECT_FALSE(client.Ping()) << "the one connection is lent again";
  EXPECT_EQ(client.dials(), 1);
  RawRedis raw(server.address());
  // The push was sent before the work threw, so the list holds its entry.
  EXPECT_EQ(raw.Do({"LLEN", "list"}).integer, 1);
}

TEST(RedisPool, OneLentConnectionRunsSeveralPipelinesAndComesBack) {
  RedisServer server;
  Options o = For(server);
  o.pool_size = 1;
  Pool pool(o);
  // Reads the integer from a reply. std::get throws if the outcome holds an Error instead.
  const auto id = [](ReplyOrError got) { return std::get<Reply>(got).integer; };
  std::vector<int64_t> ids;
  // WithConnection lends one connection to the lambda for its whole run, so both pipelines share
  // it.
  ASSERT_FALSE(pool.WithConnection([&](Connection& conn) {
    for (int i = 0; i < 2; ++i) {
      // CLIENT ID names the server-side connection, so equal ids mean the same connection.
      ids.push_back(id(conn.Pipeline({{"CLIENT", "ID"}}).front()));
    }
  }));
  ids.push_back(id(pool.Run({"CLIENT", "ID"})));
  EXPECT_EQ(ids, std::vector<int64_t>(3, ids.front())) << "one connection, back in the pool";

  // Work that throws may leave its connection mid-transaction: it is closed, not lent again.
  EXPECT_THROW((void)pool.WithConnection([](Connection& conn) {
    (void)conn.Command({"MULTI"});
    throw std::runtime_error("work failed");
  }),
               std::runtime_error);
  // A different id and a second dial show the thrown-from connection was closed rather than
  // returned.
  EXPECT_NE(id(pool.Run({"CLIENT", "ID"})), ids.front());
  EXPECT_EQ(pool.dials(), 2);
}

TEST(RedisPool, CommandAfterAServerRestartRunsOnTheNewServer) {
  auto server = std::make_unique<RedisServer>();
  const int port = server->port();
  Options o = For(*server);
  RedisClient client(o);
  ASSERT_FALSE(client.Ping());
  // Destroying the server closes the pooled connection. The restart on the same port keeps the
  // client's address valid.
  server.reset();
  RedisServer restarted("", port);
  ASSERT_TRUE(restarted.running()) << "port " << port << " was taken meanwhile";

  EXPECT_FALSE(client.RPush("after:restart", std::string("once"), 500));
  // One redial to the restarted server, and one entry there, so the push ran once.
  EXPECT_EQ(client.dials(), 2);
  EXPECT_EQ(RawRedis(restarted.address()).Do({"LLEN", "after:restart"}).integer, 1);
}

TEST(RedisPool, RaisedAgeReusesConnections) {
  RedisServer server;
  Options o = For(server);
  o.max_conn_age = std::chrono::hours(1);
  o.pool_size = 3;
  RedisClient client(o);
  for (int i = 0; i < 5; ++i) {
    ASSERT_FALSE(client.Ping());
  }
  EXPECT_EQ(client.dials(), 1);

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Eight threads of 50 pushes each compete for at most three connections.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (client.RPush("pool:list", int64_t{t}, 500)) {
          ++failures;
        }
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // The pool never dials more than pool_size connections under load.
  EXPECT_LE(client.dials(), 3);
  // 400 = 8 threads × 50 pushes. A limit of 1000 reads the whole list.
  EXPECT_EQ(client.LRange("pool:list", 1000).size(), 400u);
}

TEST(RedisPool, TimedOutConnectionIsNotLentAgain) {
  RedisServer server;
  Options o = For(server);
  o.max_conn_age = std::chrono::hours(1);
  o.rw_timeout = 100ms;
  RedisClient client(o);
  ASSERT_FALSE(client.Ping());

  // Pausing all clients for 600ms makes a reply take longer than the 100ms read/write timeout.
  RawRedis(server.address()).Do({"CLIENT", "PAUSE", "600", "ALL"});
  auto err = client.Ping();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, Error::Kind::Connection);
  EXPECT_EQ(client.dials(), 1) << "a time-out is not retried: the command may have run";

  // Once the pause is over a fresh connection answers; the timed-out one was dropped.
  bool answered = false;
  // Polls up to 100 times at 20ms, about two seconds, until a ping succeeds once the pause has
  // ended.
  for (int i = 0; i < 100 && !answered; ++i) {
    answered = !client.Ping();
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(answered);
  EXPECT_GE(client.dials(), 2);
}

TEST(RedisPool, SendsAuthAndSelectOnNewConnections) {
  RedisServer server("--requirepass s3cret");
  ASSERT_TRUE(server.running());
  Options o = For(server);
  o.password = "s3cret";
  o.db = 3;
  RedisClient client(o);
  // A zero expiration stores the key with no expiry.
  ASSERT_FALSE(client.SetKey("where", std::string("db3"), 0ns));

  RawRedis raw(server.address());
  raw.Do({"AUTH", "s3cret"});
  raw.Do({"SELECT", "3"});
  // RawRedis has to authenticate and select db 3 to find the key. The value is stored
  // JSON-encoded, hence the quotes.
  EXPECT_EQ(raw.Do({"GET", "where"}).str, "\"db3\"");

  // These options have no password, so the server refuses the command.
  Options wrong = For(server);
  auto err = RedisClient(wrong).Ping();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, Error::Kind::Server);  // NOAUTH
}

TEST(RedisPool, StoppedServerGivesErrorsNotCrashes) {
  RedisServer server;
  RedisClient client(For(server));
  ASSERT_FALSE(client.Ping());
  server.Stop();

  auto pushed = client.RPush("events", std::string("lost"), 500);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->kind, Error::Kind::Connection);
  // The connection error message includes the address it tried.
  EXPECT_NE(pushed->message.find("127.0.0.1"), std::string::npos);
  // LRange returns an empty list on failure instead of an error.
  EXPECT_TRUE(client.LRange("events", 20000).empty());
  std::string dest = "kept";
  auto got = client.GetKey("k", dest);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, Error::Kind::Connection);
  // A failed GetKey leaves its destination untouched.
  EXPECT_EQ(dest, "kept");
  EXPECT_TRUE(client.SetKey("k", std::string("v"), 60s));
  client.Del("k");
  EXPECT_TRUE(client.Ping());
}

TEST(RedisPool, MalformedAddressIsAConnectionError) {
  Options o;
  o.address = "127.0.0.1:notaport";
  // A port that is not a number is reported as a connection error on the call, not thrown.
  auto err = RedisClient(o).Ping();
  ASSERT_TRUE(err);
  EXPECT_EQ(err->kind, Error::Kind::Connection);
}

TEST(ParseAddress, SplitsHostAndPort) {
  struct Case {
    std::string address;
    std::string host;
    int port;
  };
  // A missing port defaults to 6379 and IPv6 hosts are bracketed. A port of 0, above 65535 or
  // empty gives -1.
  const Case cases[] = {
      {"localhost:6379", "localhost", 6379},
      {"127.0.0.1:16379", "127.0.0.1", 16379},
      {"redis-host", "redis-host", 6379},
      {"[::1]:7000", "::1", 7000},
      {"[::1]", "::1", 6379},
      {"host:0", "host", -1},
      {"host:70000", "host", -1},
      {"host:", "host", -1},
  };
  for (const Case& c : cases) {
    const Endpoint e = ParseAddress(c.address);
    EXPECT_EQ(e.host, c.host) << c.address;
    EXPECT_EQ(e.port, c.port) << c.address;
  }
}

TEST(SharedClient, SecondInitializeReplacesTheClientInTheSameHandle) {
  RedisServer first;
  RedisServer second;
  // Stored as JSON strings, so GetKey decodes them to plain first and second.
  RawRedis(first.address()).Do({"SET", "which", "\"first\""});
  RawRedis(second.address()).Do({"SET", "which", "\"second\""});

  RedisClient& held = Initialize(For(first));
  // Initialize returns the same object that Shared() hands out.
  EXPECT_EQ(&held, &Shared());
  std::string which;
  ASSERT_FALSE(held.GetKey("which", which));
  EXPECT_EQ(which, "first");

  RedisClient& again = Initialize(For(second));
  // A second Initialize returns the same reference, now talking to the second server, so
  // references already held stay valid.
  EXPECT_EQ(&again, &held);
  ASSERT_FALSE(held.GetKey("which", which));
  EXPECT_EQ(which, "second");
}

TEST(SharedClient, InitializeLogsAFailedPingAndGoesOn) {
  testsupport::LogCapture log(logger::Log);
  Options o;
  // FreePort gives a port nothing listens on, so the connection is refused.
  o.address = "127.0.0.1:" + std::to_string(testsupport::FreePort());
  RedisClient& shared = Initialize(o);
  // Initialize logged the failed ping and returned the client, which still reports errors.
  EXPECT_TRUE(shared.Ping());
  const std::string text = log.Text();
  // Each log line starts with the source file and line that wrote it.
  EXPECT_NE(text.find("redis_client.cpp:"), std::string::npos) << text;
  EXPECT_NE(
      text.find(": Unable to connect to redis dial tcp " + o.address + ": Connection refused\n"),
      std::string::npos)
      << text;
}

}  // namespace
}  // namespace redisClient
