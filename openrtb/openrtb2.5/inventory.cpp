/*
 * Supplies the default privacy policy flag: an absent value reads as 1, and an explicit 0 stays 0.
 */
#include "openrtb/openrtb2.5/inventory.h"

namespace openrtb {

int64_t Inventory::GetPrivacyPolicy() const { return PrivacyPolicy.value_or(1); }

}  // namespace openrtb
