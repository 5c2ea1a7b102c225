#include "ssp/mongoClient/event_moves.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>

#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/redis_client.h"

namespace mongoClient {

namespace {

struct MoveKind {
  const char* list;
  const char* collection;
  bool print;  // the entries and the list name go to standard output
};

constexpr MoveKind kRequests{"mongo_request", "ssp_zurequest_", true};
constexpr MoveKind kResponses{"mongo_response", "ssp_zuresponse_", false};
constexpr MoveKind kWins{"mongo_win", "ssp_zuwinnotice_", false};

constexpr int64_t kTakeOverPerCall = 100;

// 128 random bits in hex: claim keys and with them document ids must never repeat, also across
// processes and after Redis lost its data.
std::string RandomToken() {
  thread_local std::mt19937_64 gen{[] {
    std::random_device rd;
    std::seed_seq seed{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seed);
  }()};
  char buf[33];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(gen()),
                static_cast<unsigned long long>(gen()));
  return buf;
}

// A buffered list of the kind: the prefix followed by a bucket suffix of digits only.
bool IsEventList(const std::string& key, const std::string& prefix) {
  if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return std::all_of(key.begin() + static_cast<std::ptrdiff_t>(prefix.size()), key.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

int64_t EpochSeconds(TimePoint t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

std::string TextMember(const Bson& doc, const char* key) {
  bson_iter_t it;
  if (bson_iter_init_find(&it, doc.get(), key) && BSON_ITER_HOLDS_UTF8(&it)) {
    return bson_iter_utf8(&it, nullptr);
  }
  return "";
}

// The claim's entries as documents, by collection suffix. Entry i of a claim gets the "_id"
// "<claim key>#<i>", the same whichever run stores it.
std::map<std::string, std::vector<Bson>> ClaimDocuments(const redisClient::Claim& claim,
                                                        const std::string& fallback_quarter,
                                                        size_t& skipped) {
  std::map<std::string, std::vector<Bson>> out;
  std::vector<std::optional<Bson>> docs = EventDocuments(claim.entries);
  skipped = 0;
  for (size_t i = 0; i < docs.size(); ++i) {
    if (!docs[i]) {
      ++skipped;  // the server refuses a whole batch for one null document
      continue;
    }
    const std::string id = claim.key + "#" + std::to_string(i);
    Bson doc;
    BSON_APPEND_UTF8(doc.get(), "_id", id.c_str());
    bson_concat(doc.get(), docs[i]->get());
    const std::optional<std::string> quarter = QuarterOfDateTime(TextMember(*docs[i], "datetime"));
    out[quarter ? *quarter : fallback_quarter].push_back(std::move(doc));
  }
  return out;
}

class Mover {
 public:
  Mover(const MoveKind& kind, Session& session)
      : kind_(kind),
        registry_(ClaimRegistry(kind.list)),
        session_(session),
        database_(CurrentMongoOptions().database),
        batch_(std::max<int64_t>(1, settings::Get().event_copy_batch)) {
    const TimePoint now = Now();
    now_ = EpochSeconds(now);
    lease_end_ = now_ + std::max<int64_t>(1, settings::Get().event_claim_lease_seconds);
    fallback_quarter_ = QuarterHourSuffix(LocalTime(now));
  }

  // Claims whose owner died or gave them back. False when the copy must stop.
  bool TakeOver() {
    for (;;) {
      auto got = redis().TakeOverClaims(registry_, now_, lease_end_, kTakeOverPerCall);
      if (auto* err = std::get_if<redisClient::Error>(&got)) {
        logger::Log.Println("Error : claims of", kind_.list, "not read", err->message);
        return false;
      }
      const auto& claims = std::get<std::vector<redisClient::Claim>>(got);
      for (const redisClient::Claim& claim : claims) {
        if (!Store(claim, claim.key)) {
          return false;
        }
      }
      if (static_cast<int64_t>(claims.size()) < kTakeOverPerCall) {
        return true;
      }
    }
  }

  // Every entry of `list`, batch after batch. False when the copy must stop.
  bool Drain(const std::string& list) {
    for (;;) {
      const std::string claim_key = "mongo_claim:" + list + ":" + RandomToken();
      auto got = redis().ClaimOldest(list, claim_key, registry_, batch_, lease_end_);
      if (auto* err = std::get_if<redisClient::Error>(&got)) {
        logger::Log.Println("Error : list", list, "not claimed", err->message);
        return false;
      }
      const redisClient::Claim& claim = std::get<redisClient::Claim>(got);
      if (claim.entries.empty()) {
        return true;
      }
      if (!Store(claim, list)) {
        return false;
      }
      if (static_cast<int64_t>(claim.entries.size()) < batch_) {
        return true;
      }
    }
  }

 private:
  static redisClient::RedisClient& redis() { return redisClient::Shared(); }

  // Stores one claim and removes it; a failed insert gives it back for the next run.
  bool Store(const redisClient::Claim& claim, const std::string& shown_name) {
    if (kind_.print) {
      logger::Stdout.Println(claim.entries);
      logger::Stdout.Println(shown_name);
    }
    size_t skipped = 0;
    std::optional<Error> failure;
    for (const auto& [quarter, documents] : ClaimDocuments(claim, fallback_quarter_, skipped)) {
      Collection collection = session_.Open(database_, kind_.collection + quarter);
      const InsertResult result = collection.InsertOnce(documents);
      if (result.error && !failure) {
        failure = result.error;
      }
      if (result.refused > 0) {
        // Sending it again would be refused again: reported, not kept.
        logger::Log.Println("Error :", result.refused, "events of", shown_name,
                            "refused by MongoDB", result.refusal->message);
      }
    }
    if (skipped > 0) {
      logger::Stdout.Println(skipped, "entries of", shown_name,
                             "are not JSON documents: not copied");
    }
    logger::Stdout.Println(failure ? failure->message : std::string("<nil>"));
    if (failure) {
      logger::Log.Println("Error : events of", shown_name, "not copied", failure->message);
      (void)redis().ReleaseClaim(registry_, claim.key);
      return false;
    }
    if (auto err = redis().FinishClaim(registry_, claim.key)) {
      // Stored but still claimed: the next run takes it over and finds it stored.
      logger::Log.Println("Error : claim", claim.key, "not removed", err->message);
    }
    return true;
  }

  const MoveKind& kind_;
  const std::string registry_;
  Session& session_;
  const std::string database_;
  const int64_t batch_;
  int64_t now_ = 0;
  int64_t lease_end_ = 0;
  std::string fallback_quarter_;
};

void Move(const MoveKind& kind, const std::string& suffix) {
  // Connect before claiming anything: with MongoDB down the lists stay as they are.
  std::optional<Session> session = MongoConnect();
  if (!session) {
    return;  // the connection failure is in the service log
  }
  Mover mover(kind, *session);
  if (!mover.TakeOver()) {
    return;
  }
  const std::string current = kind.list + suffix;
  std::vector<std::string> lists{current};
  auto keys = redisClient::Shared().Keys(std::string(kind.list) + "*");
  if (auto* found = std::get_if<std::vector<std::string>>(&keys)) {
    std::sort(found->begin(), found->end());
    for (const std::string& key : *found) {
      if (key != current && IsEventList(key, kind.list)) {
        lists.push_back(key);
      }
    }
  }
  for (const std::string& list : lists) {
    if (!mover.Drain(list)) {
      return;
    }
  }
}

}  // namespace

std::vector<std::optional<Bson>> EventDocuments(const std::vector<std::string>& entries) {
  std::vector<std::optional<Bson>> out;
  out.reserve(entries.size());
  for (const std::string& entry : entries) {
    json::Value value;
    if (json::Unmarshal(entry, value)) {
      value = json::Value();
    }
    out.push_back(ToDocument(value));
  }
  return out;
}

std::optional<std::string> QuarterOfDateTime(const std::string& datetime) {
  std::tm fields{};
  char end = 0;
  if (datetime.size() != 19 ||
      std::sscanf(datetime.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &end) != 6) {
    return std::nullopt;
  }
  if (fields.tm_mon < 1 || fields.tm_mon > 12 || fields.tm_mday < 1 || fields.tm_mday > 31 ||
      fields.tm_hour > 23 || fields.tm_min > 59 || fields.tm_year < 1) {
    return std::nullopt;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  return QuarterHourSuffix(fields);
}

std::string ClaimRegistry(const std::string& list_prefix) { return "mongo_claims:" + list_prefix; }

void MongoRequestMove(const std::string& tableSuffix2) { Move(kRequests, tableSuffix2); }

void MongoResponseMove(const std::string& tableSuffix2) { Move(kResponses, tableSuffix2); }

void MongoWinMove(const std::string& tableSuffix2) { Move(kWins, tableSuffix2); }

}  // namespace mongoClient
