#pragma once

#include "platform/http/server.h"
#include "platform/settings/settings.h"

namespace sspmain {

// The HTTP server's options as the service's settings give them.
http::ServerOptions ServerOptionsFrom(const settings::Settings& values);

}  // namespace sspmain
