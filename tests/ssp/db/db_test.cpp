// MySQL access against the suite's MariaDB server.
#include "ssp/db/db.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "tests/support/log_capture.h"
#include "tests/support/redis_server.h"
#include "tests/support/test_servers.h"
#include "zulogger/zulogger.h"

namespace db {
namespace {

// Counts newline characters; each log entry ends in one newline, so this gives the number of
// entries.
int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Each test points the db layer at the suite's MySQL server, starting from the settings' data
// source with only the address replaced.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataSource source = DataSourceFromSettings();
    source.address = testsupport::MysqlAddress();
    SetDataSource(source);
  }
  // The table is dropped before the data source is cleared, because the drop still needs a
  // connection. Clearing it keeps the address from leaking into the next test.
  void TearDown() override {
    if (!table_.empty()) {
      Exec("DROP TABLE IF EXISTS " + table_);
    }
    SetDataSource(std::nullopt);
  }

  // A table of this test's own (tests of the suite run at the same time).
  void MakeTable(const std::string& name, const std::string& columns) {
    // table_ is set before the statements, so TearDown drops the table even if CREATE fails. The
    // first DROP clears anything a previous run left behind.
    table_ = name;
    Exec("DROP TABLE IF EXISTS " + table_);
    Exec("CREATE TABLE " + table_ + " (" + columns + ")");
  }

  // An ASSERT in a void helper returns only from the helper, and the calling test keeps running.
  static void Exec(const std::string& statement) {
    QueryResult r = DbQuery(statement);
    ASSERT_FALSE(r.err) << statement << ": " << r.err->message;
  }

  // Keeps every other setting and changes only the server address.
  static void PointAt(const std::string& address) {
    DataSource source = DataSourceFromSettings();
    source.address = address;
    SetDataSource(source);
  }

  std::string table_;
};

// The arguments are sent apart from the SQL, so the quotes and the DROP in the string are stored
// as text. 5000000000 needs 64 bits, the DECIMAL text reads back as the double 1.5, nullptr stores
// NULL, and the loose date text comes back zero-padded.
TEST_F(DbTest, PositionalArgumentsTravelApartFromTheStatement) {
  MakeTable("db_test_arguments",
            "id BIGINT, name TEXT, share DECIMAL(20,6), price DOUBLE, note TEXT, at DATETIME");
  const std::string tricky = "a'b\"c\\d'); DROP TABLE db_test_arguments; --";
  QueryResult inserted =
      DbQuery("INSERT INTO db_test_arguments VALUES (?,?,?,?,?,?)", int64_t{5000000000}, tricky,
              std::string("1.500000"), 0.25, nullptr, std::string("2021-1-5 9:15:00"));
  ASSERT_FALSE(inserted.err) << inserted.err->message;
  ASSERT_TRUE(inserted.rows);
  EXPECT_FALSE(inserted.rows->Next());  // an INSERT's result set has no rows
  EXPECT_FALSE(inserted.rows->Err());
  inserted.rows->Close();

  QueryResult got = DbQuery(
      "SELECT id, name, share, price, note, at FROM db_test_arguments WHERE name = ?", tricky);
  ASSERT_FALSE(got.err) << got.err->message;
  EXPECT_EQ(got.rows->Columns(),
            (std::vector<std::string>{"id", "name", "share", "price", "note", "at"}));
  ASSERT_TRUE(got.rows->Next());
  int64_t id = 0;
  std::string name;
  double share = 0;
  double price = 0;
  // note starts out engaged, so the test sees Scan empty it for the NULL column.
  std::optional<std::string> note = "not null";
  std::string at;
  ASSERT_FALSE(got.rows->Scan(&id, &name, &share, &price, &note, &at));
  EXPECT_EQ(id, 5000000000);
  EXPECT_EQ(name, tricky);
  EXPECT_EQ(share, 1.5);
  EXPECT_EQ(price, 0.25);
  EXPECT_FALSE(note);
  EXPECT_EQ(at, "2021-01-05 09:15:00");
  EXPECT_FALSE(got.rows->Next());
  EXPECT_FALSE(got.rows->Err());
}

// Inserts 300 rows, where label is NULL on every third row and age is NULL on odd rows. Labels
// grow to 3000 bytes.
TEST_F(DbTest, RowsIterateAndScanWithNulls) {
  MakeTable("db_test_rows", "seq BIGINT UNSIGNED, label TEXT NULL, age INT NULL");
  for (int i = 1; i <= 300; ++i) {
    std::optional<std::string> label;
    if (i % 3 != 0) {
      label = std::string(static_cast<size_t>(i) * 10, 'x');  // past any first buffer size
    }
    std::optional<int64_t> age;
    if (i % 2 == 0) {
      age = i;
    }
    // An empty optional is sent as NULL.
    QueryResult r = DbQuery("INSERT INTO db_test_rows VALUES (?,?,?)", i, label, age);
    ASSERT_FALSE(r.err) << r.err->message;
  }
  QueryResult got = DbQuery("SELECT seq, label, age FROM db_test_rows ORDER BY seq");
  ASSERT_FALSE(got.err) << got.err->message;
  int count = 0;
  while (got.rows->Next()) {
    ++count;
    int64_t seq = 0;
    std::optional<std::string> label;
    std::optional<int64_t> age;
    ASSERT_FALSE(got.rows->Scan(&seq, &label, &age));
    ASSERT_EQ(seq, count);
    ASSERT_EQ(label.has_value(), count % 3 != 0);
    if (label) {
      ASSERT_EQ(label->size(), static_cast<size_t>(count) * 10);
    }
    ASSERT_EQ(age, count % 2 == 0 ? std::optional<int64_t>(count) : std::nullopt);
    // Scanning a NULL into a plain int64 fails. The message gives the column index 2 and the name
    // "age", and the loop then goes on to the next row.
    if (!age) {
      int64_t plain = 7;
      auto err = got.rows->Scan(&seq, &label, &plain);
      ASSERT_TRUE(err);
      EXPECT_EQ(err->message,
                "sql: Scan error on column index 2, name \"age\": converting NULL to int64 is "
                "unsupported");
    }
  }
  EXPECT_EQ(count, 300);
  EXPECT_FALSE(got.rows->Err());
  got.rows->Close();
  // After Close, Next returns false.
  EXPECT_FALSE(got.rows->Next());
}

TEST_F(DbTest, SingleRowQuery) {
  MakeTable("db_test_row", "code CHAR(2), alpha3 CHAR(3), name TEXT");
  Exec("INSERT INTO db_test_row VALUES ('DE','DEU','Germany'),('FR','FRA','France')");
  testsupport::LogCapture log(zulogger::Log);
  // country_code_is is not a column. DbQueryRow keeps that error in the Row and does not log it.
  for (const std::string& code : {"DE", "DEU", "FRA"}) {
    Row row = DbQueryRow(
        "SELECT name FROM db_test_row WHERE country_code_is = ? OR alpha3 = ? LIMIT 1", code, code);
    EXPECT_TRUE(row.Err());  // no such column: the error shows on reading, unlogged
  }
  struct Case {
    std::string code;
    std::optional<std::string> name;
  };
  // "DE" matches code and "FRA" matches alpha3. The empty and unknown codes match no row, so Scan
  // reports NoRows with kNoRowsMessage.
  for (const Case& c : {Case{"DE", "Germany"}, Case{"FRA", "France"}, Case{"", std::nullopt},
                        Case{"XX", std::nullopt}}) {
    Row row = DbQueryRow("SELECT name FROM db_test_row WHERE code = ? OR alpha3 = ? LIMIT 1",
                         c.code, c.code);
    std::string name;
    auto err = row.Scan(&name);
    if (c.name) {
      ASSERT_FALSE(err) << err->message;
      EXPECT_EQ(name, *c.name);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err->kind, Error::Kind::NoRows);
      EXPECT_EQ(err->message, kNoRowsMessage);
    }
  }
  // Neither the bad column nor the empty results wrote anything to the log.
  EXPECT_EQ(log.Text(), "");
}

// A syntax error (1064), a missing table (1146) and a wrong argument count each return an error
// with no rows and log one line. The logged line names db.cpp and ends with the error's message.
TEST_F(DbTest, FailingStatementIsLoggedAndReturned) {
  testsupport::LogCapture log(zulogger::Log);
  QueryResult bad = DbQuery("SELEC 1");
  ASSERT_TRUE(bad.err);
  EXPECT_FALSE(bad.rows);
  EXPECT_EQ(bad.err->message.rfind("Error 1064 (42000): You have an error in your SQL syntax", 0),
            0u)
      << bad.err->message;
  QueryResult missing = DbQuery("INSERT INTO db_test_no_such_table VALUES (?)", 1);
  ASSERT_TRUE(missing.err);
  EXPECT_NE(missing.err->message.find("Error 1146 (42S02)"), std::string::npos);
  QueryResult counted = DbQuery("SELECT ?", 1, 2);
  ASSERT_TRUE(counted.err);
  EXPECT_EQ(counted.err->message, "sql: expected 1 arguments, got 2");

  const std::string text = log.Text();
  EXPECT_EQ(LineCount(text), 3) << text;
  EXPECT_NE(text.find(" db.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(": " + bad.err->message + "\n"), std::string::npos) << text;
}

// The address points at a free port, so the connection fails with a Connect error and no rows,
// without crashing.
TEST_F(DbTest, ServerDownIsLoggedAndNothingCrashes) {
  PointAt("127.0.0.1:" + std::to_string(testsupport::FreePort()));
  testsupport::LogCapture log(zulogger::Log);
  QueryResult r = DbQuery("SELECT ?", 1);
  EXPECT_FALSE(r.rows);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->kind, Error::Kind::Connect);
  EXPECT_EQ(LineCount(log.Text()), 2) << log.Text();  // the ping, then the statement

  Row row = DbQueryRow("SELECT 1");
  int64_t one = 0;
  EXPECT_TRUE(row.Scan(&one));
  EXPECT_EQ(LineCount(log.Text()), 3) << log.Text();  // only the ping

  EXPECT_TRUE(DbConnect().has_value());  // a handle comes back whatever the ping gave
  EXPECT_EQ(LineCount(log.Text()), 4) << log.Text();
  // The configured password must not appear in any logged connection failure.
  EXPECT_EQ(log.Text().find(DataSourceFromSettings().password), std::string::npos);
}

// An address that does not parse fails at open. DbConnect gives no handle, and each query returns
// an Open error and logs one line.
TEST_F(DbTest, MalformedAddressIsLoggedOnceAndRunsNothing) {
  PointAt("localhost:port");
  testsupport::LogCapture log(zulogger::Log);
  EXPECT_FALSE(DbConnect().has_value());
  QueryResult r = DbQuery("SELECT 1");
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->kind, Error::Kind::Open);
  Row row = DbQueryRow("SELECT 1");
  ASSERT_TRUE(row.Err());
  EXPECT_EQ(row.Err()->kind, Error::Kind::Open);
  EXPECT_EQ(LineCount(log.Text()), 3) << log.Text();  // one open error per call
}

// nullopt writes nothing, and an error writes its message after ": ".
TEST(DbCheckErr, WritesOnlyAnError) {
  testsupport::LogCapture log(zulogger::Log);
  DbCheckErr(std::nullopt);
  EXPECT_EQ(log.Text(), "");
  DbCheckErr(Error{Error::Kind::Statement, "boom"});
  EXPECT_NE(log.Text().find(": boom\n"), std::string::npos) << log.Text();
}

TEST(ParseAddress, HostAndPort) {
  struct Case {
    std::string address;
    std::string host;  // empty: not accepted
    unsigned int port;
  };
  for (const Case& c : {Case{"localhost:3306", "localhost", 3306}, Case{"db", "db", 3306},
                        Case{":3307", "127.0.0.1", 3307}, Case{"[::1]:3308", "::1", 3308},
                        Case{"[::1]", "::1", 3306}, Case{"h:0", "", 0}, Case{"h:x", "", 0},
                        Case{"h:70000", "", 0}, Case{"a:b:c", "", 0}, Case{"[::1", "", 0}}) {
    SCOPED_TRACE(c.address);
    auto got = ParseAddress(c.address);
    if (c.host.empty()) {
      EXPECT_TRUE(std::holds_alternative<Error>(got));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Endpoint>(got));
    EXPECT_EQ(std::get<Endpoint>(got).host, c.host);
    EXPECT_EQ(std::get<Endpoint>(got).port, c.port);
  }
}

}  // namespace
}  // namespace db
