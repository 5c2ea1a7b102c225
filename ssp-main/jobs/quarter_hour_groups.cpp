#include "ssp-main/jobs/quarter_hour_groups.h"

#include <bson/bson.h>

#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/json/json.h"
#include "ssp-main/jobs/quarter_hour_pipelines.h"

namespace sspmain {
namespace {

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
  mongoClient::AggregateResult first = collection.Aggregate(GroupPipeline(shape, w, sums.front()));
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
    mongoClient::AggregateResult got = collection.Aggregate(GroupPipeline(shape, w, sum));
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

// Every group of both shapes in one collection.
template <class T>
GroupsOrError<T> CollectionGroups(mongoClient::Collection& collection, const BucketWindow& w,
                                  std::span<const std::string_view> sums) {
  std::vector<T> records;
  for (const Shape& shape : kShapes) {
    // Grouping is slow on some servers: a shape with no events is not grouped at all.
    mongoClient::AggregateResult probe = collection.Aggregate(ProbePipeline(shape, w));
    if (probe.error) {
      return probe.error->message;
    }
    if (probe.documents.empty()) {
      continue;
    }
    mongoClient::AggregateResult got = AggregateEach(collection, shape, w, sums);
    if (got.error) {
      return got.error->message;
    }
    for (const mongoClient::Document& doc : got.documents) {
      mongoClient::ReadRecord(doc, records.emplace_back());
    }
  }
  return records;
}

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

template <class T>
GroupsOrError<T> KindGroups(const EventStore& store, const BucketWindow& w, const std::string& kind,
                            std::span<const std::string_view> sums) {
  std::vector<T> all;
  std::unordered_map<std::string, size_t> index;  // group key -> position in all
  for (const std::string& suffix : w.collectionSuffixes) {
    if (store.names.count(kind + suffix) == 0) {
      continue;
    }
    mongoClient::Collection collection = store.session->Open(store.database, kind + suffix);
    auto got = CollectionGroups<T>(collection, w, sums);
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

}  // namespace

GroupsOrError<ReqMigration> RequestGroups(const EventStore& store, const BucketWindow& w) {
  return KindGroups<ReqMigration>(store, w, "ssp_zurequest_", kRequestSums);
}

GroupsOrError<ResMigration> ResponseGroups(const EventStore& store, const BucketWindow& w) {
  return KindGroups<ResMigration>(store, w, "ssp_zuresponse_", kResponseSums);
}

GroupsOrError<ResMigration> WinGroups(const EventStore& store, const BucketWindow& w) {
  return KindGroups<ResMigration>(store, w, "ssp_zuwinnotice_", kWinSums);
}

}  // namespace sspmain
