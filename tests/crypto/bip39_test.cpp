/*
 * Checks BIP-39 mnemonics in both directions and the seeds made from them. In the vector test,
 * entropy goes to words, the words go back to entropy, and the words with a passphrase go to the
 * seed. Decoding gives a variant that holds either the entropy as SecureBytes or a
 * MnemonicProblem, so the tests ask which one it holds before they read it. The vector table is
 * shared state: later tests take its first two rows by index as known good mnemonics.
 */
#include <gtest/gtest.h>

#include "crypto/bip39.h"
#include "crypto/hash.h"
#include "hex.h"
#include "support/bip39_words.h"

namespace qs {
namespace {
using test::bip39_entropy_from_mnemonic;
using test::bip39_mnemonic_from_entropy;
using test::hex;
using test::unhex;

TEST(CryptoBip39, WordListIsThePublishedFile) {
  std::string file;
  for (std::string_view w : bip39_english()) {
    // Each word, the last one included, is followed by a newline, so the digest covers order,
    // spelling and line ends; one swapped pair of words would change it.
    file.append(w);
    file.push_back('\n');
  }
  EXPECT_EQ(hex(sha256(bytes_of(file))), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
  EXPECT_EQ(bip39_word_index("abandon"), 0);
  EXPECT_EQ(bip39_word_index("zoo"), 2047);
  EXPECT_EQ(bip39_word_index("about"), 3);
  // Lookup is exact: neither another case nor a prefix of a word matches. A miss has no value,
  // which keeps it apart from index 0 of "abandon".
  EXPECT_FALSE(bip39_word_index("Abandon"));
  EXPECT_FALSE(bip39_word_index("aband"));
  EXPECT_FALSE(bip39_word_index(""));
}

// The English vectors of the reference implementation (passphrase "TREZOR").
struct Vector {
  // Lower-case hex, because the decoded entropy is compared with it as text after hex().
  const char* entropy;
  const char* words;
  const char* seed;
};
// Each word carries 11 bits. 16 bytes of entropy give 128 bits plus 4 checksum bits, 132 in all,
// hence 12 words. For zero entropy the last word holds 7 zero bits and the checksum 0011, which is
// index 3, "about". Keep the first two rows in place, since other tests use them by index.
const Vector kVectors[] = {
    {"00000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
     "c55257c360c07c72029aebc1b53c05ed0362ada38ead3e3e9efa3708e53495531f09a6987599d18264c1e1c92f2cf141630c7a3c4a"
     "b7c81b2f001698e7463b04"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f", "legal winner thank year wave sausage worth useful legal winner thank yellow",
     "2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd38"
     "1ee6260e8d9739fce1f607"},
    {"80808080808080808080808080808080",
     "letter advice cage absurd amount doctor acoustic avoid letter advice cage above",
     "d71de856f81a8acc65e6fc851a38d4d7ec216fd0796d0a6827a3ad6ed5511a30fa280f12eb2e47ed2ac03b5c462a0358d18d69fe4f"
     "985ec81778c1b370b652a8"},
    {"ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong",
     "ac27495480225222079d7be181583751e86f571027b0497b5b5d11218e0a8a13332572917f0f8e5a589620c6f15b11c61dee327651"
     "a14c34e18231052e48c069"},
    {"9e885d952ad362caeb4efe34a8e91bd2", "ozone drill grab fiber curtain grace pudding thank cruise elder eight picnic",
     "274ddc525802f7c828d8ef7ddbcdc5304e87ac3535913611fbbfa986d0c9e5476c91689f9c8a54fd55bd38606aa6a8595ad213d4c9"
     "c9f9aca3fb217069a41028"},
    {"7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f",
     "legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal "
     "will",
     "f2b94508732bcbacbcc020faefecfc89feafa6649a5491b8c952cede496c214a0c7b3c392d168748f2d4a612bada0753b52a1c7ac5"
     "3c1e93abd5c6320b9e95dd"},
    {"0000000000000000000000000000000000000000000000000000000000000000",
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
     "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon art",
     "bda85446c68413707090a52022edd26a1c9462295029f2e60cd7c4f2bbd3097170af7a4d73245cafa9c3cca8d561a7c3de6f5d4a"
     "10be8ed2a5e608d68f92fcc8"},
    {"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
     "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo vote",
     "dd48c104698c30cfe2b6142103248622fb7bb0ff692eebb00089b32d22484e1613912f0a5b694407be899ffd31ed3992c456cdf60f"
     "5d4564b8ba3f05a69890ad"},
};

TEST(CryptoBip39, PublishedVectors) {
  for (const auto& v : kVectors) {
    SCOPED_TRACE(v.words);
    auto words = bip39_mnemonic_from_entropy(unhex(v.entropy));
    ASSERT_TRUE(words);
    EXPECT_EQ(*words, v.words);
    auto entropy = bip39_entropy_from_mnemonic(v.words);
    ASSERT_TRUE(std::holds_alternative<SecureBytes>(entropy));
    EXPECT_EQ(hex(std::get<SecureBytes>(entropy)), v.entropy);
    // The seed is derived from the text of the words and the passphrase, not from the entropy, so
    // it is checked on its own.
    EXPECT_EQ(hex(bip39_seed(v.words, "TREZOR")), v.seed);
  }
}

TEST(CryptoBip39, EntropySizes) {
  // 12 and 64 are multiples of 4 but lie outside 16 to 32 bytes; 15, 17 and 33 are not multiples
  // of 4.
  for (size_t n : {0, 12, 15, 17, 33, 64}) EXPECT_FALSE(bip39_mnemonic_from_entropy(std::vector<uint8_t>(n))) << n;
  for (size_t n : {16, 20, 24, 28, 32}) {
    const auto entropy = std::vector<uint8_t>(n, 0x5a);
    auto words = bip39_mnemonic_from_entropy(entropy);
    ASSERT_TRUE(words);
    // n bytes are 8n bits plus n/4 checksum bits; divided by 11 bits a word, that is 3n/4 words.
    // So 16 bytes give 12 words, 20 give 15 and 32 give 24. The words are counted as spaces plus
    // one.
    EXPECT_EQ(std::count(words->begin(), words->end(), ' ') + 1, long(n * 3 / 4));
    auto back = bip39_entropy_from_mnemonic(*words);
    ASSERT_TRUE(std::holds_alternative<SecureBytes>(back));
    EXPECT_EQ(hex(std::get<SecureBytes>(back)), hex(entropy));
  }
}

// Returns the problem found in words that must not decode. If they do decode, the check fails with
// the words in its message and a default problem comes back, so std::get cannot throw and the
// calling test goes on.
MnemonicProblem problem_of(std::string_view words) {
  auto r = bip39_entropy_from_mnemonic(words);
  EXPECT_TRUE(std::holds_alternative<MnemonicProblem>(r)) << words;
  return std::holds_alternative<MnemonicProblem>(r) ? std::get<MnemonicProblem>(r) : MnemonicProblem{};
}

TEST(CryptoBip39, FaultsInOrderCountWordsChecksum) {
  const std::string twelve = kVectors[0].words;
  EXPECT_EQ(problem_of("").fault, MnemonicFault::count);
  EXPECT_EQ(problem_of("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about").fault,
            MnemonicFault::count);
  // Thirteen words; the case before has eleven. Both are made of known words, so the count alone
  // is at fault.
  EXPECT_EQ(problem_of(twelve + " abandon").fault, MnemonicFault::count);
  // The count comes before unknown words.
  EXPECT_EQ(problem_of("bitcoin bitcoin").fault, MnemonicFault::count);

  auto unknown = problem_of("bitcoin abandon abandon abandon abandon Abandon abandon abandon abandon abandon abandon "
                            "abou");
  EXPECT_EQ(unknown.fault, MnemonicFault::unknown);
  // Positions count from 1 and list each unknown word, not just the first: "bitcoin" is 1, the
  // capitalised "Abandon" is 6 and the shortened "abou" is 12.
  EXPECT_EQ(unknown.unknown_positions, (std::vector<size_t>{1, 6, 12}));

  // Every word known, the last one wrong for the checksum.
  EXPECT_EQ(problem_of("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon "
                       "abandon")
                .fault,
            MnemonicFault::checksum);
  // The last word's low 4 bits are the checksum. Twelve times "zoo" ends in 1111, while the vector
  // table shows that eleven "zoo" need "wrong" as the last word.
  EXPECT_EQ(problem_of("zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo").fault, MnemonicFault::checksum);
  // Runs of spaces separate words like one space.
  auto spaced = bip39_entropy_from_mnemonic("  " + std::string(kVectors[1].words) + "   ");
  EXPECT_TRUE(std::holds_alternative<SecureBytes>(spaced));
}

TEST(CryptoBip39, PassphraseIsNormalisedNfkd) {
  const char* words = kVectors[0].words;
  // "Café ﬁ Ｐ Å① 🔐 й" with composed characters; NFKD of it, computed with
  // Python's unicodedata, is the salt of the seed below.
  const std::string passphrase = "Caf\xc3\xa9 \xef\xac\x81 \xef\xbc\xb0\xe2\x84\xab\xe2\x91\xa0 \xf0\x9f\x94\x90 \xd0\xb9";
  // The literal is split before the 1 because a hex escape takes in as many hex digits as follow:
  // written in one piece, \x8a1 would be a single escape.
  const std::string nfkd = "Cafe\xcc\x81 fi PA\xcc\x8a" "1 \xf0\x9f\x94\x90 \xd0\xb8\xcc\x86";
  const char* seed =
      "d0d474bd6da672ba723cdaad52638bca7e0230db2de5b219bfc46d15b759148a56fd39c552ea030a354311a0c67cb131c59ba19a44e5d"
      "870964b5cf1c5120fc7";
  EXPECT_EQ(hex(bip39_seed(words, passphrase)), seed);
  // Text already in NFKD stays as it is when normalised again, so both spellings must reach the
  // same seed.
  EXPECT_EQ(hex(bip39_seed(words, nfkd)), seed);
  // The empty passphrase: salt "mnemonic" alone.
  const std::string salt = "mnemonic";
  // Spells the derivation out: the words are the password, the salt is the fixed prefix plus the
  // passphrase, with 2048 rounds and 64 bytes of output.
  EXPECT_EQ(hex(bip39_seed(words, "")),
            hex(pbkdf2_hmac_sha512(bytes_of(words), bytes_of(salt), 2048, 64)));
}

}  // namespace
}  // namespace qs
