/*
 * Checks the hashes and what is built on them: SHA-256, RIPEMD-160, HMAC, HKDF and PBKDF2. Most
 * tests compare hex digests with published answers, while others compare two ways to the same
 * result, such as the one-shot hash against the stream. Input lengths are chosen around the points
 * where padding spills into another block. A death test comes first and runs hashing threads in a
 * child process while that process exits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "crypto/hash.h"
#include "hex.h"

namespace qs {
namespace {
using test::hex;
using test::unhex;

// A thread still hashing while the process exits must not find the
// library's locks already freed (the program's pools outlive main).
TEST(CryptoHashDeathTest, ThreadsStillHashingWhenTheProcessExitsDoNotCrashIt) {
  // In this style the child starts the test program afresh instead of going on from a bare fork,
  // so its threads and library state begin clean.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The race is lost only now and then: a few runs make it show.
  for (int run = 0; run < 6; ++run)
    EXPECT_EXIT(
      {
        keep_crypto_through_exit();
        // Long enough for OpenSSL's road, and never destroyed: the threads
        // read it while the process ends.
        static const uint8_t long_message[200] = {};
        for (int i = 0; i < 4; ++i)
          std::thread([] {
            // The loop never ends and the thread is detached, so std::exit runs its clean-up while
            // hashing is still going on. A crash would end the child by a signal and not with the
            // expected exit code 0.
            for (;;) (void)sha256(ByteView(long_message, sizeof long_message));
          }).detach();
        (void)sha256(ByteView(long_message, sizeof long_message));
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(CryptoHash, ShaDigests) {
  EXPECT_EQ(hex(sha256(bytes_of(""))), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256(bytes_of("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // sha256d is SHA-256 applied to the digest of the first pass.
  EXPECT_EQ(hex(sha256d(bytes_of("abc"))), hex(sha256(sha256(bytes_of("abc")))));
  // This message has 56 bytes. Padding needs at least 9 more, a marker byte and an 8-byte length,
  // which makes 65 and forces a second block.
  EXPECT_EQ(hex(sha256(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Short and long messages take different roads to one digest: the lengths
// around the padding edges and where the roads part agree with the stream.
TEST(CryptoHash, ShaDigestOfEveryLengthMatchesTheStream) {
  // With those 9 bytes, 55 just fills one block of 64 and 56 needs two; 119 just fills two blocks
  // and 120 needs three.
  for (size_t n : {0, 1, 31, 32, 55, 56, 63, 64, 65, 118, 119, 120, 121, 127, 128, 129, 1000}) {
    std::vector<uint8_t> msg(n);
    // The bytes depend on position and length, so a block mixed up or read from the wrong place
    // changes the digest.
    for (size_t i = 0; i < n; ++i) msg[i] = static_cast<uint8_t>(i * 7 + n);
    Sha256Stream stream;
    stream.update(msg);
    EXPECT_EQ(hex(sha256(msg)), hex(stream.finish())) << n << " bytes";
  }
}

// The test messages published with RIPEMD-160, and lengths around the
// padding edges (55, 56, 63, 64, 65, 119, 120 bytes).
TEST(CryptoHash, Ripemd160Vectors) {
  // The message is a std::string so that long runs of one letter can be built by count.
  struct Case {
    std::string msg;
    const char* digest;
  } cases[] = {
      {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
      {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
      {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
      {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
      {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "b0e20b6e3116640286ed3a87a5713079b21f5189"},
      {"1234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890",
       "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
      {std::string(55, 'a'), "0d8a8c9063a48576a7c97e9f95253a6e53ff6765"},
      {std::string(56, 'a'), "e72334b46c83cc70bef979e15453706c95b888be"},
      {std::string(63, 'a'), "e640041293fe663b9bf3f8c21ffecac03819e6b2"},
      {std::string(64, 'a'), "9dfb7d374ad924f3f88de96291c33e9abed53e32"},
      {std::string(65, 'a'), "99724bb11811e7166af38f671b6a082d8ab4960b"},
      {std::string(119, 'a'), "23e398ff2bac815aa1bbb57ca2a669c841872919"},
      {std::string(120, 'a'), "c476770a6dae31fcee8d25efe6559a05c8024595"},
      {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
  };
  // A failure prints the length rather than the message, which can be a million characters long.
  for (const auto& c : cases) EXPECT_EQ(hex(ripemd160(bytes_of(c.msg))), c.digest) << "length " << c.msg.size();
}

TEST(CryptoHash, Hash160OfTheGeneratorPoint) {
  // The compressed public key of the secret key 1.
  const auto g = unhex("0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798");
  // hash160 is RIPEMD-160 over the SHA-256 digest, which gives 20 bytes, or 40 hex digits.
  EXPECT_EQ(hex(hash160(g)), "751e76e8199196d454941c45d1b3a323f1433bd6");
}

// RFC 4231 test cases 1, 2, 6 and 7.
TEST(CryptoHash, HmacRfc4231) {
  const std::string big_data =
      "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
      "hashed before being used by the HMAC algorithm.";
  struct Case {
    // The 131-byte keys are longer than the block of both hashes, 64 bytes for SHA-256 and 128 for
    // SHA-512, so each HMAC has to hash the key first. The short keys are padded with zeros
    // instead.
    std::vector<uint8_t> key;
    std::string data;
    const char* sha256;
    const char* sha512;
  } cases[] = {
      {std::vector<uint8_t>(20, 0x0b), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
      {std::vector<uint8_t>(131, 0xaa), big_data,
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2",
       "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"
       "b6022cac3c4982b10d5eeb55c3e4de15134676fb6de0446065c97440fa8c6a58"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(hmac_sha256(c.key, bytes_of(c.data))), c.sha256);
    EXPECT_EQ(hex(hmac_sha512(c.key, bytes_of(c.data))), c.sha512);
  }
  // An empty key is a key of zero bytes, padded like any other.
  EXPECT_EQ(hex(hmac_sha256({}, bytes_of("x"))), hex(hmac_sha256(std::vector<uint8_t>(32, 0), bytes_of("x"))));
}

// RFC 5869 test cases 1 and 3 (the latter without salt and info).
TEST(CryptoHash, HkdfRfc5869) {
  const std::vector<uint8_t> ikm(22, 0x0b);
  const auto salt = unhex("000102030405060708090a0b0c");
  const auto info = unhex("f0f1f2f3f4f5f6f7f8f9");
  auto prk = hkdf_sha256_extract(salt, ikm);
  EXPECT_EQ(hex(prk), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
  // 42 bytes take two HMAC blocks of 32, with the second cut to 10.
  auto okm = hkdf_sha256_expand(prk, info, 42);
  ASSERT_TRUE(okm);
  EXPECT_EQ(hex(*okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // The one-call form takes the key material first and the salt second, the other way round from
  // extract. It returns 32 bytes. The requested length does not enter the HKDF computation, so
  // these equal the first 32 of the longer output.
  EXPECT_EQ(hex(hkdf_sha256(ikm, salt, info)), hex(ByteView(okm->data(), 32)));

  // A missing salt counts as 32 zero bytes, which HMAC's own padding makes the same as an empty
  // key.
  auto prk3 = hkdf_sha256_extract({}, ikm);
  EXPECT_EQ(hex(prk3), "19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04");
  auto okm3 = hkdf_sha256_expand(prk3, {}, 42);
  ASSERT_TRUE(okm3);
  EXPECT_EQ(hex(*okm3), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_EQ(hex(hkdf_sha256(ikm, {}, {})), hex(ByteView(okm3->data(), 32)));

  // HKDF numbers its blocks with a single byte starting at 1, so 255 blocks of 32 bytes, 8160 in
  // all, are the most it can give. One byte more is refused, and so is a length of zero.
  EXPECT_FALSE(hkdf_sha256_expand(prk, info, 255 * 32 + 1));
  EXPECT_TRUE(hkdf_sha256_expand(prk, info, 255 * 32));
  EXPECT_FALSE(hkdf_sha256_expand(prk, info, 0));
}

TEST(CryptoHash, Pbkdf2RefusesZeroRoundsOrLength) {
  // Here a refusal is an empty vector and not an empty optional, so a caller has to look at the
  // size.
  EXPECT_TRUE(pbkdf2_hmac_sha512(bytes_of("p"), bytes_of("s"), 0, 64).empty());
  EXPECT_TRUE(pbkdf2_hmac_sha512(bytes_of("p"), bytes_of("s"), 1, 0).empty());
  // 100 bytes are one full SHA-512 output of 64 and 36 bytes of a second, so the length need not
  // be a multiple of the block.
  EXPECT_EQ(pbkdf2_hmac_sha512(bytes_of("p"), bytes_of("s"), 1, 100).size(), 100u);
}

}  // namespace
}  // namespace qs
