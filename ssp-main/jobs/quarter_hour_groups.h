#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/json/record.h"
#include "ssp-main/jobs/event_store.h"
#include "ssp-main/jobs/quarter_hour_window.h"

// The groups of one quarter-hour's events, one list per kind (request, response, win): the
// results of the kind's pipelines (quarter_hour_pipelines.h), read into records and merged.

namespace sspmain {

// The group key of one aggregation result (its "_id").
struct ReqRes {
  int32_t BidderID = 0;
  std::string Zone_id;
  int32_t Banner_type = 0;
  std::string Ua;
  int32_t Device_type = 0;
  std::string Country;
  std::string Ip;
  std::string Os;
  std::string Make;
  std::string Model;
  std::string Language;
  std::string Domain;
  std::string Gender;
  int64_t Yob = 0;
  std::string Page;
  std::string Ref;
  std::string Currency;

  static constexpr auto json_fields() {
    using json::field;
    using R = ReqRes;
    return json::fields(field<&R::BidderID>("bidderid"), field<&R::Zone_id>("zone_id"),
                        field<&R::Banner_type>("banner_type"), field<&R::Ua>("ua"),
                        field<&R::Device_type>("device_type"), field<&R::Country>("country"),
                        field<&R::Ip>("ip"), field<&R::Os>("os"), field<&R::Make>("make"),
                        field<&R::Model>("model"), field<&R::Language>("language"),
                        field<&R::Domain>("domain"), field<&R::Gender>("gender"),
                        field<&R::Yob>("yob"), field<&R::Page>("page"), field<&R::Ref>("ref"),
                        field<&R::Currency>("currency"));
  }
};

// One request group.
struct ReqMigration {
  ReqRes Request;
  int64_t Request_count = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = ReqMigration;
    return json::fields(field<&R::Request>("_id"), field<&R::Request_count>("request_count"));
  }
};

// One response group (only Response_count) or one win group (every count but that one).
struct ResMigration {
  ReqRes Response;
  int64_t Response_count = 0;
  int64_t Winnotice_count = 0;
  int64_t TestWinnotice_count = 0;
  double Adminshare_count = 0;
  double Price_count = 0;
  int64_t Click_count = 0;
  int64_t Impression_count = 0;

  static constexpr auto json_fields() {
    using json::field;
    using R = ResMigration;
    return json::fields(field<&R::Response>("_id"), field<&R::Response_count>("response_count"),
                        field<&R::Winnotice_count>("winnotice_count"),
                        field<&R::TestWinnotice_count>("testwinnotice_count"),
                        field<&R::Adminshare_count>("adminshare_count"),
                        field<&R::Price_count>("price_count"), field<&R::Click_count>("clickcount"),
                        field<&R::Impression_count>("impressioncount"));
  }
};

template <class T>
using GroupsOrError = std::variant<std::vector<T>, std::string>;

// Every group of the kind in the quarter's collections that exist, or the error text: a
// pipeline that fails fails the kind, since its rows would be incomplete.
GroupsOrError<ReqMigration> RequestGroups(const EventStore& store, const BucketWindow& w);
GroupsOrError<ResMigration> ResponseGroups(const EventStore& store, const BucketWindow& w);
GroupsOrError<ResMigration> WinGroups(const EventStore& store, const BucketWindow& w);

}  // namespace sspmain
