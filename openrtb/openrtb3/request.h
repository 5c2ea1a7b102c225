/*
 * Declares the 3.0 request records sent to DSPs: Request holds Source, the Items and the Context,
 * each Item holds Metrics, Deals and an optional Spec from placement.h, and Item::Validate checks
 * one item's ID and spec. Members and keys are tied together by each json_fields list; keys marked
 * always appear even when empty.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "openrtb/openrtb3/audience.h"
#include "openrtb/openrtb3/codes.h"
#include "openrtb/openrtb3/context.h"
#include "openrtb/openrtb3/errors.h"
#include "openrtb/openrtb3/placement.h"
#include "platform/json/record.h"
#include "platform/json/types.h"

// The OpenRTB 3.0 request as the exchange sends it to 3.0 DSPs.

namespace openrtb3 {

// request.source
struct Source {
  // FinalSaleDecision travels under the short key "fd".
  int64_t FinalSaleDecision = 0;
  std::string TID;
  int64_t TS = 0;
  std::string DS;
  std::string DSMap;
  std::string Cert;
  std::string Digest;
  std::string PChain;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Source;
    return json::fields(field<&R::FinalSaleDecision>("fd"), field<&R::TID>("tid"),
                        field<&R::TS>("ts"), field<&R::DS>("ds"), field<&R::DSMap>("dsmap"),
                        field<&R::Cert>("cert"), field<&R::Digest>("digest"),
                        field<&R::PChain>("pchain"), field<&R::Ext>("ext"));
  }
};

// item.deal[]; unlike 2.5, no auction type is filled in when "at" is missing
struct Deal {
  std::string ID;
  // The deal's floor is a double like the item's, with its own currency string.
  double Flr = 0;
  std::string FlrCur;
  // Stays 0 when "at" is missing, which matches none of the named auction types in codes.h.
  AuctionType AT = 0;
  json::List<std::string> WSeat;
  json::List<std::string> WADomain;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::field;
    using R = Deal;
    return json::fields(field<&R::ID>("id"), field<&R::Flr>("flr"), field<&R::FlrCur>("flrcur"),
                        field<&R::AT>("at"), field<&R::WSeat>("wseat"),
                        field<&R::WADomain>("wadomain"), field<&R::Ext>("ext"));
  }
};

// request.item[]: one per impression of the ad request
struct Item {
  std::string ID;
  int64_t Qty = 0;
  int64_t Seq = 0;
  double Flr = 0;
  std::string FlrCur;
  int64_t Exp = 0;
  int64_t DT = 0;
  // Dlvy, Private, Test, WSeat and Package are int8_t while their neighbours are int64_t, so they
  // hold values from -128 to 127 only.
  int8_t Dlvy = 0;
  json::List<openrtb3::Metric> Metric;
  json::List<openrtb3::Deal> Deal;
  int8_t Private = 0;
  std::optional<openrtb3::Spec> Spec;  // written as null when absent
  json::Raw Ext;

  // ErrInvalidItemID, ErrInvalidItemSpec or nullptr.
  errors::ErrorRef Validate() const;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Item;
    // The ID is always written, so an item with an empty ID still shows "id"; Validate rejects
    // such an item.
    return json::fields(field<&R::ID>("id", always), field<&R::Qty>("qty"), field<&R::Seq>("seq"),
                        field<&R::Flr>("flr"), field<&R::FlrCur>("flrcur"), field<&R::Exp>("exp"),
                        field<&R::DT>("dt"), field<&R::Dlvy>("dlvy"), field<&R::Metric>("metric"),
                        field<&R::Deal>("deal"), field<&R::Private>("private"),
                        field<&R::Spec>("spec", always), field<&R::Ext>("ext"));
  }
};

// The request. "context" is a plain record, so it is always written ({} when empty).
struct Request {
  std::string ID;
  int8_t Test = 0;
  int64_t TMax = 0;
  AuctionType AT = 0;
  json::List<std::string> Cur;
  json::List<std::string> Seat;
  int8_t WSeat = 0;
  std::string CData;
  std::optional<openrtb3::Source> Source;
  // Always written, so a request with no items still carries the "item" key.
  json::List<openrtb3::Item> Item;
  int8_t Package = 0;
  openrtb3::Context Context;
  json::Raw Ext;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = Request;
    return json::fields(field<&R::ID>("id", always), field<&R::Test>("test"),
                        field<&R::TMax>("tmax"), field<&R::AT>("at"), field<&R::Cur>("cur"),
                        field<&R::Seat>("seat"), field<&R::WSeat>("wseat"),
                        field<&R::CData>("cdata"), field<&R::Source>("source"),
                        field<&R::Item>("item", always), field<&R::Package>("package"),
                        field<&R::Context>("context", always), field<&R::Ext>("ext"));
  }
};

}  // namespace openrtb3
