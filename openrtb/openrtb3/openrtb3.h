#pragma once

// Everything of the OpenRTB 3.0 exchange: the request sent and the response read.

#include "openrtb/openrtb3/codes.h"
#include "openrtb/openrtb3/errors.h"
#include "openrtb/openrtb3/request.h"
#include "openrtb/openrtb3/response.h"
