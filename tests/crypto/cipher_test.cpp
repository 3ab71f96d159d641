/*
 * Checks the ciphers, the X25519 key agreement and the Argon2id key derivation against known
 * answers. The two authenticated ciphers share a path: seal a known text, compare ciphertext and
 * tag as hex, open it again, then hand the sealed bytes to a common helper that alters them and
 * expects refusal. Opening gives an optional result, so a refusal stays distinct from an empty
 * plaintext. The plain ChaCha20 stream has no tag and is checked through its block counter
 * instead.
 */
#include <gtest/gtest.h>

#include "crypto/cipher.h"
#include "hex.h"

namespace qs {
namespace {
using test::hex;
using test::unhex;
using test::unhex_n;

// 114 bytes long, so with 64-byte ChaCha20 blocks it fills one block and 50 bytes of a second.
const std::string kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
    "be it.";

// The key bytes count up from 0x80 to 0x9f.
std::array<uint8_t, 32> key_80_to_9f() {
  std::array<uint8_t, 32> k;
  for (int i = 0; i < 32; ++i) k[i] = uint8_t(0x80 + i);
  return k;
}

std::string str(const SecureBytes& b) { return std::string(b.begin(), b.end()); }

// Every sealed text must refuse a changed byte, other associated data, and a
// cut-off tag.
template <class Open>
void expect_tamper_refused(const Bytes& sealed, ByteView ad, Open open) {
  // Touches the first byte, the middle and the last byte, which belongs to the tag because the tag
  // stands at the end. For the 76 sealed bytes of the GCM case these are bytes 0, 38 and 75. The
  // sealed text must not be empty, or size() - 1 would wrap around.
  for (size_t i : {size_t(0), sealed.size() / 2, sealed.size() - 1}) {
    Bytes bad = sealed;
    bad[i] ^= 0x01;
    EXPECT_FALSE(open(bad, ad)) << "byte " << i;
  }
  Bytes other_ad(ad.begin(), ad.end());
  // Both ciphers pad associated data with zeros to a 16-byte edge before they authenticate it. One
  // more zero byte therefore leaves the padded data the same here, and the difference shows up in
  // the authenticated length.
  other_ad.push_back(0);
  EXPECT_FALSE(open(sealed, other_ad));
  EXPECT_FALSE(open(Bytes(sealed.begin(), sealed.end() - 1), ad));
  // A tag takes 16 bytes, so 15 bytes cannot hold one and must be refused whatever their content.
  EXPECT_FALSE(open(Bytes(15, 0), ad));
}

// The McGrew-Viega GCM specification, test cases 13, 14 and 16 (AES-256).
TEST(CryptoCipher, Aes256GcmVectors) {
  const std::array<uint8_t, 32> zero_key{};
  const std::array<uint8_t, 12> zero_iv{};
  // With nothing to encrypt, the output is the 16-byte tag alone.
  EXPECT_EQ(hex(aes256gcm_encrypt(zero_key, zero_iv, {}, {})), "530f8afbc74536b9a963b4f1c4cb738b");
  EXPECT_EQ(hex(aes256gcm_encrypt(zero_key, zero_iv, std::vector<uint8_t>(16, 0), {})),
            "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");

  const auto key = unhex_n<32>("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  const auto iv = unhex_n<12>("cafebabefacedbaddecaf888");
  // 60 bytes, three full AES blocks and one of 12 bytes, so the partial last block is covered too.
  // The sealed text is as long as the plaintext plus 16 bytes of tag.
  const auto plain = unhex(
      "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
      "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
  const auto ad = unhex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
  const Bytes sealed = aes256gcm_encrypt(key, iv, plain, ad);
  EXPECT_EQ(hex(sealed),
            "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa"
            "8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662"
            "76fc6ece0f4e1768cddf8853bb2d551b");
  auto opened = aes256gcm_decrypt(key, iv, sealed, ad);
  ASSERT_TRUE(opened);
  EXPECT_EQ(hex(*opened), hex(plain));
  expect_tamper_refused(sealed, ad, [&](const Bytes& s, ByteView a) { return aes256gcm_decrypt(key, iv, s, a); });
  // The tag of the first case opens to a result that is present but empty; that is success, not
  // refusal.
  auto empty = aes256gcm_decrypt(zero_key, zero_iv, unhex("530f8afbc74536b9a963b4f1c4cb738b"), {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

// RFC 8439 section 2.4.2 (block counter 1).
TEST(CryptoCipher, ChaCha20StreamRfc8439) {
  std::array<uint8_t, 32> key;
  for (int i = 0; i < 32; ++i) key[i] = uint8_t(i);
  const auto nonce = unhex_n<12>("000000000000004a00000000");
  const Bytes ct = chacha20_xor(key, nonce, bytes_of(kSunscreen), 1);
  EXPECT_EQ(hex(ct),
            "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
            "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
            "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
            "5af90bbf74a35be6b40b8eedf2785e42874d");
  // The cipher XORs a keystream into the data, so the same call with the same key, nonce and
  // counter undoes it.
  const Bytes back = chacha20_xor(key, nonce, ct, 1);
  EXPECT_EQ(std::string(back.begin(), back.end()), kSunscreen);
  // Counter 0 is the block before: its second block is block 1 above.
  const Bytes from_zero = chacha20_xor(key, nonce, Bytes(64 + kSunscreen.size(), 0), 0);
  // Encrypting zeros yields the bare keystream. Skipping the first 64 bytes of the stream from
  // counter 0 must land on the start of the stream from counter 1.
  const Bytes from_one = chacha20_xor(key, nonce, Bytes(kSunscreen.size(), 0), 1);
  EXPECT_EQ(hex(ByteView(from_zero).subspan(64)), hex(from_one));
  EXPECT_TRUE(chacha20_xor(key, nonce, {}).empty());
}

// draft-irtf-cfrg-xchacha, appendix A.3.1.
TEST(CryptoCipher, XChaCha20Poly1305Draft) {
  const auto key = key_80_to_9f();
  const auto nonce = unhex_n<24>("404142434445464748494a4b4c4d4e4f5051525354555657");
  const auto ad = unhex("50515253c0c1c2c3c4c5c6c7");
  // The 114 bytes of text become 130: the ciphertext and then the tag, which is the last line of
  // the expected hex.
  const Bytes sealed = xchacha20poly1305_encrypt(key, nonce, bytes_of(kSunscreen), ad);
  EXPECT_EQ(hex(sealed),
            "bd6d179d3e83d43b9576579493c0e939572a1700252bfaccbed2902c21396cbb"
            "731c7f1b0b4aa6440bf3a82f4eda7e39ae64c6708c54c216cb96b72e1213b452"
            "2f8c9ba40db5d945b11b69b982c1bb9e3f3fac2bc369488f76b2383565d3fff9"
            "21f9664c97637da9768812f615c68b13b52e"
            "c0875924c1c7987947deafd8780acf49");
  auto opened = xchacha20poly1305_decrypt(key, nonce, sealed, ad);
  ASSERT_TRUE(opened);
  EXPECT_EQ(str(*opened), kSunscreen);
  expect_tamper_refused(sealed, ad,
                        [&](const Bytes& s, ByteView a) { return xchacha20poly1305_decrypt(key, nonce, s, a); });
  // Empty plaintext and empty associated data still carry a tag.
  const Bytes tag_only = xchacha20poly1305_encrypt(key, nonce, {}, {});
  EXPECT_EQ(tag_only.size(), kAeadTagSize);
  auto none = xchacha20poly1305_decrypt(key, nonce, tag_only, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

// RFC 7748 section 6.1.
TEST(CryptoCipher, X25519Rfc7748) {
  const auto alice = unhex_n<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob = unhex_n<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const auto alice_pub = x25519_public(alice);
  const auto bob_pub = x25519_public(bob);
  EXPECT_EQ(hex(alice_pub), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(hex(bob_pub), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  // Each side combines its own secret with the other's public key, and both must arrive at one
  // value.
  auto ab = x25519_shared(alice, bob_pub);
  auto ba = x25519_shared(bob, alice_pub);
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(hex(*ab), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(hex(*ba), hex(*ab));
  // Low-order points give the all-zero secret, which is refused.
  EXPECT_FALSE(x25519_shared(alice, std::array<uint8_t, 32>{}));
  auto one = std::array<uint8_t, 32>{};
  // X25519 reads numbers in little-endian order, so setting the first byte makes the coordinate 1.
  one[0] = 1;
  EXPECT_FALSE(x25519_shared(alice, one));
}

TEST(CryptoCipher, X25519PublicKeyOfTheZeroSecretIsClamped) {
  // Clamping turns the zero scalar into 2^254, so the key is not zero.
  std::array<uint8_t, 32> clamped{};
  // Clamping clears the low three bits of the first byte and the top bit of the last, then sets
  // bit 254, which is 0x40 in the last byte. This value is already clamped and passes through
  // unchanged.
  clamped[31] = 0x40;
  EXPECT_EQ(hex(x25519_public(std::array<uint8_t, 32>{})), hex(x25519_public(clamped)));
}

// Known answers of the reference argon2 tool (argon2id v1.3, one lane).
TEST(CryptoCipher, Argon2idVectors) {
  // The span points into a string literal, which lives as long as the program, and its 16 bytes
  // leave out the closing zero.
  const auto salt = std::span<const uint8_t, 16>(reinterpret_cast<const uint8_t*>("ABCDEFGHIJKLMNOP"), 16);
  // The pair holds the number of passes and the memory in bytes: 5 passes over 1 MiB here, 2
  // passes over 8 MiB below.
  auto a = argon2id(bytes_of("123"), salt, {5, 1024 * 1024}, 32);
  ASSERT_TRUE(a);
  EXPECT_EQ(hex(*a), "3c5d010180ba0cf5b6b858cba23b318e42d33088983c404598599c3b029ecac6");
  auto b = argon2id(bytes_of("123"), salt, {2, 8 * 1024 * 1024}, 32);
  ASSERT_TRUE(b);
  EXPECT_EQ(hex(*b), "3ee950488d26ce691657b1d753f562139857b61a58f234d6cb0ce84c4cc27328");
  // Refused in turn: zero passes, 1 KiB of memory where Argon2 needs at least 8 KiB for a lane, an
  // 8-byte output, and parameters left at their defaults, so a caller has to choose them.
  EXPECT_FALSE(argon2id(bytes_of("123"), salt, {0, 1024 * 1024}, 32));
  EXPECT_FALSE(argon2id(bytes_of("123"), salt, {2, 1024}, 32));
  EXPECT_FALSE(argon2id(bytes_of("123"), salt, {2, 1024 * 1024}, 8));
  EXPECT_FALSE(argon2id(bytes_of("123"), salt, {}, 32));
}

}  // namespace
}  // namespace qs
