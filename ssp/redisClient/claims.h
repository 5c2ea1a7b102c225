#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Claims on list entries: a run takes the oldest entries of a list into a claim of its own, each
// entry in one atomic move, so no other run (of this process or another sharing the server) can
// take the same entries, and every entry is at all times in the list or in a registered claim.
// The claim stays in Redis until its owner finishes it; a claim whose lease ran out (its owner
// died or gave it back) can be taken over by the next run, with its entries in the same order,
// so whatever the owner derived from "claim key + position" stays the same.

namespace redisClient {

// Claims are registered in a sorted set (the registry), scored by the end of their lease in
// whole seconds since the epoch.
struct Claim {
  std::string key;                   // the claim's own list
  std::vector<std::string> entries;  // oldest first
  bool more = false;                 // ClaimOldest: the list still held entries after it
};

}  // namespace redisClient
