#include "ssp-main/jobs/quarter_hour_rows.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/encoding/query_escape.h"
#include "ssp/db/db.h"
#include "ssp/logger/logger.h"

namespace sspmain {
namespace {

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
      out += "'" + logger::Shown(c.text) + "'";
    } else if (c.kind == Cell::Kind::Integer) {
      out += std::to_string(c.integer);
    } else {
      out += c.text;
    }
  }
  return out + ")";
}

std::string InsertHead(std::string_view columns) {
  return "INSERT INTO " + std::string(kBucketTable) + " (" + std::string(columns) + ") VALUES ";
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

Row RequestRow(const ReqMigration& g, const BucketWindow& w, const wallclock::Clock& now) {
  Row row = KeyCells(g.Request, w.bucket.tm_year + 1900);
  row.push_back(Integer(g.Request_count));
  row.push_back(Text(w.dataHour));
  row.push_back(Text(UtcNowText(now)));
  return row;
}

Row CountRow(const ResMigration& g, const BucketWindow& w, const wallclock::Clock& now) {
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

}  // namespace

std::optional<std::string> InsertBucketRows(db::Transaction& tx, const QuarterGroups& groups,
                                            const BucketWindow& w, const wallclock::Clock& now) {
  std::vector<Row> request_rows;
  for (const ReqMigration& g : groups.requests) {
    request_rows.push_back(RequestRow(g, w, now));
  }
  std::vector<Row> response_rows;
  for (const ResMigration& g : groups.responses) {
    response_rows.push_back(CountRow(g, w, now));
    logger::Stdout.Println(RowText(response_rows.back()));
    logger::Stdout.Println("d");
  }
  std::vector<Row> win_rows;
  for (const ResMigration& g : groups.wins) {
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

}  // namespace sspmain
