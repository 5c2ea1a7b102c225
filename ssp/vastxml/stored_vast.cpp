/*
 * Reads a stored VAST record back from Redis and turns it into the XML a player receives, sorting
 * each result into one of StoredVast's outcomes.
 */
#include "ssp/vastxml/stored_vast.h"

#include <exception>

#include "ssp/redisClient/redis_client.h"
#include "ssp/vastxml/variants.h"

namespace vastxml {

StoredVast LoadVastXml(std::string_view key, redisClient::RedisClient& redisclient) {
  vastxmlstructs::VastTypes vast;
  const std::optional<redisClient::Error> got = redisclient.GetKey(key, vast);
  StoredVast out;
  std::optional<std::string> xml;
  try {
    xml = WriteVast(vast);
  } catch (const std::exception& e) {  // running out of memory on a huge record
    out.outcome = StoredVast::Outcome::WriterFailed;
    out.error = e.what();
    return out;
  }
  // A written document wins over a GET error; the error counts only when nothing could be written,
  // as when a missing key leaves the record empty.
  if (xml) {
    out.outcome = StoredVast::Outcome::Written;
    out.body = std::move(*xml);
  } else if (got) {
    out.outcome = StoredVast::Outcome::NotFound;
    out.error = got->message;
  } else {
    out.outcome = StoredVast::Outcome::NoVariant;
  }
  return out;
}

}  // namespace vastxml
