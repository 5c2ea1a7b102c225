#pragma once

#include <cstdint>
#include <string>

#include "platform/json/record.h"
#include "platform/json/canonical.h"

namespace mongoClient {

// Request event: one bid request sent to a DSP.
struct SerializeRequestData {
  std::string RequestId;
  json::Canonical Data;  // the bid request as sent; null when its bytes were not JSON
  int64_t BidderID = 0;
  std::string Version;
  std::string Datetime;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = SerializeRequestData;
    return json::fields(field<&R::RequestId>("requestId"), field<&R::Data>("data", always),
                        field<&R::BidderID>("bidderid", always), field<&R::Version>("ver", always),
                        field<&R::Datetime>("datetime", always));
  }
};

// Response event: one non-empty DSP answer; `Data` holds the bid request that was sent.
struct SerializeResponseData {
  std::string ResponseId;
  json::Canonical Data;
  std::string RequestID;
  int64_t BidderID = 0;
  std::string Version;
  std::string Datetime;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = SerializeResponseData;
    return json::fields(field<&R::ResponseId>("responseId"), field<&R::Data>("data", always),
                        field<&R::RequestID>("requestid", always),
                        field<&R::BidderID>("bidderid", always), field<&R::Version>("ver", always),
                        field<&R::Datetime>("datetime", always));
  }
};

// Win record: one winning impression.
struct SerializeWinData {
  std::string ResponseId;
  json::Canonical Data;
  int64_t Impression = 0;
  int64_t Win_notice = 0;
  double Price = 0;
  std::string RequestID;
  int64_t BidderID = 0;
  std::string Version;
  std::string Datetime;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = SerializeWinData;
    return json::fields(
        field<&R::ResponseId>("responseId"), field<&R::Data>("data", always),
        field<&R::Impression>("impression", always), field<&R::Win_notice>("win_notice", always),
        field<&R::Price>("price", always), field<&R::RequestID>("requestid", always),
        field<&R::BidderID>("bidderid", always), field<&R::Version>("ver", always),
        field<&R::Datetime>("datetime", always));
  }
};

}  // namespace mongoClient
