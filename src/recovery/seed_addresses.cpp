#include "recovery/seed_addresses.h"

#include "crypto/bip39.h"
#include "wallet/recovery_words.h"

namespace qs::recovery {

namespace {

bool is_word_gap(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::size_t seed_word_count(std::string_view words) {
  std::size_t count = 0;
  bool in_word = false;
  for (char c : words) {
    if (is_word_gap(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++count;
    }
  }
  return count;
}

bool derive_chain(const Secret<64>& seed, std::uint32_t chain, std::uint32_t count, std::uint8_t version,
                  std::vector<std::string>& out) {
  out.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    auto address = wallet::seed_address_at(seed, chain, i, version);
    if (!address) return false;
    out.push_back(std::move(*address));
  }
  return true;
}

}  // namespace

std::optional<Secret<64>> bip39_seed_from_words(std::string_view words, std::string_view passphrase) {
  if (seed_word_count(words) < 12) return std::nullopt;
  return bip39_seed(words, passphrase);
}

std::optional<SeedAddresses> derive_receive_and_change_addresses(std::string_view words, std::string_view passphrase,
                                                                 std::uint32_t receive_count,
                                                                 std::uint32_t change_count, std::uint8_t version) {
  std::optional<Secret<64>> seed = bip39_seed_from_words(words, passphrase);
  if (!seed) return std::nullopt;
  SeedAddresses out;
  const bool made = derive_chain(*seed, 0, receive_count, version, out.receive) &&
                    derive_chain(*seed, 1, change_count, version, out.change);
  seed->wipe();
  if (!made) return std::nullopt;
  return out;
}

}  // namespace qs::recovery
