#pragma once
// Recovery words: the check of a typed word list, and the Ravencoin
// addresses a wallet seed has on the standard paths
// m/44'/<coin>'/0'/<chain>/<index> (coin 175 on the main network, 1 on the
// test networks; chain 0 receiving, 1 change).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/base58.h"
#include "crypto/secure.h"

namespace qs::wallet {

// Outcomes of check_recovery_words.
struct WordsAccepted {
  std::string normal;  // lower-cased, single spaces; a secret: wipe when done
};
struct WordsWrongCount {
  std::size_t count;
};
struct WordsUnknown {
  std::vector<std::size_t> positions;  // from 1, in order
};
struct WordsChecksumMismatch {};
using WordsCheck = std::variant<WordsAccepted, WordsWrongCount, WordsUnknown, WordsChecksumMismatch>;

// 12, 18 or 24 BIP39 English words (any case, any white space between
// them) with a matching checksum.
WordsCheck check_recovery_words(std::string_view text);

// Recovery words as every key is made from them: the pieces between runs of
// Unicode white space, joined by one space, in full Unicode lower case
// (final sigma included). No word list, no checksum. A secret.
struct NormalWords {
  SecretText text;
  std::size_t count = 0;
};
NormalWords normal_recovery_words(std::string_view text);
// The number of words of a text so split.
std::size_t recovery_word_count(std::string_view text);

// The 64-byte BIP39 seed of the words (normalised as above; at least 12)
// and the passphrase, or nothing. Both keep BIP39's NFKD, as the node makes
// its own seed. The seed wipes itself.
std::optional<Secret<64>> bip39_seed_from_words(std::string_view words, std::string_view passphrase);

// The 32-byte private key at a BIP32 path of a 64-byte BIP39 seed: "m" and
// at least one component, each decimal, optionally after one "+", hardened
// by "'" or "h". Nothing for any other path or an invalid key on the way.
std::optional<SecretKey> derive_key_at_path(const Secret<64>& seed, std::string_view path);

// "m/44'/{coin}'/0'/{chain}/{index}", coin 175 for version byte 60, else 1.
std::string seed_address_path(std::uint32_t chain, std::uint32_t index, std::uint8_t version);
// The P2PKH address at that path, or nothing when no key can be derived.
std::optional<std::string> seed_address_at(const Secret<64>& seed, std::uint32_t chain, std::uint32_t index,
                                           std::uint8_t version);

}  // namespace qs::wallet
