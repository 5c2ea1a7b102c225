#pragma once

#include "platform/http/response_writer.h"

namespace sspmain {

// "/", any method: the small HTML page naming the service.
void home(http::ResponseWriter& w, const http::Request& request);

// The three verification paths: the verification text itself.
void validataion(http::ResponseWriter& w, const http::Request& request);

}  // namespace sspmain
