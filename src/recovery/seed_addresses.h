#pragma once
// The first receiving and change addresses of a set of recovery words, to
// tell one wallet from another before and after a restore.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secure.h"

namespace qs::recovery {

struct SeedAddresses {
  std::vector<std::string> receive;  // m/44'/C'/0'/0/i, i from 0
  std::vector<std::string> change;   // m/44'/C'/0'/1/i
};

// `words` are normalised (single spaces). C is 175 for version byte 60,
// else 1. Nothing when the words give no seed or any one address cannot be
// made. The seed is wiped before returning, on every path.
std::optional<SeedAddresses> derive_receive_and_change_addresses(std::string_view words, std::string_view passphrase,
                                                                 std::uint32_t receive_count,
                                                                 std::uint32_t change_count, std::uint8_t version);

}  // namespace qs::recovery
