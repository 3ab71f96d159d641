/*
 * Checks recovery words and turns them into entropy, and separately stretches a mnemonic into a
 * seed. The two paths are independent: bip39_seed neither looks up words nor checks the checksum,
 * so a caller that wants valid words runs bip39_entropy_from_words first. Buffers that held words
 * or indices are wiped on the way out.
 */
#include "crypto/bip39.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "crypto/hash.h"

namespace qs {
namespace {

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void wipe_unicode(icu::UnicodeString& u) {
  // The whole capacity is wiped, not just the current length, since earlier contents may lie
  // beyond it.
  const int32_t cap = u.getCapacity();
  if (char16_t* buf = u.getBuffer(cap)) {
    secure_wipe(buf, size_t(cap) * sizeof(char16_t));
    u.releaseBuffer(0);
  }
}

// NFKD as BIP39 asks; ASCII text is already in that form. The result is
// appended to `out`, which the caller has sized so that it need not grow.
void append_nfkd(std::string_view in, SecureBytes& out) {
  if (is_ascii(in)) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
  icu::UnicodeString src = icu::UnicodeString::fromUTF8(icu::StringPiece(in.data(), int32_t(in.size())));
  icu::UnicodeString norm;
  if (U_SUCCESS(status)) norm = nfkd->normalize(src, status);
  if (U_FAILURE(status)) norm = src;  // only on a broken ICU data set
  std::string utf8;
  // One UTF-16 unit needs at most 3 UTF-8 bytes, so the string does not regrow and leave an
  // unwiped copy behind.
  utf8.reserve(size_t(norm.length()) * 3 + 1);
  norm.toUTF8String(utf8);
  out.reserve(out.size() + utf8.size());
  out.insert(out.end(), utf8.begin(), utf8.end());
  secure_wipe(utf8);
  wipe_unicode(src);
  wipe_unicode(norm);
}

}  // namespace

std::optional<uint16_t> bip39_word_index(std::string_view word) {
  const auto& words = bip39_english();
  // Binary search, which depends on the list being sorted; it finds the first word not below the
  // given one, hence the equality test.
  auto it = std::lower_bound(words.begin(), words.end(), word);
  if (it == words.end() || *it != word) return std::nullopt;
  return uint16_t(it - words.begin());
}

std::variant<SecureBytes, MnemonicProblem> bip39_entropy_from_words(std::span<const std::string_view> words) {
  const size_t count = words.size();
  if (count < 12 || count > 24 || count % 3 != 0) return MnemonicProblem{MnemonicFault::count, {}};
  std::vector<uint16_t> indices;
  std::vector<size_t> unknown;
  // Goes through all words even after a miss, so that every unknown position is reported at once.
  for (size_t i = 0; i < count; ++i) {
    if (auto idx = bip39_word_index(words[i]))
      indices.push_back(*idx);
    else
      unknown.push_back(i + 1);
  }
  if (!unknown.empty()) {
    secure_wipe(indices);
    return MnemonicProblem{MnemonicFault::unknown, std::move(unknown)};
  }
  // 12 words give 132 bits: 4 check bits and 16 bytes of entropy. 24 words give 264: 8 and 32.
  const size_t total_bits = count * 11;
  const size_t check_bits = total_bits / 33;
  const size_t entropy_bytes = (total_bits - check_bits) / 8;
  SecureBytes all((total_bits + 7) / 8, 0);
  // Packs the 11-bit indices, highest bit first. Bit 13 is bit 2 of the second word and lands in
  // byte 1 under mask 0x04.
  for (size_t i = 0; i < total_bits; ++i)
    if ((indices[i / 11] >> (10 - i % 11)) & 1) all[i / 8] |= uint8_t(0x80 >> (i % 8));
  secure_wipe(indices);
  const Hash256 check = sha256(ByteView(all.data(), entropy_bytes));
  // The check bits sit at the top of the byte after the entropy: mask 0xF0 for 12 words, 0xFF for
  // 24.
  const uint8_t mask = uint8_t(0xff << (8 - check_bits));
  if ((all[entropy_bytes] & mask) != (check[0] & mask)) return MnemonicProblem{MnemonicFault::checksum, {}};
  all.resize(entropy_bytes);
  return all;
}

// Any text gives a seed, so a mistyped passphrase shows up as a different seed, not as an error.
Secret<64> bip39_seed(std::string_view mnemonic, std::string_view passphrase) {
  static constexpr std::string_view kSaltPrefix = "mnemonic";
  SecureBytes password;
  password.reserve(mnemonic.size() * 3 + 1);
  append_nfkd(mnemonic, password);
  SecureBytes salt;
  salt.reserve(kSaltPrefix.size() + passphrase.size() * 3 + 1);
  salt.insert(salt.end(), kSaltPrefix.begin(), kSaltPrefix.end());
  append_nfkd(passphrase, salt);
  const SecureBytes out = pbkdf2_hmac_sha512(password, salt, 2048, 64);
  return Secret<64>(FixedView<64>(out.data(), 64));
}

}  // namespace qs
