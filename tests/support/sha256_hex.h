#pragma once
// The SHA-256 of some bytes as 64 lower-case hexadecimal characters, as
// manifests and release statements write digests.
#include <string>
#include <string_view>

#include "base/text.h"
#include "crypto/hash.h"

namespace qs::test {

inline std::string sha256_hex(std::string_view bytes) {
  const Hash256 h = sha256(ByteView(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}

}  // namespace qs::test
