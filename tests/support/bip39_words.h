#pragma once
// Recovery words from entropy and back from a spaced text, as the published
// vectors give them; the program itself only reads words given one by one.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/bip39.h"
#include "crypto/hash.h"

namespace qs::test {

// The words of 16, 20, 24, 28 or 32 bytes of entropy, joined by single
// spaces; nothing for other sizes.
inline std::optional<std::string> bip39_mnemonic_from_entropy(ByteView entropy) {
  const size_t n = entropy.size();
  if (n < 16 || n > 32 || n % 4 != 0) return std::nullopt;
  const Hash256 check = sha256(entropy);
  const size_t word_count = (n * 8 + n / 4) / 11;
  auto bit = [&](size_t i) -> unsigned {
    const uint8_t byte = i < n * 8 ? entropy[i / 8] : check[(i - n * 8) / 8];
    return (byte >> (7 - i % 8)) & 1;
  };
  std::string out;
  for (size_t w = 0; w < word_count; ++w) {
    unsigned index = 0;
    for (size_t b = 0; b < 11; ++b) index = (index << 1) | bit(w * 11 + b);
    if (w) out.push_back(' ');
    out.append(bip39_english()[index]);
  }
  return out;
}

// The words of a text separated by runs of spaces, read as the program
// reads them.
inline std::variant<SecureBytes, MnemonicProblem> bip39_entropy_from_mnemonic(std::string_view mnemonic) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < mnemonic.size()) {
    while (i < mnemonic.size() && mnemonic[i] == ' ') ++i;
    const size_t start = i;
    while (i < mnemonic.size() && mnemonic[i] != ' ') ++i;
    if (i > start) words.push_back(mnemonic.substr(start, i - start));
  }
  return bip39_entropy_from_words(words);
}

}  // namespace qs::test
