#pragma once

#include "openrtb/openrtb2.5/bidrequest.h"
#include "openrtb/openrtb2.5/impression.h"
#include "openrtb/openrtb2.5/inventory.h"

// Records whose members, keys and writing rules are the same in 2.5 and 3.0: one declaration
// serves both, so the two wire forms cannot drift apart.

namespace openrtb3 {

using Geo = openrtb::Geo;              // context.device.geo, context.user.geo
using User = openrtb::User;            // context.user
using Data = openrtb::Data;            // context.user.data[], content.data[]
using Segment = openrtb::Segment;      // context.user.data[].segment[]
using Publisher = openrtb::Publisher;  // context.site.pub, context.app.publisher, context.dooh.pub
using Producer = openrtb::Producer;    // content.producer
using Metric = openrtb::Metric;        // item.metric[]

}  // namespace openrtb3
