#include "ssp-main/jobs/quarter_hour_aggregation.h"

#include <bson/bson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/http/url.h"
#include "ssp/db/db.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {
namespace {

constexpr std::string_view kTable = "wz_zu_ssp_advanced_reports_bkt";
constexpr std::string_view kRequestColumns =
    "zone_id,banner_type,bidderid,country,domain,os,ip,user_agent,language,currency,age,gender,"
    "device_type,device_make,device_model,page_url,ref_url,request_count,data_hour,date_created";
constexpr std::string_view kCountColumns =
    "zone_id,banner_type,bidderid,country,domain,os,ip,user_agent,language,currency,age,gender,"
    "device_type,device_make,device_model,page_url,ref_url,response_count,win_notice_count,"
    "test_win_notice_count,admin_share,total_amount,click_count,impression_count,data_hour,"
    "date_created";
constexpr size_t kRequestWidth = 20;
constexpr size_t kCountWidth = 26;

// The group key of every pipeline: bidder and members of the stored bid request.
constexpr std::string_view kGroupKey =
    R"({"bidderid":"$bidderid","banner_type":"$banner_type","zone_id":"$data.site.id",)"
    R"("ua":"$data.device.ua","device_type":"$data.device.device_type",)"
    R"("country":"$data.device.geo.country","ip":"$data.device.ip","os":"$data.device.os",)"
    R"("make":"$data.device.make","model":"$data.device.model",)"
    R"("language":"$data.device.language","domain":"$data.site.domain",)"
    R"("page":"$data.site.page","gender":"$data.user.gender","yob":"$data.user.yob",)"
    R"("currency":"$data.cur"})";
// The accumulators of each kind, one pipeline each (see AggregateEach).
constexpr std::array<std::string_view, 1> kRequestSums = {R"("request_count":{"$sum":1})"};
constexpr std::array<std::string_view, 1> kResponseSums = {R"("response_count":{"$sum":1})"};
constexpr std::array<std::string_view, 6> kWinSums = {
    R"("winnotice_count":{"$sum":"$win_notice"})",
    R"("testwinnotice_count":{"$sum":"$test_win_notice"})",
    R"("adminshare_count":{"$sum":"$adminshare"})",
    R"("price_count":{"$sum":"$price"})",
    R"("clickcount":{"$sum":"$click"})",
    R"("impressioncount":{"$sum":"$impression"})"};

// One value of a row: text and the two sums go to the database as text, integers as integers.
struct Cell {
  enum class Kind { Text, Integer, Decimal };
  Kind kind = Kind::Text;
  std::string text;
  int64_t integer = 0;
};
using Row = std::vector<Cell>;

Cell Text(std::string text) { return Cell{Cell::Kind::Text, std::move(text), 0}; }
Cell Integer(int64_t value) { return Cell{Cell::Kind::Integer, {}, value}; }
Cell Decimal(double value) {
  char buf[400];  // the widest double in fixed notation with six places fits
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6).ptr;
  return Cell{Cell::Kind::Decimal, std::string(buf, end), 0};
}

// Row text form, for standard output only.
std::string RowText(const Row& row) {
  std::string out = "(";
  for (size_t i = 0; i < row.size(); ++i) {
    const Cell& c = row[i];
    out += i == 0 ? "" : ",";
    if (c.kind == Cell::Kind::Text) {
      out += "'" + c.text + "'";
    } else if (c.kind == Cell::Kind::Integer) {
      out += std::to_string(c.integer);
    } else {
      out += c.text;
    }
  }
  return out + ")";
}

std::string InsertHead(std::string_view columns) {
  return "INSERT INTO " + std::string(kTable) + " (" + std::string(columns) + ") VALUES ";
}

std::string Placeholders(size_t width) {
  std::string group = "(";
  for (size_t i = 0; i < width; ++i) {
    group += i == 0 ? "?" : ",?";
  }
  return group + ")";
}

std::string PageUrl(const std::string& page) {
  std::optional<std::string> plain = http::QueryUnescape(page);
  return plain ? *plain : page;
}

// The key columns shared by every kind of row.
Row KeyCells(const ReqRes& g, int bucketYear) {
  // Wrapping subtraction: a stored yob far out of range gives a wrong age, never a fault.
  const auto age =
      static_cast<int64_t>(static_cast<uint64_t>(bucketYear) - static_cast<uint64_t>(g.Yob));
  return {Text(g.Zone_id),
          Integer(g.Banner_type),
          Integer(g.BidderID),
          Text(g.Country),
          Text(g.Domain),
          Text(g.Os),
          Text(g.Ip),
          Text(g.Ua),
          Text(g.Language),
          Text(g.Currency),
          Integer(age),
          Text(g.Gender),
          Integer(g.Device_type),
          Text(g.Make),
          Text(g.Model),
          Text(PageUrl(g.Page)),
          Text(g.Ref)};
}

std::string UtcNowText(const JobClock& now) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(now());
  std::tm utc{};
  gmtime_r(&secs, &utc);
  return mongoClient::DateTimeText(utc);
}

std::string LocalNowText(const JobClock& now) {
  return mongoClient::DateTimeText(mongoClient::LocalTime(now()));
}

Row RequestRow(const ReqMigration& g, const BucketWindow& w, const JobClock& now) {
  Row row = KeyCells(g.Request, w.bucket.tm_year + 1900);
  row.push_back(Integer(g.Request_count));
  row.push_back(Text(w.dataHour));
  row.push_back(Text(UtcNowText(now)));
  return row;
}

Row CountRow(const ResMigration& g, const BucketWindow& w, const JobClock& now) {
  Row row = KeyCells(g.Response, w.bucket.tm_year + 1900);
  for (Cell c :
       {Integer(g.Response_count), Integer(g.Winnotice_count), Integer(g.TestWinnotice_count),
        Decimal(g.Adminshare_count), Decimal(g.Price_count), Integer(g.Click_count),
        Integer(g.Impression_count), Text(w.dataHour), Text(UtcNowText(now))}) {
    row.push_back(std::move(c));
  }
  return row;
}

// The statement with each row's text in place of its placeholder group.
std::string ShownStatement(std::string_view columns, const std::vector<Row>& rows) {
  std::string shown = InsertHead(columns);
  for (size_t i = 0; i < rows.size(); ++i) {
    shown += (i == 0 ? "" : ",") + RowText(rows[i]);
  }
  return shown;
}

// One kind's rows going out: the statements (several only past the placeholder limit) and, for
// the win rows, the whole statement shown on standard output first.
struct Kind {
  std::string_view columns;
  size_t width = 0;
  bool print_statement = false;
};

// Sends the rows; the result sets stay open in `sets` until the run ends. The first failure of
// the kind is returned (the later statements of the kind are still tried).
std::optional<std::string> SendRows(const Kind& kind, const std::vector<Row>& rows,
                                    std::vector<db::Rows>& sets) {
  if (kind.print_statement) {
    logger::Stdout.Println(ShownStatement(kind.columns, rows));
  }
  // Past the server's placeholder limit a kind goes out in as many statements as it takes, so
  // no group is lost to the limit.
  const size_t per_statement = db::kMaxPlaceholders / kind.width;
  std::optional<std::string> failure;
  for (size_t first = 0; first < rows.size(); first += per_statement) {
    const size_t last = std::min(rows.size(), first + per_statement);
    std::string query = InsertHead(kind.columns);
    std::vector<db::Value> args;
    args.reserve((last - first) * kind.width);
    for (size_t i = first; i < last; ++i) {
      query += (i == first ? "" : ",") + Placeholders(kind.width);
      for (const Cell& c : rows[i]) {
        if (c.kind == Cell::Kind::Integer) {
          args.emplace_back(c.integer);
        } else {
          args.emplace_back(c.text);
        }
      }
    }
    db::QueryResult result = db::DbQuery(query, args);
    if (result.err) {
      failure = failure ? failure : result.err->message;
    } else if (result.rows) {
      sets.push_back(std::move(*result.rows));
    }
  }
  return failure;
}

// What one run holds. Members go in reverse order: the result sets (win, response, request)
// close before the sessions (win, response, request).
struct RunState {
  mongoClient::MongoHandle requests;
  mongoClient::MongoHandle responses;
  mongoClient::MongoHandle wins;
  std::vector<db::Rows> request_sets;
  std::vector<db::Rows> response_sets;
  std::vector<db::Rows> win_sets;
};

mongoClient::Bson Pipeline(std::string_view sum) {
  const std::string text =
      R"([{"$group":{"_id":)" + std::string(kGroupKey) + "," + std::string(sum) + "}}]";
  auto parsed = mongoClient::Bson::FromJson(text);
  return std::move(std::get<mongoClient::Bson>(parsed));  // fixed text: always parses
}

// A result's "_id" element as bytes: the pipelines group the same events by the same key, so a
// group's key comes out byte for byte the same from each of them.
std::string GroupKeyBytes(const mongoClient::Document& doc) {
  mongoClient::Bson key;
  bson_iter_t it;
  if (bson_iter_init_find(&it, doc.bson().get(), "_id")) {
    bson_append_iter(key.get(), "_id", -1, &it);
  }
  return std::string(reinterpret_cast<const char*>(bson_get_data(key.get())), key.get()->len);
}

// Appends every member of `from` but its "_id" to `to`.
void AddSums(mongoClient::Bson& to, const mongoClient::Document& from) {
  bson_iter_t it;
  if (!bson_iter_init(&it, from.bson().get())) {
    return;
  }
  while (bson_iter_next(&it)) {
    if (std::string_view(bson_iter_key(&it)) != "_id") {
      bson_append_iter(to.get(), nullptr, 0, &it);
    }
  }
}

// One pipeline per accumulator, merged by group key: FerretDB 1.x computes only the first
// accumulator of a $group (the others come out 0), MongoDB all of them. The groups keep the
// first pipeline's order and what it read before a failure; a group that a later pipeline
// lacks has no member for that sum (read as 0). A later pipeline's failure gives no groups,
// since their sums would be partial.
mongoClient::AggregateResult AggregateEach(mongoClient::Collection& collection,
                                           std::span<const std::string_view> sums) {
  mongoClient::AggregateResult first = collection.Aggregate(Pipeline(sums.front()));
  if (sums.size() == 1 || first.documents.empty()) {
    return first;
  }
  std::vector<mongoClient::Bson> groups;
  std::unordered_map<std::string, size_t> index;  // group key bytes -> position in groups
  for (const mongoClient::Document& doc : first.documents) {
    index.emplace(GroupKeyBytes(doc), groups.size());
    groups.push_back(doc.bson());
  }
  for (std::string_view sum : sums.subspan(1)) {
    mongoClient::AggregateResult got = collection.Aggregate(Pipeline(sum));
    if (got.error) {
      return {{}, std::move(got.error)};
    }
    for (const mongoClient::Document& doc : got.documents) {
      if (auto at = index.find(GroupKeyBytes(doc)); at != index.end()) {
        AddSums(groups[at->second], doc);
      }
    }
  }
  mongoClient::AggregateResult merged{{}, std::move(first.error)};
  for (mongoClient::Bson& group : groups) {
    merged.documents.emplace_back(std::move(group));
  }
  return merged;
}

template <class T>
std::vector<T> Aggregate(mongoClient::MongoHandle& handle, std::span<const std::string_view> sums) {
  mongoClient::AggregateResult got = AggregateEach(handle.collection, sums);
  if (got.error) {
    logger::Log.Println(got.error->message);
  }
  std::vector<T> records(got.documents.size());
  for (size_t i = 0; i < records.size(); ++i) {
    mongoClient::ReadRecord(got.documents[i], records[i]);
  }
  return records;
}

void WriteRequestRows(RunState& run, const BucketWindow& w, const JobClock& now) {
  std::vector<Row> rows;
  for (const ReqMigration& g : Aggregate<ReqMigration>(run.requests, kRequestSums)) {
    rows.push_back(RequestRow(g, w, now));
  }
  if (rows.empty()) {
    return;
  }
  if (auto err = SendRows(Kind{kRequestColumns, kRequestWidth, false}, rows, run.request_sets)) {
    logger::Log.Println(*err);
    logger::Stdout.Println("Req");
    logger::Stdout.Println("");
    logger::Stdout.Println(*err);
  }
}

void WriteResponseRows(RunState& run, const BucketWindow& w, const JobClock& now) {
  std::vector<Row> rows;
  for (const ResMigration& g : Aggregate<ResMigration>(run.responses, kResponseSums)) {
    rows.push_back(CountRow(g, w, now));
    logger::Stdout.Println(RowText(rows.back()));
    logger::Stdout.Println("d");
  }
  if (rows.empty()) {
    return;
  }
  if (auto err = SendRows(Kind{kCountColumns, kCountWidth, false}, rows, run.response_sets)) {
    logger::Log.Println(*err);
    logger::Stdout.Println("Res");
  }
}

void WriteWinRows(RunState& run, const BucketWindow& w, const JobClock& now) {
  std::vector<Row> rows;
  for (const ResMigration& g : Aggregate<ResMigration>(run.wins, kWinSums)) {
    rows.push_back(CountRow(g, w, now));
  }
  if (rows.empty()) {
    return;
  }
  if (auto err = SendRows(Kind{kCountColumns, kCountWidth, true}, rows, run.win_sets)) {
    logger::Log.Println(*err);
    logger::Stdout.Println("wim");
  }
}

void Migrate(const JobClock& now) {
  logger::Log.Println("Mongo to MYSQL Migration started at " + LocalNowText(now));
  const BucketWindow w = bucketWindow(mongoClient::LocalTime(now()));
  logger::Stderr.Println(w.dataHour);

  RunState run;
  logger::Log.Println("Request Collection : ssp_zurequest_" + w.tableSuffix);
  run.requests = mongoClient::MongoCollection("ssp_zurequest_" + w.tableSuffix);
  if (!run.requests.ok()) {
    logger::Log.Println("Error occured ");
    return;
  }
  logger::Log.Println("Response Collection : ssp_zuresponse_" + w.tableSuffix);
  run.responses = mongoClient::MongoCollection("ssp_zuresponse_" + w.tableSuffix);
  if (!run.responses.ok()) {
    logger::Log.Println("Error occured : ");
    return;
  }
  run.wins = mongoClient::MongoCollection("ssp_zuwinnotice_" + w.tableSuffix);
  if (!run.wins.ok()) {
    logger::Log.Println("Error occured : ");
    return;
  }

  WriteRequestRows(run, w, now);
  WriteResponseRows(run, w, now);
  WriteWinRows(run, w, now);

  logger::Log.Println("MongoDB to MYSQL Migration ended at " + LocalNowText(now));
  logger::Stderr.Println("MongoDB to MYSQL Migration ended at " + LocalNowText(now));
}

void LogFault(const char* fault) noexcept {
  try {
    logger::Log.Println("Error occured :", fault, "Recovered from panic");
  } catch (...) {
    // Nothing is left to report with when the line itself cannot be built.
  }
}

}  // namespace

BucketWindow bucketWindow(const std::tm& runLocal) {
  // The run's five-minute mark, taken as UTC so that stepping back an hour is a plain
  // calendar step whatever the local zone does.
  std::tm start{};
  start.tm_year = runLocal.tm_year;
  start.tm_mon = runLocal.tm_mon;
  start.tm_mday = runLocal.tm_mday;
  start.tm_hour = runLocal.tm_hour;
  start.tm_min = mongoClient::GetMin(runLocal.tm_min);
  const std::time_t bucket_secs = timegm(&start) - 3600;

  BucketWindow w;
  gmtime_r(&bucket_secs, &w.bucket);
  w.quarter = mongoClient::GetMinGoal(w.bucket.tm_min);
  const std::string y = std::to_string(w.bucket.tm_year + 1900);
  const std::string mo = std::to_string(w.bucket.tm_mon + 1);
  const std::string d = std::to_string(w.bucket.tm_mday);
  const std::string h = std::to_string(w.bucket.tm_hour);
  const std::string q = std::to_string(w.quarter);
  w.tableSuffix = y + mo + d + h + q;
  w.dataHour = y + "-" + mo + "-" + d + " " + h + ":" + q + ":00";
  return w;
}

std::string winStatementText(const std::vector<ResMigration>& groups, const BucketWindow& w,
                             const JobClock& now) {
  std::vector<Row> rows;
  for (const ResMigration& g : groups) {
    rows.push_back(CountRow(g, w, now));
  }
  return ShownStatement(kCountColumns, rows);
}

void processSspMongoCron() {
  runSspMongoCron([] { return std::chrono::system_clock::now(); });
}

void runSspMongoCron(const JobClock& now) {
  try {
    Migrate(now);
  } catch (const std::exception& e) {
    LogFault(e.what());
  } catch (...) {
    LogFault("unknown exception");
  }
}

}  // namespace sspmain
