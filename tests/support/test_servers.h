#pragma once

#include <string>

#include "platform/settings/settings.h"

namespace testsupport {

// Where the suite's own Redis, MongoDB and MySQL servers listen. scripts/run_tests.sh starts
// them on test ports and exports SSP_REDIS_ADDRESS, SSP_MONGO_ADDRESS and SSP_MYSQL_ADDRESS,
// so these are simply the service's settings as the test process sees them.
inline std::string RedisAddress() { return settings::Get().redis_address; }
inline std::string MongoAddress() { return settings::Get().mongo_address; }
inline std::string MysqlAddress() { return settings::Get().mysql_address; }

}  // namespace testsupport
