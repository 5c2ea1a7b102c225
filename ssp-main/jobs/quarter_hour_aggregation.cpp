#include "ssp-main/jobs/quarter_hour_aggregation.h"

#include <bson/bson.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/clock/local_time.h"
#include "platform/clock/wall_clock.h"
#include "platform/encoding/query_escape.h"
#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp-main/jobs/job_ledger.h"
#include "ssp/db/db.h"
#include "ssp/db/transaction.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/recovery.h"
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
constexpr std::time_t kQuarterSeconds = 15 * 60;
constexpr char kQuarterJob[] = "processSspMongoCron";
constexpr size_t kCountWidth = 26;

// The group key of every pipeline: bidder and members of the stored bid request. A 3.0 request
// keeps its site, device and user under "context"; the key takes them from there, so both
// versions give the same key columns.
std::string GroupKey(std::string_view at) {
  const std::string p(at);
  return R"({"bidderid":"$bidderid","banner_type":"$banner_type","zone_id":"$data.)" + p +
         R"(site.id","ua":"$data.)" + p + R"(device.ua","device_type":"$data.)" + p +
         R"(device.device_type","country":"$data.)" + p + R"(device.geo.country","ip":"$data.)" +
         p + R"(device.ip","os":"$data.)" + p + R"(device.os","make":"$data.)" + p +
         R"(device.make","model":"$data.)" + p + R"(device.model","language":"$data.)" + p +
         R"(device.language","domain":"$data.)" + p + R"(site.domain","page":"$data.)" + p +
         R"(site.page","gender":"$data.)" + p + R"(user.gender","yob":"$data.)" + p +
         R"(user.yob","currency":"$data.cur"})";
}

// The two shapes of stored bid request: where their members sit and how a stage tells them apart.
struct Shape {
  std::string_view at;           // "" or "context."
  std::string_view has_context;  // the "$exists" operand of "data.context"
};
constexpr std::array<Shape, 2> kShapes = {Shape{"", "false"}, Shape{"context.", "true"}};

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
  std::optional<std::string> plain = encoding::QueryUnescape(page);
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
  return mongoClient::DateTimeText(
      wallclock::UtcFieldsOf(std::chrono::system_clock::to_time_t(now())));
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

// Only the events whose own date-time lies in the quarter: a collection name that two different
// times share, or an event copied late, cannot mix quarters.
mongoClient::Bson Pipeline(const Shape& shape, const BucketWindow& w, std::string_view sum) {
  const std::string text = R"([{"$match":{"datetime":{"$gte":")" + w.from + R"(","$lt":")" + w.to +
                           R"("},"data.context":{"$exists":)" + std::string(shape.has_context) +
                           R"(}}},{"$group":{"_id":)" + GroupKey(shape.at) + "," +
                           std::string(sum) + "}}]";
  auto parsed = mongoClient::Bson::FromJson(text);
  return std::move(std::get<mongoClient::Bson>(parsed));  // built from fixed parts: always parses
}

// One event of the shape in the quarter, if there is one.
mongoClient::Bson Probe(const Shape& shape, const BucketWindow& w) {
  const std::string text = R"([{"$match":{"datetime":{"$gte":")" + w.from + R"(","$lt":")" + w.to +
                           R"("},"data.context":{"$exists":)" + std::string(shape.has_context) +
                           R"(}}},{"$limit":1}])";
  auto parsed = mongoClient::Bson::FromJson(text);
  return std::move(std::get<mongoClient::Bson>(parsed));  // built from fixed parts: always parses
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
mongoClient::AggregateResult AggregateEach(mongoClient::Collection& collection, const Shape& shape,
                                           const BucketWindow& w,
                                           std::span<const std::string_view> sums) {
  mongoClient::AggregateResult first = collection.Aggregate(Pipeline(shape, w, sums.front()));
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
    mongoClient::AggregateResult got = collection.Aggregate(Pipeline(shape, w, sum));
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

// Every group of both shapes; an aggregation that fails fails the whole quarter, since its rows
// would be incomplete.
template <class T>
std::variant<std::vector<T>, std::string> Aggregate(mongoClient::MongoHandle& handle,
                                                    const BucketWindow& w,
                                                    std::span<const std::string_view> sums) {
  std::vector<T> records;
  for (const Shape& shape : kShapes) {
    // Grouping is slow on some servers: a shape with no events is not grouped at all.
    mongoClient::AggregateResult probe = handle.collection.Aggregate(Probe(shape, w));
    if (probe.error) {
      return probe.error->message;
    }
    if (probe.documents.empty()) {
      continue;
    }
    mongoClient::AggregateResult got = AggregateEach(handle.collection, shape, w, sums);
    if (got.error) {
      return got.error->message;
    }
    for (const mongoClient::Document& doc : got.documents) {
      mongoClient::ReadRecord(doc, records.emplace_back());
    }
  }
  return records;
}

// Writes the rows of one kind in the quarter's transaction; the error text when that failed.
std::optional<std::string> InsertRows(db::Transaction& tx, const Kind& kind,
                                      const std::vector<Row>& rows) {
  if (rows.empty()) {
    return std::nullopt;
  }
  if (kind.print_statement) {
    logger::Stdout.Println(ShownStatement(kind.columns, rows));
  }
  // Past the server's placeholder limit a kind goes out in as many statements as it takes.
  const size_t per_statement = db::kMaxPlaceholders / kind.width;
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
    auto ran = tx.Query(query, args);
    if (auto* err = std::get_if<db::Error>(&ran)) {
      db::DbCheckErr(*err);
      return err->message;
    }
  }
  return std::nullopt;
}

// The event collections of the database, read once per run.
struct EventStore {
  std::optional<mongoClient::Session> session;
  std::string database;
  std::set<std::string> names;
};

// Groups of the same key from the quarter's two collections are one group.
const ReqRes& KeyOf(const ReqMigration& g) { return g.Request; }
const ReqRes& KeyOf(const ResMigration& g) { return g.Response; }
void AddInto(ReqMigration& to, const ReqMigration& from) { to.Request_count += from.Request_count; }
void AddInto(ResMigration& to, const ResMigration& from) {
  to.Response_count += from.Response_count;
  to.Winnotice_count += from.Winnotice_count;
  to.TestWinnotice_count += from.TestWinnotice_count;
  to.Adminshare_count += from.Adminshare_count;
  to.Price_count += from.Price_count;
  to.Click_count += from.Click_count;
  to.Impression_count += from.Impression_count;
}

// Every group of one kind in the quarter's collections that exist.
template <class T>
std::variant<std::vector<T>, std::string> KindGroups(const EventStore& store, const BucketWindow& w,
                                                     const std::string& kind,
                                                     std::span<const std::string_view> sums) {
  std::vector<T> all;
  std::unordered_map<std::string, size_t> index;  // group key -> position in all
  for (const std::string& suffix : w.collectionSuffixes) {
    if (store.names.count(kind + suffix) == 0) {
      continue;
    }
    mongoClient::MongoHandle handle{std::nullopt,
                                    store.session->Open(store.database, kind + suffix)};
    auto got = Aggregate<T>(handle, w, sums);
    if (auto* err = std::get_if<std::string>(&got)) {
      return *err;
    }
    for (T& g : std::get<std::vector<T>>(got)) {
      const std::string key = json::Marshal(KeyOf(g)).text;
      if (auto at = index.find(key); at != index.end()) {
        AddInto(all[at->second], g);
      } else {
        index.emplace(key, all.size());
        all.push_back(std::move(g));
      }
    }
  }
  return all;
}

// The quarter's rows, written in `tx`; the error text when anything failed.
std::optional<std::string> WriteQuarter(db::Transaction& tx, const EventStore& store,
                                        const BucketWindow& w, const JobClock& now) {
  for (const std::string& suffix : w.collectionSuffixes) {
    for (const char* kind : {"ssp_zurequest_", "ssp_zuresponse_"}) {
      if (store.names.count(kind + suffix) > 0) {
        logger::Log.Println((kind == std::string_view("ssp_zurequest_")
                                 ? "Request Collection : "
                                 : "Response Collection : ") +
                            std::string(kind) + suffix);
      }
    }
  }
  auto request_groups = KindGroups<ReqMigration>(store, w, "ssp_zurequest_", kRequestSums);
  if (auto* err = std::get_if<std::string>(&request_groups)) {
    return *err;
  }
  auto response_groups = KindGroups<ResMigration>(store, w, "ssp_zuresponse_", kResponseSums);
  if (auto* err = std::get_if<std::string>(&response_groups)) {
    return *err;
  }
  auto win_groups = KindGroups<ResMigration>(store, w, "ssp_zuwinnotice_", kWinSums);
  if (auto* err = std::get_if<std::string>(&win_groups)) {
    return *err;
  }

  std::vector<Row> request_rows;
  for (const ReqMigration& g : std::get<std::vector<ReqMigration>>(request_groups)) {
    request_rows.push_back(RequestRow(g, w, now));
  }
  std::vector<Row> response_rows;
  for (const ResMigration& g : std::get<std::vector<ResMigration>>(response_groups)) {
    response_rows.push_back(CountRow(g, w, now));
    logger::Stdout.Println(RowText(response_rows.back()));
    logger::Stdout.Println("d");
  }
  std::vector<Row> win_rows;
  for (const ResMigration& g : std::get<std::vector<ResMigration>>(win_groups)) {
    win_rows.push_back(CountRow(g, w, now));
  }

  if (auto err = InsertRows(tx, Kind{kRequestColumns, kRequestWidth, false}, request_rows)) {
    logger::Stdout.Println("Req");
    logger::Stdout.Println("");
    logger::Stdout.Println(*err);
    return err;
  }
  if (auto err = InsertRows(tx, Kind{kCountColumns, kCountWidth, false}, response_rows)) {
    logger::Stdout.Println("Res");
    return err;
  }
  if (auto err = InsertRows(tx, Kind{kCountColumns, kCountWidth, true}, win_rows)) {
    logger::Stdout.Println("wim");
    return err;
  }
  return std::nullopt;
}

std::variant<bool, std::string> HasBucketRows(db::Transaction& tx, const BucketWindow& w) {
  auto got = tx.Query("SELECT 1 FROM " + std::string(kTable) + " WHERE data_hour = ? LIMIT 1",
                      {PeriodText(w.start)});
  if (auto* err = std::get_if<db::Error>(&got)) {
    return err->message;
  }
  return !std::get<std::vector<std::vector<db::Cell>>>(got).empty();
}

void Migrate(const JobClock& now) {
  logger::Log.Println("Mongo to MYSQL Migration started at " + LocalNowText(now));
  const std::vector<std::time_t> due = dueQuarters(mongoClient::LocalTime(now()));
  auto finished = FinishedPeriods(kQuarterJob, due.front(), due.back());
  if (auto* err = std::get_if<std::string>(&finished)) {
    logger::Log.Println(*err);
    return;
  }
  const std::set<std::time_t>& done = std::get<std::set<std::time_t>>(finished);
  EventStore store;
  for (std::time_t quarter : due) {
    if (done.count(quarter) > 0) {
      continue;
    }
    const BucketWindow w = quarterWindow(quarter);
    logger::Stderr.Println(w.dataHour);
    if (!store.session) {
      store.session = mongoClient::MongoConnect();
      if (!store.session) {
        logger::Log.Println("Error occured ");
        return;  // the failed connection is in the service log
      }
      store.database = mongoClient::CurrentMongoOptions().database;
      auto names = store.session->CollectionNames(store.database);
      if (auto* err = std::get_if<mongoClient::Error>(&names)) {
        logger::Log.Println("Error occured : ", err->message);
        return;
      }
      for (std::string& name : std::get<std::vector<std::string>>(names)) {
        store.names.insert(std::move(name));
      }
    }
    const PeriodOutcome outcome = RunPeriodOnce(
        kQuarterJob, quarter,
        PeriodWork{[&](db::Transaction& tx) { return HasBucketRows(tx, w); },
                   [&](db::Transaction& tx) { return WriteQuarter(tx, store, w, now); }});
    if (outcome == PeriodOutcome::Unreachable) {
      return;  // the database is down: the quarters left wait for the next run
    }
  }
  logger::Log.Println("MongoDB to MYSQL Migration ended at " + LocalNowText(now));
  logger::Stderr.Println("MongoDB to MYSQL Migration ended at " + LocalNowText(now));
}

}  // namespace

std::vector<std::time_t> dueQuarters(const std::tm& runLocal) {
  // The newest quarter due is the one an hour before the run.
  const std::time_t an_hour_ago = wallclock::LocalAsUtc(runLocal) - 3600;
  const std::time_t newest = an_hour_ago - an_hour_ago % kQuarterSeconds;
  const int64_t hours = std::max<int64_t>(1, settings::Get().job_catch_up_hours);
  std::vector<std::time_t> due;
  for (std::time_t q = newest - hours * 3600 + kQuarterSeconds; q <= newest; q += kQuarterSeconds) {
    due.push_back(q);
  }
  return due;
}

BucketWindow quarterWindow(std::time_t quarter) {
  BucketWindow w;
  w.start = quarter;
  w.bucket = wallclock::UtcFieldsOf(quarter);
  w.quarter = w.bucket.tm_min;
  const std::string y = std::to_string(w.bucket.tm_year + 1900);
  const std::string mo = std::to_string(w.bucket.tm_mon + 1);
  const std::string d = std::to_string(w.bucket.tm_mday);
  const std::string h = std::to_string(w.bucket.tm_hour);
  const std::string q = std::to_string(w.quarter);
  w.tableSuffix = y + mo + d + h + q;
  for (int minute : {w.quarter, w.quarter + 1}) {
    const std::string suffix = y + mo + d + h + std::to_string(mongoClient::GetMinGoal(minute));
    if (w.collectionSuffixes.empty() || w.collectionSuffixes.back() != suffix) {
      w.collectionSuffixes.push_back(suffix);
    }
  }
  w.dataHour = y + "-" + mo + "-" + d + " " + h + ":" + q + ":00";
  w.from = PeriodText(quarter);
  w.to = PeriodText(quarter + kQuarterSeconds);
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

void processSspMongoCron() { runSspMongoCron(wallclock::Now); }

void runSspMongoCron(const JobClock& now) {
  mongoClient::Recover([&] { Migrate(now); }, mongoClient::kTightFaultLabels);
}

}  // namespace sspmain
