#pragma once

#include <cstdint>
#include <string>

#include "platform/json/record.h"

namespace customapi {

// One winning ad of the /ssp_request answer. `Bidderid` and `NURL` travel with the winner inside
// the exchange but are never part of the JSON.
struct CustomResponse {
  std::string ID;
  std::string BidID;
  std::string Currency;
  std::string Seat;
  std::string Imp;
  std::string AdID;
  std::string CID;
  std::string Adm;
  double Price = 0;
  int64_t Bidderid = 0;
  std::string NURL;
  std::string BURL;

  static constexpr auto json_fields() {
    using json::always;
    using json::field;
    using R = CustomResponse;
    return json::fields(field<&R::ID>("id", always), field<&R::BidID>("bidid"),
                        field<&R::Currency>("cur"), field<&R::Seat>("seat"),
                        field<&R::Imp>("imp", always), field<&R::AdID>("adid"),
                        field<&R::CID>("cid"), field<&R::Adm>("adm", always),
                        field<&R::Price>("price", always), field<&R::BURL>("burl"));
  }
};

}  // namespace customapi
