/*
 * Turns typed recovery words into a normal form, checks them, and derives seeds, keys and
 * addresses. All word handling starts from the same Unicode white space split, so counting,
 * checking and seed making agree on what a word is. A seed then goes through a path string to a
 * private key, and from there to a public key, its hash and the address. Plain strings holding
 * words are wiped or handed to the caller.
 */
#include "wallet/recovery_words.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"
#include "crypto/base58.h"
#include "crypto/bip32.h"
#include "crypto/bip39.h"
#include "crypto/hash.h"

namespace qs::wallet {

namespace {

// The pieces of the text between runs of Unicode white space.
std::vector<std::string_view> split_unicode_ws(std::string_view text) {
  // The pieces are views into the text and must not outlive it.
  std::vector<std::string_view> out;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0, start = -1;
  while (i < n) {
    const int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // U8_NEXT gives a negative value for malformed UTF-8; such bytes count as part of a word, not
    // as a separator.
    const bool ws = c >= 0 && u_isUWhiteSpace(c);
    if (ws && start >= 0) {
      out.push_back(text.substr(start, at - start));
      start = -1;
    } else if (!ws && start < 0) {
      start = at;
    }
  }
  if (start >= 0) out.push_back(text.substr(start));
  return out;
}

}  // namespace

NormalWords normal_recovery_words(std::string_view text) {
  const std::vector<std::string_view> pieces = split_unicode_ws(text);
  SecretText joined;
  // Enough for the whole result: each gap of at least one byte shrinks to one space.
  joined.reserve(text.size());
  for (const std::string_view piece : pieces) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(piece.begin(), piece.end());
  }
  // Lower case after joining: the final sigma looks at the word's end.
  std::string lower = to_lower_unicode(std::string_view(joined.data(), joined.size()));
  NormalWords out{SecretText(lower.begin(), lower.end()), pieces.size()};
  // A std::string does not clear its memory, so this copy is wiped once the SecretText has its
  // own.
  secure_wipe(lower);
  return out;
}

std::size_t recovery_word_count(std::string_view text) { return split_unicode_ws(text).size(); }

std::optional<Secret<64>> bip39_seed_from_words(std::string_view words, std::string_view passphrase) {
  const NormalWords normal = normal_recovery_words(words);
  if (normal.count < 12) return std::nullopt;
  return bip39_seed(std::string_view(normal.text.data(), normal.text.size()), passphrase);
}

WordsCheck check_recovery_words(std::string_view text) {
  const NormalWords words = normal_recovery_words(text);
  // Each way out below must either wipe this string or move it to the caller. The parts are views
  // into it, so they are finished with once it is wiped.
  std::string normal(words.text.begin(), words.text.end());
  const std::vector<std::string_view> parts = split_unicode_ws(normal);
  const std::size_t count = parts.size();
  if (count != 12 && count != 18 && count != 24) {
    secure_wipe(normal);
    return WordsWrongCount{count};
  }
  auto entropy = bip39_entropy_from_words(parts);
  if (std::holds_alternative<SecureBytes>(entropy)) return WordsAccepted{std::move(normal)};
  secure_wipe(normal);
  auto& problem = std::get<MnemonicProblem>(entropy);
  if (problem.fault == MnemonicFault::unknown) return WordsUnknown{std::move(problem.unknown_positions)};
  return WordsChecksumMismatch{};
}

std::optional<SecretKey> derive_key_at_path(const Secret<64>& seed, std::string_view path) {
  if (path.find('/') == std::string_view::npos) return std::nullopt;
  // One "+" may stand before a component's digits; the BIP32 reader takes
  // the rest.
  std::string plain;
  plain.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // "m/+44'/0" becomes "m/44'/0", but in "m/++4" neither sign qualifies and both reach the BIP32
    // reader.
    const bool sign = path[i] == '+' && i > 0 && path[i - 1] == '/' && i + 1 < path.size() && path[i + 1] >= '0' &&
                      path[i + 1] <= '9';
    if (!sign) plain.push_back(path[i]);
  }
  auto master = bip32_master(seed);
  if (!master) return std::nullopt;
  auto key = bip32_derive(*master, plain);
  if (!key) return std::nullopt;
  return std::move(key->key);
}

std::string seed_address_path(std::uint32_t chain, std::uint32_t index, std::uint8_t version) {
  const unsigned coin = version == kMainP2pkhVersion ? 175 : 1;
  return "m/44'/" + std::to_string(coin) + "'/0'/" + std::to_string(chain) + "/" + std::to_string(index);
}

std::optional<std::string> seed_address_at(const Secret<64>& seed, std::uint32_t chain, std::uint32_t index,
                                           std::uint8_t version) {
  // The same version byte picks the coin in the path and the address prefix, which keeps the two
  // consistent.
  auto key = derive_key_at_path(seed, seed_address_path(chain, index, version));
  if (!key) return std::nullopt;
  auto pub = ec_pubkey(*key);
  if (!pub) return std::nullopt;
  const Hash160 h = hash160(*pub);
  return base58check_encode(version, h);
}


}  // namespace qs::wallet
