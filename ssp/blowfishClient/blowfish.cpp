#include "ssp/blowfishClient/blowfish.h"

#include <nettle/blowfish.h>

#include <cstdint>

namespace blowfishClient {
namespace {

constexpr size_t kMinKey = 1;
constexpr size_t kMaxKey = BLOWFISH_MAX_KEY_SIZE;

// Key setup costs far more than enciphering a price, and every call of a process passes the same
// key, so each thread keeps the schedule of the last key it saw.
struct KeySchedule {
  std::string key;
  blowfish_ctx ctx{};
  bool ready = false;
};

const blowfish_ctx& ScheduleFor(std::string_view key) {
  thread_local KeySchedule cache;
  if (!cache.ready || cache.key != key) {
    // A zero result only flags a weak key, which still enciphers correctly.
    blowfish_set_key(&cache.ctx, key.size(), reinterpret_cast<const uint8_t*>(key.data()));
    cache.key.assign(key);
    cache.ready = true;
  }
  return cache.ctx;
}

}  // namespace

Enciphered BlowfishEncrypt(std::string_view pt, std::string_view key) {
  Enciphered out;
  if (key.size() < kMinKey || key.size() > kMaxKey) {
    out.error = "blowfish: invalid key size " + std::to_string(key.size());
    return out;
  }
  const size_t pad = BLOWFISH_BLOCK_SIZE - pt.size() % BLOWFISH_BLOCK_SIZE;
  std::string padded(pt);
  padded.append(pad, static_cast<char>(pad));
  out.bytes.resize(padded.size());
  // nettle enciphers a run of whole blocks independently of each other, which is ECB.
  blowfish_encrypt(&ScheduleFor(key), padded.size(), reinterpret_cast<uint8_t*>(out.bytes.data()),
                   reinterpret_cast<const uint8_t*>(padded.data()));
  return out;
}

}  // namespace blowfishClient
