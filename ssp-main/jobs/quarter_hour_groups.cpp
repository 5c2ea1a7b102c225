#include "ssp-main/jobs/quarter_hour_groups.h"

#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/json/json.h"
#include "ssp-main/jobs/quarter_hour_pipelines.h"
#include "ssp/mongoClient/time_buckets.h"

namespace sspmain {
namespace {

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

// The groups of one kind, merged by group key in the order they first came: a group that comes
// again (from another pipeline, shape or collection) adds its sums to the first.
template <class T>
class MergedGroups {
 public:
  // Adds `g`; the key it was merged under.
  std::string Add(T g) {
    std::string key = json::Marshal(KeyOf(g)).text;
    AddUnder(key, std::move(g));
    return key;
  }
  // Adds `g` only when its key is one of `known`.
  void AddKnown(T g, const std::unordered_set<std::string>& known) {
    const std::string key = json::Marshal(KeyOf(g)).text;
    if (known.count(key) > 0) {
      AddUnder(key, std::move(g));
    }
  }
  std::vector<T> Take() { return std::move(groups_); }

 private:
  void AddUnder(const std::string& key, T g) {
    if (auto at = index_.find(key); at != index_.end()) {
      AddInto(groups_[at->second], g);
    } else {
      index_.emplace(key, groups_.size());
      groups_.push_back(std::move(g));
    }
  }

  std::vector<T> groups_;
  std::unordered_map<std::string, size_t> index_;  // group key -> position in groups_
};

// One pipeline per accumulator, merged by group key: FerretDB 1.x computes only the first
// accumulator of a $group (the others come out 0), MongoDB all of them. The first pipeline names
// the groups; a later pipeline adds its sum to those groups only, and one that a later pipeline
// lacks has 0 for that sum. A failure of any of them fails the kind, since its sums would be
// partial.
template <class T>
std::optional<std::string> AddShapeGroups(mongoClient::Collection& collection, const Shape& shape,
                                          const BucketWindow& w, std::span<const Sum> sums,
                                          MergedGroups<T>& merged) {
  std::unordered_set<std::string> named;
  for (size_t i = 0; i < sums.size(); ++i) {
    mongoClient::Records<T> got =
        mongoClient::AggregateInto<T>(collection, GroupPipeline(shape, w, sums[i]));
    if (got.error) {
      return got.error->message;
    }
    if (i == 0 && got.records.empty()) {
      break;  // no group for the later sums to go to
    }
    for (T& g : got.records) {
      if (i == 0) {
        named.insert(merged.Add(std::move(g)));
      } else {
        merged.AddKnown(std::move(g), named);
      }
    }
  }
  return std::nullopt;
}

// Every group of both shapes in one collection.
template <class T>
std::optional<std::string> AddCollectionGroups(mongoClient::Collection& collection,
                                               const BucketWindow& w, std::span<const Sum> sums,
                                               MergedGroups<T>& merged) {
  for (const Shape& shape : kShapes) {
    // Grouping is slow on some servers: a shape with no events is not grouped at all.
    mongoClient::AggregateResult probe = collection.Aggregate(ProbePipeline(shape, w));
    if (probe.error) {
      return probe.error->message;
    }
    if (probe.documents.empty()) {
      continue;
    }
    if (auto failed = AddShapeGroups(collection, shape, w, sums, merged)) {
      return failed;
    }
  }
  return std::nullopt;
}

template <class T>
GroupsOrError<T> KindGroups(const EventStore& store, const BucketWindow& w, const std::string& kind,
                            std::span<const Sum> sums) {
  MergedGroups<T> merged;
  for (const std::string& suffix : w.collectionSuffixes) {
    if (store.names.count(kind + suffix) == 0) {
      continue;
    }
    mongoClient::Collection collection = store.session->Open(store.database, kind + suffix);
    if (auto failed = AddCollectionGroups(collection, w, sums, merged)) {
      return *failed;
    }
  }
  return merged.Take();
}

}  // namespace

GroupsOrError<ReqMigration> RequestGroups(const EventStore& store, const BucketWindow& w) {
  return KindGroups<ReqMigration>(store, w, mongoClient::kRequestCollection, kRequestSums);
}

GroupsOrError<ResMigration> ResponseGroups(const EventStore& store, const BucketWindow& w) {
  return KindGroups<ResMigration>(store, w, mongoClient::kResponseCollection, kResponseSums);
}

GroupsOrError<ResMigration> WinGroups(const EventStore& store, const BucketWindow& w) {
  return KindGroups<ResMigration>(store, w, mongoClient::kWinCollection, kWinSums);
}

}  // namespace sspmain
