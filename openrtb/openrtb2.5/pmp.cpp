/*
 * Fills in a deal's auction type when it is unset.
 */
#include "openrtb/openrtb2.5/pmp.h"

namespace openrtb {

void Deal::json_normalize(Deal& d) {
  // An explicit 0 is also replaced, so at 0 becomes 2 while at 1 stays 1.
  if (d.AuctionType == 0) {
    d.AuctionType = 2;
  }
}

}  // namespace openrtb
