#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>

#include "platform/json/record.h"
#include "ssp/mongoClient/bson_doc.h"

// Reads aggregation results into records declared for the JSON binding (their json_fields():
// the same keys serve for JSON and BSON), by the reading rules of Document. Members are
// matched by exact key; result members that match none are ignored.
//
//   struct VastMigration { VastCount Vast; int64_t Count = 0; ... json_fields() ... };
//   VastMigration group;
//   mongoClient::ReadRecord(document, group);

namespace mongoClient {

template <class T>
void ReadRecord(const Document& doc, T& out);

namespace detail {

template <class M>
void ReadMember(const Document& doc, std::string_view key, M& member) {
  if constexpr (std::is_same_v<M, std::string>) {
    member = doc.Text(key);
  } else if constexpr (std::is_floating_point_v<M>) {
    member = static_cast<M>(doc.Float(key));
  } else if constexpr (std::is_integral_v<M> && !std::is_same_v<M, bool>) {
    member = static_cast<M>(doc.Int(key));  // narrower members keep the low bits
  } else if constexpr (json::IsRecord<M>) {
    ReadRecord(doc.Sub(key), member);
  } else {
    static_assert(sizeof(M) == 0,
                  "aggregation results read into texts, integers, floats and records only");
  }
}

template <class T, auto P>
void ReadDecl(const Document& doc, T& out, json::FieldDecl<P> decl) {
  ReadMember(doc, decl.key, out.*P);
}

template <class T, auto E>
void ReadDecl(const Document& doc, T& out, json::EmbedDecl<E>) {
  ReadRecord(doc, out.*E);
}

}  // namespace detail

template <class T>
void ReadRecord(const Document& doc, T& out) {
  static_assert(json::IsRecord<T>, "ReadRecord needs a record with json_fields()");
  std::apply([&](auto... decl) { (detail::ReadDecl(doc, out, decl), ...); }, T::json_fields());
}

}  // namespace mongoClient
