// The HTTP server's options as the service builds them from its settings.
#include "ssp-main/server_options.h"

#include <gtest/gtest.h>

namespace {

// A server built without options serves as the service does at its shipped settings.
TEST(ServerOptions, TheDefaultsAreTheShippedSettings) {
  const http::ServerOptions shipped = sspmain::ServerOptionsFrom(settings::Defaults());
  const http::ServerOptions unset;
  EXPECT_EQ(shipped.body_limit, unset.body_limit);
  EXPECT_EQ(shipped.body_budget, unset.body_budget);
  EXPECT_EQ(shipped.body_handling_multiple, unset.body_handling_multiple);
  EXPECT_EQ(shipped.header_limit, unset.header_limit);
  EXPECT_EQ(shipped.max_connections, unset.max_connections);
  EXPECT_EQ(shipped.header_timeout, unset.header_timeout);
  EXPECT_EQ(shipped.body_timeout, unset.body_timeout);
  EXPECT_EQ(shipped.idle_timeout, unset.idle_timeout);
  EXPECT_EQ(shipped.linger, unset.linger);
  EXPECT_EQ(shipped.threads, unset.threads);
  EXPECT_EQ(shipped.drain_time, unset.drain_time);
  EXPECT_EQ(shipped.drain_bytes, unset.drain_bytes);
}

TEST(ServerOptions, EachSettingReachesItsOption) {
  settings::Settings values = settings::Defaults();
  values.http_body_handling_multiple = 3;
  values.http_header_limit_bytes = 4096;
  values.http_linger_ms = 0;
  const http::ServerOptions options = sspmain::ServerOptionsFrom(values);
  EXPECT_EQ(options.body_handling_multiple, 3u);
  EXPECT_EQ(options.header_limit, 4096u);
  EXPECT_EQ(options.linger.count(), 0);
}

}  // namespace
