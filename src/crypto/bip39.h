#pragma once
// BIP39 recovery words: the English word list, words to entropy with the
// checksum, and the 64-byte seed.
#include <string_view>
#include <variant>

#include "crypto/secure.h"

namespace qs {

// The 2048 English words in list order (also alphabetical order).
const std::array<std::string_view, 2048>& bip39_english();
// Position of a word in the list (exact match), or nothing.
std::optional<uint16_t> bip39_word_index(std::string_view word);

enum class MnemonicFault {
  count,     // not 12, 15, 18, 21 or 24 words
  unknown,   // some words are not in the list
  checksum,  // every word is known but the checksum does not match
};
struct MnemonicProblem {
  MnemonicFault fault;
  std::vector<size_t> unknown_positions;  // 1-based, in order (unknown only)
};
// Words as given (no case folding). The count is checked first, then the
// words, then the checksum.
std::variant<SecureBytes, MnemonicProblem> bip39_entropy_from_words(std::span<const std::string_view> words);

// PBKDF2-HMAC-SHA512 (2048 rounds) of the NFKD form of the mnemonic, salted
// with "mnemonic" followed by the NFKD form of the passphrase.
Secret<64> bip39_seed(std::string_view mnemonic, std::string_view passphrase);

}  // namespace qs
