#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace blowfishClient {

struct Enciphered {
  std::string bytes;                 // the padded length, a multiple of 8
  std::optional<std::string> error;  // the key was refused; `bytes` is then empty
};

// Blowfish in ECB mode over `pt` padded by PKCS#7 to whole 8-byte blocks. Keys of 1 to 56 bytes.
Enciphered BlowfishEncrypt(std::string_view pt, std::string_view key);

}  // namespace blowfishClient
