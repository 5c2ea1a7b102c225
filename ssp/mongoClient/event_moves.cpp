#include "ssp/mongoClient/event_moves.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>

#include "platform/json/json.h"
#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/mongoClient/mongo_access.h"
#include "ssp/mongoClient/time_buckets.h"
#include "ssp/redisClient/claim.h"
#include "ssp/redisClient/redis_client.h"

namespace mongoClient {

namespace {

struct MoveKind {
  const char* list;
  const char* collection;
  bool print;  // the entries and the list name go to standard output
};

constexpr MoveKind kRequests{kRequestList, kRequestCollection, true};
constexpr MoveKind kResponses{kResponseList, kResponseCollection, false};
constexpr MoveKind kWins{kWinList, kWinCollection, false};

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

// The documents of one collection and, for each, its entry's position in the claim.
struct QuarterBatch {
  std::vector<Bson> documents;
  std::vector<size_t> positions;
};

// The claim's entries as documents, by collection suffix. Entry i of a claim gets the "_id"
// "<claim key>#<i>", the same whichever run stores it.
std::map<std::string, QuarterBatch> ClaimDocuments(const redisClient::Claim& claim,
                                                   const std::string& fallback_quarter,
                                                   std::vector<size_t>& skipped) {
  std::map<std::string, QuarterBatch> out;
  std::vector<std::optional<Bson>> docs = EventDocuments(claim.entries());
  skipped.clear();
  for (size_t i = 0; i < docs.size(); ++i) {
    if (!docs[i]) {
      skipped.push_back(i);  // the server refuses a whole batch for one null document
      continue;
    }
    const std::string id = claim.key() + "#" + std::to_string(i);
    const Document event(std::move(*docs[i]));
    Bson doc;
    doc.AddText("_id", id);
    bson_concat(doc.get(), event.bson().get());
    const std::optional<std::string> quarter = QuarterOfDateTime(event.Text("datetime"));
    QuarterBatch& batch = out[quarter ? *quarter : fallback_quarter];
    batch.documents.push_back(std::move(doc));
    batch.positions.push_back(i);
  }
  return out;
}

// Claims of one kind, one after another, through the lifecycle drawn in claim.h: each claimed
// (or taken over), stored, then finished, given back or counted as a failed copy by what its
// store came to.
class Mover {
 public:
  Mover(const MoveKind& kind, Session& session, const Clock& now)
      : kind_(kind),
        terms_(Terms(kind)),
        refused_(RefusedList(kind.list)),
        session_(session),
        database_(CurrentMongoOptions().database),
        now_(now),
        fallback_quarter_(QuarterHourSuffix(LocalTime(now()))) {}

  // Claims whose owner died or gave them back. False when the copy must stop.
  bool TakeOver() {
    for (;;) {
      // Each call's lease counts from its own moment, however long the copy has run.
      auto got = redisClient::Claim::TakeOverDue(redis(), terms_, EpochSeconds(now_()));
      if (auto* err = std::get_if<redisClient::Error>(&got)) {
        logger::Log.Println("Error : claims of", kind_.list, "not read", err->message);
        return false;
      }
      std::optional<redisClient::Claim>& claim = std::get<0>(got);
      if (!claim) {
        return true;
      }
      if (!Store(*claim, claim->key())) {
        return false;
      }
    }
  }

  // Every entry of `list`, claim after claim. False when the copy must stop.
  bool Drain(const std::string& list) {
    for (;;) {
      auto got = redisClient::Claim::Take(redis(), terms_, list,
                                          redisClient::Claim::NewKey("mongo_claim:" + list + ":"),
                                          EpochSeconds(now_()));
      if (auto* err = std::get_if<redisClient::Error>(&got)) {
        logger::Log.Println("Error : list", list, "not claimed", err->message);
        return false;
      }
      redisClient::Claim& claim = std::get<redisClient::Claim>(got);
      if (claim.state() == redisClient::Claim::State::kEmpty) {
        return true;
      }
      if (!Store(claim, list)) {
        return false;
      }
      if (!claim.more()) {
        return true;
      }
    }
  }

 private:
  static redisClient::RedisClient& redis() { return redisClient::Shared(); }

  static redisClient::ClaimTerms Terms(const MoveKind& kind) {
    const settings::Settings& s = settings::Get();
    redisClient::ClaimTerms terms;
    terms.registry = ClaimRegistry(kind.list);
    terms.count = s.event_copy_batch;
    terms.max_bytes = s.event_claim_bytes;
    terms.lease_seconds = s.event_claim_lease_seconds;
    terms.max_failed_copies = s.event_copy_max_attempts;
    return terms;
  }

  // What one attempt to store a claim's documents came to.
  struct Attempt {
    std::vector<Refused> refused;  // by position in the claim
    // Documents this attempt's own inserts stored. Those an earlier copy of the claim stored (one
    // that died holding it) come back as duplicates and say nothing of the server's state now.
    int64_t stored = 0;
    std::optional<Error> outage;
  };

  Attempt Insert(const redisClient::Claim& claim, std::vector<size_t>& skipped) {
    Attempt out;
    for (auto& [quarter, batch] : ClaimDocuments(claim, fallback_quarter_, skipped)) {
      Collection collection = session_.Open(database_, kind_.collection + quarter);
      InsertResult result = collection.InsertOnce(batch.documents);
      out.stored += result.inserted;
      for (Refused& r : result.refused) {
        out.refused.push_back(Refused{batch.positions[r.index], std::move(r.reason), r.unknown});
      }
      if (result.error) {
        out.outage = std::move(result.error);
        break;
      }
    }
    return out;
  }

  // Stores one claim and settles it, keeping the events MongoDB refuses in the refused list.
  // An outage gives the claim back for the next run. An error that blames neither the events
  // nor an outage is first narrowed down to the events it refuses: when this copy stores others
  // of the claim, those events are what it refuses and they are kept like any refused event.
  // Only when it stores none may the fault be the server's (a role taken away, a full disk):
  // that is a failed copy of the claim, given back until the claim has failed
  // event_copy_max_attempts copies, when its refused events are kept. False when the copy must
  // stop.
  bool Store(redisClient::Claim& claim, const std::string& shown_name) {
    if (kind_.print) {
      logger::Stdout.Println(claim.entries());
      logger::Stdout.Println(shown_name);
    }
    std::vector<size_t> skipped;  // by position in the claim
    const Attempt attempt = Insert(claim, skipped);
    if (!skipped.empty()) {
      logger::Stdout.Println(skipped.size(), "entries of", shown_name,
                             "are not JSON documents: kept in", refused_);
    }
    const auto unknown = std::find_if(attempt.refused.begin(), attempt.refused.end(),
                                      [](const Refused& r) { return r.unknown; });
    const bool failed_copy = unknown != attempt.refused.end() && attempt.stored == 0;
    if (attempt.outage) {
      logger::Stdout.Println(Shown(attempt.outage->message));
      logger::Log.Println("Error : events of", shown_name, "not copied",
                          Shown(attempt.outage->message));
      (void)claim.GiveBack();
      return false;
    }
    logger::Stdout.Println(failed_copy ? Shown(unknown->reason) : std::string("<nil>"));
    if (failed_copy) {
      // Below the bound the count gave the claim back for the next run; a count that failed
      // leaves it to wait out its lease, and a claim gone was finished by another run.
      (void)claim.CountFailedCopy();
      if (claim.state() != redisClient::Claim::State::kAtBound) {
        logger::Log.Println("Error : events of", shown_name, "not copied", Shown(unknown->reason));
        return false;
      }
      logger::Log.Println("Error : claim", claim.key(), "of", shown_name, "failed",
                          claim.failed_copies(), "copies, its refused events go to",
                          refused_ + ":", Shown(unknown->reason));
    }
    std::vector<size_t> kept = skipped;
    for (const Refused& r : attempt.refused) {
      kept.push_back(r.index);
    }
    LogRefused(attempt.refused, shown_name);
    std::sort(kept.begin(), kept.end());  // the kept list keeps the claim's order
    if (auto err = claim.Finish(refused_, kept)) {
      // Stored but still claimed: the next run takes it over and finds it stored.
      logger::Log.Println("Error : claim", claim.key(), "not removed", err->message);
    }
    return true;
  }

  // One line per reason: a batch refused whole for one reason is one line with its count.
  void LogRefused(const std::vector<Refused>& refused, const std::string& shown_name) {
    std::vector<std::pair<std::string, size_t>> reasons;  // in order of first sight
    for (const Refused& r : refused) {
      std::string reason = Shown(r.reason);
      auto same = std::find_if(reasons.begin(), reasons.end(),
                               [&](const auto& seen) { return seen.first == reason; });
      if (same == reasons.end()) {
        reasons.emplace_back(std::move(reason), 1);
      } else {
        ++same->second;
      }
    }
    for (const auto& [reason, count] : reasons) {
      if (count == 1) {
        logger::Log.Println("Error : event of", shown_name, "refused by MongoDB, kept in",
                            refused_ + ":", reason);
      } else {
        logger::Log.Println("Error :", count, "events of", shown_name,
                            "refused by MongoDB, kept in", refused_ + ":", reason);
      }
    }
  }

  // A server's reason can quote the whole document: the log keeps its start.
  static std::string Shown(const std::string& reason) { return logger::Shown(reason); }

  const MoveKind& kind_;
  const redisClient::ClaimTerms terms_;
  const std::string refused_;
  Session& session_;
  const std::string database_;
  const Clock now_;
  const std::string fallback_quarter_;
};

void Move(const MoveKind& kind, const std::string& suffix, const Clock& now) {
  // Connect before claiming anything: with MongoDB down the lists stay as they are.
  std::optional<Session> session = MongoConnect();
  if (!session) {
    return;  // the connection failure is in the service log
  }
  Mover mover(kind, *session, now);
  if (!mover.TakeOver()) {
    return;
  }
  const std::string current = kind.list + suffix;
  std::vector<std::string> lists{current};
  auto keys = redisClient::Shared().Keys(std::string(kind.list) + "*");
  if (auto* found = std::get_if<std::vector<std::string>>(&keys)) {
    for (const std::string& key : *found) {  // sorted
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
  const std::optional<std::tm> fields = ReadDateTimeText(datetime);
  if (!fields) {
    return std::nullopt;
  }
  return QuarterHourSuffix(*fields);
}

std::string ClaimRegistry(const std::string& list_prefix) { return "mongo_claims:" + list_prefix; }

std::string RefusedList(const std::string& list_prefix) { return "mongo_refused:" + list_prefix; }

void MongoRequestMove(const std::string& tableSuffix2, const Clock& now) {
  Move(kRequests, tableSuffix2, now);
}

void MongoResponseMove(const std::string& tableSuffix2, const Clock& now) {
  Move(kResponses, tableSuffix2, now);
}

void MongoWinMove(const std::string& tableSuffix2, const Clock& now) {
  Move(kWins, tableSuffix2, now);
}

}  // namespace mongoClient
