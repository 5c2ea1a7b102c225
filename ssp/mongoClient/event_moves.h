#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ssp/mongoClient/bson_doc.h"
#include "ssp/mongoClient/time_buckets.h"

// The event copy: the buffered Redis event lists are drained into the MongoDB event collections.
// A move claims the oldest entries of a list in batches (redisClient::Claim, whose header draws
// a claim's states), stores each entry in the collection of the quarter-hour of its own
// date-time under an "_id" derived from its claim, and only then finishes the claim.
// Overlapping moves (the schedule, the home page, several processes on one Redis) never take the
// same entries; an outage gives the claim back for the next run; a claim left by a run that died
// is taken over once its lease ends, and the entries stored before the death are refused as
// duplicates, so each is stored once.
// An event MongoDB refuses for what it holds (too deep, too large, a shape it does not take)
// never holds the others up: it moves, unchanged, to the kept list of its kind (RefusedList)
// and the claim is finished. So does an event refused with an error of unknown blame while the
// same copy stores others of its claim (duplicates of an earlier copy do not count); a claim
// none of whose events that copy stores is retried, up to event_copy_max_attempts copies.
// Claims are bounded by count (event_copy_batch) and by bytes (event_claim_bytes); leases count
// from each claim's own moment on `now`.

namespace mongoClient {

// "mongo_request" lists into "ssp_zurequest_" + quarter-hour suffix. Every list of the kind is
// drained, `tableSuffix2` (the current five-minute bucket) first, then those of earlier buckets
// that still hold entries. Prints each batch's entries and list name, then the insert's outcome.
// Leases and the quarter of an event without a date-time are read from `now`.
void MongoRequestMove(const std::string& tableSuffix2, const Clock& now = Now);
// "mongo_response" lists into "ssp_zuresponse_" + quarter-hour suffix.
void MongoResponseMove(const std::string& tableSuffix2, const Clock& now = Now);
// "mongo_win" lists into "ssp_zuwinnotice_" + quarter-hour suffix.
void MongoWinMove(const std::string& tableSuffix2, const Clock& now = Now);

// The stored document of each buffered entry, in list order. An entry that is not JSON reads
// as null, and null, like any value that is not an object, has no document: nullopt in its
// place.
std::vector<std::optional<Bson>> EventDocuments(const std::vector<std::string>& entries);

// The quarter-hour suffix of an event's "datetime" text ("2026-03-07 09:07:42"), read as the
// local wall-clock fields it shows; nullopt when the text is not such a date-time.
std::optional<std::string> QuarterOfDateTime(const std::string& datetime);

// The registry of claims on the lists of `list_prefix` ("mongo_request", ...).
std::string ClaimRegistry(const std::string& list_prefix);

// The kept list of the events of `list_prefix` that MongoDB refused ("mongo_refused:" + prefix),
// newest first, each entry as it was buffered.
std::string RefusedList(const std::string& list_prefix);

}  // namespace mongoClient
