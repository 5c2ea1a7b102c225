#pragma once

// The VAST data model: every record of a stored VAST document and VastTypes.

#include "ssp/vastxmlstructs/bodies.h"
#include "ssp/vastxmlstructs/creatives.h"
#include "ssp/vastxmlstructs/documents.h"
#include "ssp/vastxmlstructs/name.h"
#include "ssp/vastxmlstructs/small_records.h"
