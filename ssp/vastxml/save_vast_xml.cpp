/*
 * Stores a video win's VAST markup in Redis: ReadVast picks and reads the variant, and the record
 * is set under the given key with the lifetime that settings give at each call.
 */
#include "ssp/vastxml/save_vast_xml.h"

#include <chrono>

#include "platform/settings/settings.h"
#include "ssp/logger/logger.h"
#include "ssp/redisClient/redis_client.h"
#include "ssp/vastxml/variants.h"

namespace vastxml {

void SaveVastXml(std::string_view adm, std::string_view key,
                 redisClient::RedisClient& redisclient) {
  const vastxmlstructs::VastTypes vast = ReadVast(adm);
  const std::chrono::seconds lifetime(settings::Get().vast_lifetime_seconds);
  if (auto err = redisclient.SetKey(key, vast, lifetime)) {
    logger::Log.Println("Error in setting redis key: ", err->message);
  }
}

}  // namespace vastxml
