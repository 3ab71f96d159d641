/*
 * Runs BIP32 key derivation against the standard's test vectors and against its own rules. A seed
 * gives a master key, a text path is parsed into child indices, and each index leads one level
 * down; the results are compared in their serialized xprv and xpub form. The later tests cover
 * public derivation, the path grammar, the seed sizes and the whole way from recovery words to an
 * address.
 */
#include <gtest/gtest.h>

#include "crypto/base58.h"
#include "crypto/bip32.h"
#include "crypto/bip39.h"
#include "crypto/hash.h"
#include "hex.h"

namespace qs {
namespace {
using test::hex;
using test::unhex;

// One row of a vector: a path from the master key and the two serialized keys expected there.
struct Step {
  const char* path;
  const char* xpub;
  const char* xprv;
};

// Derives each path afresh from the master, so a wrong level does not spoil the rows after it. A
// failed ASSERT leaves only this helper; the calling test goes on.
void check_vector(const char* seed_hex, std::initializer_list<Step> steps) {
  auto master = bip32_master(unhex(seed_hex));
  ASSERT_TRUE(master);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.path);
    auto key = bip32_derive(*master, s.path);
    ASSERT_TRUE(key);
    EXPECT_EQ(bip32_serialize(*key), s.xprv);
    // The public key is made from the derived private one, so this also checks that neutering
    // keeps depth, chain code, parent fingerprint and index.
    EXPECT_EQ(bip32_serialize(bip32_neuter(*key)), s.xpub);
  }
}

// BIP32 test vector 1.
TEST(CryptoBip32, Vector1) {
  check_vector(
      "000102030405060708090a0b0c0d0e0f",
      {{"m", "xpub661MyMwAqRbcFtXgS5sYJABqqG9YLmC4Q1Rdap9gSE8NqtwybGhePY2gZ29ESFjqJoCu1Rupje8YtGqsefD265TMg7usUDFdp6W1EGMcet8",
        "xprv9s21ZrQH143K3QTDL4LXw2F7HEK3wJUD2nW2nRk4stbPy6cq3jPPqjiChkVvvNKmPGJxWUtg6LnF5kejMRNNU3TGtRBeJgk33yuGBxrMPHi"},
       {"m/0'",
        "xpub68Gmy5EdvgibQVfPdqkBBCHxA5htiqg55crXYuXoQRKfDBFA1WEjWgP6LHhwBZeNK1VTsfTFUHCdrfp1bgwQ9xv5ski8PX9rL2dZXvgGDnw",
        "xprv9uHRZZhk6KAJC1avXpDAp4MDc3sQKNxDiPvvkX8Br5ngLNv1TxvUxt4cV1rGL5hj6KCesnDYUhd7oWgT11eZG7XnxHrnYeSvkzY7d2bhkJ7"},
       {"m/0'/1",
        "xpub6ASuArnXKPbfEwhqN6e3mwBcDTgzisQN1wXN9BJcM47sSikHjJf3UFHKkNAWbWMiGj7Wf5uMash7SyYq527Hqck2AxYysAA7xmALppuCkwQ",
        "xprv9wTYmMFdV23N2TdNG573QoEsfRrWKQgWeibmLntzniatZvR9BmLnvSxqu53Kw1UmYPxLgboyZQaXwTCg8MSY3H2EU4pWcQDnRnrVA1xe8fs"},
       {"m/0'/1/2'",
        "xpub6D4BDPcP2GT577Vvch3R8wDkScZWzQzMMUm3PWbmWvVJrZwQY4VUNgqFJPMM3No2dFDFGTsxxpG5uJh7n7epu4trkrX7x7DogT5Uv6fcLW5",
        "xprv9z4pot5VBttmtdRTWfWQmoH1taj2axGVzFqSb8C9xaxKymcFzXBDptWmT7FwuEzG3ryjH4ktypQSAewRiNMjANTtpgP4mLTj34bhnZX7UiM"},
       {"m/0'/1/2'/2",
        "xpub6FHa3pjLCk84BayeJxFW2SP4XRrFd1JYnxeLeU8EqN3vDfZmbqBqaGJAyiLjTAwm6ZLRQUMv1ZACTj37sR62cfN7fe5JnJ7dh8zL4fiyLHV",
        "xprvA2JDeKCSNNZky6uBCviVfJSKyQ1mDYahRjijr5idH2WwLsEd4Hsb2Tyh8RfQMuPh7f7RtyzTtdrbdqqsunu5Mm3wDvUAKRHSC34sJ7in334"},
       {"m/0'/1/2'/2/1000000000",
        "xpub6H1LXWLaKsWFhvm6RVpEL9P4KfRZSW7abD2ttkWP3SSQvnyA8FSVqNTEcYFgJS2UaFcxupHiYkro49S8yGasTvXEYBVPamhGW6cFJodrTHy",
        "xprvA41z7zogVVwxVSgdKUHDy1SKmdb533PjDz7J6N6mV6uS3ze1ai8FHa8kmHScGpWmj4WggLyQjgPie1rFSruoUihUZREPSL39UNdE3BBDu76"}});
}

// BIP32 test vector 2 (hardened indices near 2^31, written with "h").
TEST(CryptoBip32, Vector2) {
  // 2147483647h is the highest hardened index, which becomes 0xffffffff, so index arithmetic that
  // overflows or is signed would show here.
  check_vector(
      "fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a"
      "5754514e4b484542",
      {{"m", "xpub661MyMwAqRbcFW31YEwpkMuc5THy2PSt5bDMsktWQcFF8syAmRUapSCGu8ED9W6oDMSgv6Zz8idoc4a6mr8BDzTJY47LJhkJ8UB7WEGuduB",
        "xprv9s21ZrQH143K31xYSDQpPDxsXRTUcvj2iNHm5NUtrGiGG5e2DtALGdso3pGz6ssrdK4PFmM8NSpSBHNqPqm55Qn3LqFtT2emdEXVYsCzC2U"},
       {"m/0",
        "xpub69H7F5d8KSRgmmdJg2KhpAK8SR3DjMwAdkxj3ZuxV27CprR9LgpeyGmXUbC6wb7ERfvrnKZjXoUmmDznezpbZb7ap6r1D3tgFxHmwMkQTPH",
        "xprv9vHkqa6EV4sPZHYqZznhT2NPtPCjKuDKGY38FBWLvgaDx45zo9WQRUT3dKYnjwih2yJD9mkrocEZXo1ex8G81dwSM1fwqWpWkeS3v86pgKt"},
       {"m/0/2147483647h",
        "xpub6ASAVgeehLbnwdqV6UKMHVzgqAG8Gr6riv3Fxxpj8ksbH9ebxaEyBLZ85ySDhKiLDBrQSARLq1uNRts8RuJiHjaDMBU4Zn9h8LZNnBC5y4a",
        "xprv9wSp6B7kry3Vj9m1zSnLvN3xH8RdsPP1Mh7fAaR7aRLcQMKTR2vidYEeEg2mUCTAwCd6vnxVrcjfy2kRgVsFawNzmjuHc2YmYRmagcEPdU9"},
       {"m/0/2147483647h/1",
        "xpub6DF8uhdarytz3FWdA8TvFSvvAh8dP3283MY7p2V4SeE2wyWmG5mg5EwVvmdMVCQcoNJxGoWaU9DCWh89LojfZ537wTfunKau47EL2dhHKon",
        "xprv9zFnWC6h2cLgpmSA46vutJzBcfJ8yaJGg8cX1e5StJh45BBciYTRXSd25UEPVuesF9yog62tGAQtHjXajPPdbRCHuWS6T8XA2ECKADdw4Ef"},
       {"m/0/2147483647h/1/2147483646h",
        "xpub6ERApfZwUNrhLCkDtcHTcxd75RbzS1ed54G1LkBUHQVHQKqhMkhgbmJbZRkrgZw4koxb5JaHWkY4ALHY2grBGRjaDMzQLcgJvLJuZZvRcEL",
        "xprvA1RpRA33e1JQ7ifknakTFpgNXPmW2YvmhqLQYMmrj4xJXXWYpDPS3xz7iAxn8L39njGVyuoseXzU6rcxFLJ8HFsTjSyQbLYnMpCqE2VbFWc"},
       {"m/0/2147483647h/1/2147483646h/2",
        "xpub6FnCn6nSzZAw5Tw7cgR9bi15UV96gLZhjDstkXXxvCLsUXBGXPdSnLFbdpq8p9HmGsApME5hQTZ3emM2rnY5agb9rXpVGyy3bdW6EEgAtqt",
        "xprvA2nrNbFZABcdryreWet9Ea4LvTJcGsqrMzxHx98MMrotbir7yrKCEXw7nadnHM8Dq38EGfSh6dqA9QWTyefMLEcBYJUuekgW4BYPJcr9E7j"}});
}

// BIP32 test vector 3: a master key with a leading zero byte.
TEST(CryptoBip32, Vector3LeadingZero) {
  // The hardened child hashes the private key as a full 32 bytes. If the leading zero were
  // dropped, m/0' would come out different.
  check_vector(
      "4b381541583be4423346c643850da4b320e46a87ae3d2a4e6da11eba819cd4acba45d239319ac14f863b8d5ab5a0d0c64d2e8a1e7d1457"
      "df2e5a3c51c73235be",
      {{"m", "xpub661MyMwAqRbcEZVB4dScxMAdx6d4nFc9nvyvH3v4gJL378CSRZiYmhRoP7mBy6gSPSCYk6SzXPTf3ND1cZAceL7SfJ1Z3GC8vBgp2epUt13",
        "xprv9s21ZrQH143K25QhxbucbDDuQ4naNntJRi4KUfWT7xo4EKsHt2QJDu7KXp1A3u7Bi1j8ph3EGsZ9Xvz9dGuVrtHHs7pXeTzjuxBrCmmhgC6"},
       {"m/0'",
        "xpub68NZiKmJWnxxS6aaHmn81bvJeTESw724CRDs6HbuccFQN9Ku14VQrADWgqbhhTHBaohPX4CjNLf9fq9MYo6oDaPPLPxSb7gwQN3ih19Zm4Y",
        "xprv9uPDJpEQgRQfDcW7BkF7eTya6RPxXeJCqCJGHuCJ4GiRVLzkTXBAJMu2qaMWPrS7AANYqdq6vcBcBUdJCVVFceUvJFjaPdGZ2y9WACViL4L"}});
}

// Child 7 is reached in two ways, from the public parent and from the private parent neutered
// afterwards, and both must serialize to the same text.
TEST(CryptoBip32, PublicDerivationMatchesPrivate) {
  auto master = bip32_master(unhex("000102030405060708090a0b0c0d0e0f"));
  ASSERT_TRUE(master);
  // The account lies below a hardened step, which only the private key can take; from there on
  // plain indices work on the public side as well.
  auto account = bip32_derive(*master, "m/0'/1");
  ASSERT_TRUE(account);
  const ExtendedPublicKey account_pub = bip32_neuter(*account);
  auto child_pub = bip32_child(account_pub, 7);
  auto child_prv = bip32_child(*account, 7);
  ASSERT_TRUE(child_pub && child_prv);
  EXPECT_EQ(bip32_serialize(*child_pub), bip32_serialize(bip32_neuter(*child_prv)));
  // A child carries the fingerprint of its parent's public key, not of its own.
  EXPECT_EQ(hex(child_pub->parent_fingerprint), hex(bip32_fingerprint(account_pub.key)));
  // Hardened children need the private key.
  EXPECT_FALSE(bip32_child(account_pub, kBip32Hardened));
  EXPECT_FALSE(bip32_child(account_pub, kBip32Hardened + 5));
}

TEST(CryptoBip32, PathParsing) {
  using V = std::vector<uint32_t>;
  // The hardened mark is the top bit, 2^31, so 44' is stored as 44 + 2^31.
  const uint32_t h = kBip32Hardened;
  // The bare master path is valid and gives an empty list, which differs from the empty result of
  // a refused path.
  EXPECT_EQ(bip32_parse_path("m"), V{});
  EXPECT_EQ(bip32_parse_path("m/44'/175'/0'/0/0"), (V{44 + h, 175 + h, h, 0, 0}));
  EXPECT_EQ(bip32_parse_path("m/44h/175h/7h/2h/0h"), (V{44 + h, 175 + h, 7 + h, 2 + h, h}));
  // The largest number a path may write, with and without the mark: 0x7fffffff + 0x80000000 =
  // 0xffffffff.
  EXPECT_EQ(bip32_parse_path("m/2147483647'"), (V{0xffffffffu}));
  EXPECT_EQ(bip32_parse_path("m/2147483647"), (V{0x7fffffffu}));
  // 2147483648 is refused because its top bit would make it the same index as 0'. Signs, spaces,
  // empty parts, doubled marks and a capital H are refused too, so a mistyped path cannot lead to
  // another key.
  for (const char* bad : {"", "M", "m/", "m//0", "44'/0", "/0", "m/0/", "m/2147483648", "m/99999999999999999999",
                          "m/-1", "m/+1", "m/1''", "m/1H", "m/0x1", " m/0", "m/0 ", "m/ 0", "m/1'h", "n/0"})
    EXPECT_FALSE(bip32_parse_path(bad)) << bad;
  auto master = bip32_master(unhex("000102030405060708090a0b0c0d0e0f"));
  ASSERT_TRUE(master);
  // A path that does not parse makes the derivation fail instead of giving back the master key.
  EXPECT_FALSE(bip32_derive(*master, "m/x"));
}

// Seeds from 16 to 64 bytes are accepted, both ends included; 15 and 65 lie just outside.
TEST(CryptoBip32, SeedSizes) {
  EXPECT_FALSE(bip32_master(std::vector<uint8_t>(15, 1)));
  EXPECT_FALSE(bip32_master(std::vector<uint8_t>(65, 1)));
  EXPECT_TRUE(bip32_master(std::vector<uint8_t>(16, 1)));
  EXPECT_TRUE(bip32_master(std::vector<uint8_t>(64, 1)));
}

// Recovery words to an address: BIP39 seed, BIP44 path, HASH160 and
// Base58Check, against the widely published first address of the
// "abandon ... about" words.
TEST(CryptoBip32, WordsToFirstBitcoinAddress) {
  // The second argument is the passphrase; with another one the same words would give a different
  // seed and address.
  const Secret<64> seed = bip39_seed(
      "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about", "");
  auto master = bip32_master(seed);
  ASSERT_TRUE(master);
  auto key = bip32_derive(*master, "m/44'/0'/0'/0/0");
  ASSERT_TRUE(key);
  const Hash160 h = hash160(*ec_pubkey(key->key));
  // The version byte 0x00 goes in front of the 20-byte hash. These 21 bytes are what the checksum
  // covers, and the zero byte becomes the address's leading "1".
  std::vector<uint8_t> payload{0x00};
  payload.insert(payload.end(), h.begin(), h.end());
  EXPECT_EQ(base58check_encode(payload), "1LqBGSKuX5yYUonjxT5qGfpUsXKYYWeabA");
}

}  // namespace
}  // namespace qs
