/*
 * Turns recovery words into a seed and derives the first addresses of the receive chain (0) and
 * the change chain (1) from it, by index.
 */
#include "recovery/seed_addresses.h"

#include "wallet/recovery_words.h"

namespace qs::recovery {

namespace {

bool derive_chain(const Secret<64>& seed, std::uint32_t chain, std::uint32_t count, std::uint8_t version,
                  std::vector<std::string>& out) {
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto address = wallet::seed_address_at(seed, chain, i, version);
    // One failed index gives up the whole chain; the addresses already in `out` are dropped by the
    // caller. A count of 0 succeeds with an empty list.
    if (!address) return false;
    out.push_back(std::move(*address));
  }
  return true;
}

}  // namespace

std::optional<SeedAddresses> derive_receive_and_change_addresses(std::string_view words, std::string_view passphrase,
                                                                 std::uint32_t receive_count,
                                                                 std::uint32_t change_count, std::uint8_t version) {
  std::optional<Secret<64>> seed = wallet::bip39_seed_from_words(words, passphrase);
  if (!seed) return std::nullopt;
  SeedAddresses out;
  const bool made = derive_chain(*seed, 0, receive_count, version, out.receive) &&
                    derive_chain(*seed, 1, change_count, version, out.change);
  // Wiped before `made` is looked at, so failure and success both pass here.
  seed->wipe();
  if (!made) return std::nullopt;
  return out;
}

}  // namespace qs::recovery
