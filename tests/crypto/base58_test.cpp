/*
 * Checks the plain Base58 coder in both directions, then the form with a checksum on top of it.
 * Decoding gives an empty result for foreign characters, for output beyond a size bound and for a
 * wrong checksum, so the tests separate such a refusal from a valid result of zero bytes.
 */
#include <gtest/gtest.h>

#include "crypto/base58.h"
#include "hex.h"

namespace qs {
namespace {
using test::hex;
using test::unhex;

// The encode/decode pairs published with Bitcoin Core's Base58 tests.
TEST(CryptoBase58, KnownPairs) {
  struct Case {
    const char* hex;
    const char* text;
  } cases[] = {
      {"", ""},
      {"61", "2g"},
      {"626262", "a3gV"},
      {"636363", "aPEr"},
      {"73696d706c792061206c6f6e6720737472696e67", "2cFupjhnEsSn59qHXstmK2ffpLv2"},
      {"00eb15231dfceb60925886b67d065299925915aeb172c06647", "1NS17iag9jJgTHD1VXjvLCEnZuQ3rJDE9L"},
      {"516b6fcd0f", "ABnLTmg"},
      {"bf4f89001e670274dd", "3SEo3LWLoPntC"},
      {"572e4794", "3EFU7m"},
      {"ecac89cad93923c02321", "EJDM8drfXA6uyA"},
      {"10c8511e", "Rt5zm"},
      {"00000000000000000000", "1111111111"},
  };
  // Each pair runs both ways. Leading zero bytes must survive as one "1" each: ten zero bytes give
  // ten ones.
  for (const auto& c : cases) {
    EXPECT_EQ(base58_encode(unhex(c.hex)), c.text);
    auto back = base58_decode(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(hex(*back), c.hex);
  }
}

TEST(CryptoBase58, RefusesCharactersOutsideTheAlphabet) {
  // The decoder neither trims nor skips spaces and line breaks; the last entry holds a two-byte
  // UTF-8 letter.
  for (const char* bad : {"0", "O", "I", "l", "3EFU7m ", " 3EFU7m", "3EF U7m", "3EFU7m\n", "+", "3EFU\xc3\xa9"})
    EXPECT_FALSE(base58_decode(bad)) << bad;
}

TEST(CryptoBase58, RefusesResultsBeyondTheBound) {
  const std::string long_text(600, 'z');
  EXPECT_FALSE(base58_decode(long_text));
  // Each "1" decodes to one zero byte, so this asks for 300 bytes and is refused, while 256 still
  // fit.
  EXPECT_FALSE(base58_decode(std::string(300, '1')));
  EXPECT_TRUE(base58_decode(std::string(256, '1')));
  // "a3gV" stands for the three bytes 62 62 62, so a bound of 2 refuses it and 3 is just enough.
  EXPECT_FALSE(base58_decode("a3gV", 2));
  EXPECT_TRUE(base58_decode("a3gV", 3));
}

TEST(CryptoBase58, CheckEncodesKnownAddress) {
  // Version 0 and the HASH160 of the compressed public key of secret key 1.
  const auto payload = unhex("00751e76e8199196d454941c45d1b3a323f1433bd6");
  EXPECT_EQ(base58check_encode(payload), "1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH");
  auto back = base58check_decode("1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMH");
  ASSERT_TRUE(back);
  EXPECT_EQ(hex(*back), hex(payload));
  // The genesis block's coinbase address.
  auto genesis = base58check_decode("1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa");
  ASSERT_TRUE(genesis);
  EXPECT_EQ(hex(*genesis), "0062e907b15cbf27d5425399ebf6f0fb50ebb88f18");
}

TEST(CryptoBase58, CheckRefusesBadChecksums) {
  EXPECT_FALSE(base58check_decode("1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAMh"));  // last letter's case
  EXPECT_FALSE(base58check_decode("1BgGZ9tcN4rm9KBzDn7KprQz87SZ26SAM"));   // cut short
  EXPECT_FALSE(base58check_decode(""));
  EXPECT_FALSE(base58check_decode("1111"));  // four zero bytes: empty payload, wrong checksum
  // An empty payload encodes to its checksum alone and decodes to a present but empty result.
  const std::string empty_payload = base58check_encode({});
  auto none = base58check_decode(empty_payload);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

}  // namespace
}  // namespace qs
