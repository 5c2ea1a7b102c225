#include "ssp/validate/validate.h"

namespace validate {

std::vector<errors::ErrorValue> ValidateRequest(const customapi::CustomRequest& req) {
  std::vector<errors::ErrorValue> errs;
  if (req.ID.empty()) {
    errs.emplace_back("CustomRequest: request ID missing");
  } else if (req.TMax == 0) {
    errs.emplace_back("CustomRequest: tmax missing");
  } else if (req.Imp.empty()) {
    errs.emplace_back("CustomRequest: request has no impressions");
  } else {
    // Callers get one text for any bad impression; which one and why stays here.
    for (const customapi::Impression& imp : req.Imp) {
      if (imp.Validate() != nullptr) {
        errs.emplace_back("CustomRequest: impression Format Error");
        break;
      }
    }
  }
  return errs;
}

}  // namespace validate
