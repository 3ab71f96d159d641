/*
 * Checks the secp256k1 functions: key ranges and encodings, ECDSA with and without recovery,
 * BIP-340 Schnorr signatures, the ECDH point and signing from several threads. Much of it rests on
 * secret key 1, whose public key is the generator, so expected values can be written down as
 * constants. Signatures are compared with published bytes where signing is deterministic and are
 * otherwise verified against the public key. Refusals come back as false or as an empty optional.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "crypto/ec.h"
#include "crypto/hash.h"
#include "hex.h"
#include "support/bip340_vectors.h"
#include "support/ecdsa_check.h"

namespace qs {
namespace {
using test::ecdsa_sign_recoverable;
using test::ecdsa_verify;
using test::hex;
using test::unhex;
using test::unhex_n;

// The generator in both encodings. The compressed form is 02 or 03 and x; the long form is 04, x
// and y. Here y ends in b8 and is even, hence 02.
const char* kG33 = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798";
const char* kG65 =
    "0479be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
    "483ada7726a3c4655da4fbfc0e1108a8fd17b448a68554199c47d08ffb10d4b8";
// The order n of the group; valid secret keys run from 1 to n - 1.
const char* kOrder = "fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141";

SecretKey key_of(const char* h) { return SecretKey(unhex_n<32>(h)); }
SecretKey one() { return key_of("0000000000000000000000000000000000000000000000000000000000000001"); }

TEST(CryptoEc, SecretKeyRange) {
  // Both ends of the range from each side: 0 is refused, 1 accepted, n refused and n - 1 accepted.
  EXPECT_FALSE(ec_seckey_valid(std::array<uint8_t, 32>{}));
  EXPECT_TRUE(ec_seckey_valid(one()));
  EXPECT_FALSE(ec_seckey_valid(unhex_n<32>(kOrder)));
  EXPECT_TRUE(ec_seckey_valid(unhex_n<32>("fffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364140")));
  EXPECT_FALSE(ec_pubkey(std::array<uint8_t, 32>{}));
}

TEST(CryptoEc, PublicKeyForms) {
  EXPECT_EQ(hex(*ec_pubkey(one())), kG33);
  EXPECT_EQ(hex(*ec_pubkey_compress(unhex(kG65))), kG33);
  // An x coordinate with no point on the curve (from the BIP-340 vectors).
  const auto off_curve = unhex("02EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34");
  // The prefix and the length of 33 bytes are right, so what fails here is the search for a
  // matching y.
  EXPECT_FALSE(ec_pubkey_valid(off_curve));
  EXPECT_FALSE(ec_pubkey_compress(off_curve));
  // Next come a good x behind the unknown prefix 05, a key one byte short, and no bytes at all.
  EXPECT_FALSE(ec_pubkey_valid(unhex("0579be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798")));
  EXPECT_FALSE(ec_pubkey_valid(std::vector<uint8_t>(32, 2)));
  EXPECT_FALSE(ec_pubkey_valid({}));
}

// The widely published RFC 6979 signature of "Satoshi Nakamoto" with key 1.
TEST(CryptoEc, EcdsaDeterministicSignature) {
  const Hash256 digest = sha256(bytes_of("Satoshi Nakamoto"));
  const std::string r = "934b1ea10a4b3c1757e2b0c017d0b6143ce3c9a7e6a4a49860d7a6ab210ee3d8";
  const std::string s = "2442ce9d2b916064108014783e923ec36b49743e2ffa1c4496f01a512aafd9e5";
  auto sig = ecdsa_sign(one(), digest);
  ASSERT_TRUE(sig);
  // The signature is 64 bytes, r and then s, with no DER wrapping.
  EXPECT_EQ(hex(*sig), r + s);

  EXPECT_TRUE(ecdsa_verify(unhex(kG33), digest, *sig));
  EXPECT_TRUE(ecdsa_verify(unhex(kG65), digest, *sig));

  Hash256 other = digest;
  other[0] ^= 1;
  EXPECT_FALSE(ecdsa_verify(unhex(kG33), other, *sig));
  // The same signature with high S (n - s) is refused.
  const auto high = unhex_n<64>(r + "dbbd3162d46e9f9bef7feb87c16dc13b4f6568a87f4e83f728e2443ba586675c");
  // For plain ECDSA, n - s satisfies the equation as well as s does. Accepting just the low one
  // leaves a single valid form for each signature.
  EXPECT_FALSE(ecdsa_verify(unhex(kG33), digest, high));
}

TEST(CryptoEc, RecoverableSignatureGivesTheKeyBack) {
  const Hash256 digest = sha256(bytes_of("Satoshi Nakamoto"));
  auto sig = ecdsa_sign_recoverable(one(), digest);
  ASSERT_TRUE(sig);
  // Both signers derive the same nonce from key and digest, so the recoverable form adds an id and
  // leaves r and s unchanged.
  EXPECT_EQ(hex(sig->rs), hex(*ecdsa_sign(one(), digest)));
  auto key = ecdsa_recover(digest, *sig);
  ASSERT_TRUE(key);
  EXPECT_EQ(hex(*key), kG65);

  auto bytes = sig->bytes();
  auto back = RecoverableSignature::from_bytes(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->recid, sig->recid);
  // The recovery id is the byte after the 64 bytes of r and s. It runs from 0 to 3, so 4 is the
  // first value to be refused.
  bytes[64] = 4;
  EXPECT_FALSE(RecoverableSignature::from_bytes(bytes));

  // Another recovery id or digest gives another key, or none.
  RecoverableSignature flipped = *sig;
  // The low bit of the id picks which of two points with the same x is meant, so flipping it leads
  // to another key. Recovery may also fail, which is why an empty result passes.
  flipped.recid ^= 1;
  auto wrong = ecdsa_recover(digest, flipped);
  EXPECT_TRUE(!wrong || hex(*wrong) != kG65);
  Hash256 other = digest;
  other[31] ^= 1;
  auto wrong2 = ecdsa_recover(other, *sig);
  EXPECT_TRUE(!wrong2 || hex(*wrong2) != kG65);
}

// The published BIP-340 test vectors: every sign row with its aux, every
// verify row.
TEST(CryptoEc, SchnorrBip340Vectors) {
  const char* kPub = "DFF1D77F2A671C5F36183726DB2341BE58FEAE1DA2DECED843240F7B502BA659";
  const auto rows = test::bip340_vectors();
  // Without the count, an empty or shortened table would let the loop pass unnoticed.
  ASSERT_EQ(rows.size(), 15u);
  for (const auto& c : rows) {
    SCOPED_TRACE(c.index + " " + c.comment);
    const auto pub = unhex_n<32>(c.pubkey);
    const auto msg = unhex_n<32>(c.message);
    const auto sig = unhex_n<64>(c.signature);
    // Rows without a secret are for verification alone. Rows with one must also reproduce the
    // public key and, with the given aux bytes, the exact signature.
    if (!c.secret.empty()) {
      const SecretKey sk = key_of(c.secret.c_str());
      auto own_pub = schnorr_pubkey(sk);
      ASSERT_TRUE(own_pub);
      EXPECT_EQ(hex(*own_pub), hex(pub));
      auto made = schnorr_sign(sk, msg, unhex_n<32>(c.aux));
      ASSERT_TRUE(made);
      EXPECT_EQ(hex(*made), hex(sig));
    }
    // Compares with the row's own verdict, since some vectors hold signatures that must be
    // rejected.
    EXPECT_EQ(schnorr_verify(pub, msg, sig), c.valid);
  }
  // The same x as the off-curve key above, here without its prefix byte.
  EXPECT_FALSE(xonly_pubkey_valid(unhex_n<32>("EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34")));
  EXPECT_TRUE(xonly_pubkey_valid(unhex_n<32>(kPub)));
}

TEST(CryptoEc, SchnorrWithFreshRandomness) {
  const SecretKey sk = key_of("B7E6AE032CB18F2A9253A767C1C372564FCBB924AEBBA8628AF8B310E495FB76");
  const Hash256 msg = sha256(bytes_of("event"));
  auto a = schnorr_sign(sk, msg);
  auto b = schnorr_sign(sk, msg);
  ASSERT_TRUE(a && b);
  // Without aux bytes the signer draws its own randomness, so two signatures of one message differ
  // while both verify.
  EXPECT_NE(hex(*a), hex(*b));
  const auto pub = *schnorr_pubkey(sk);
  EXPECT_TRUE(schnorr_verify(pub, msg, *a));
  EXPECT_TRUE(schnorr_verify(pub, msg, *b));
  EXPECT_FALSE(schnorr_sign(std::array<uint8_t, 32>{}, msg));
  EXPECT_FALSE(schnorr_pubkey(unhex_n<32>(kOrder)));
}

TEST(CryptoEc, EcdhPointIsSharedAndRaw) {
  // 1 * P is P itself: the point is not hashed.
  auto same = ecdh_point(one(), unhex(kG65));
  // The point went in as 65 bytes and comes out in the compressed form of 33.
  ASSERT_TRUE(same);
  EXPECT_EQ(hex(*same), kG33);

  const SecretKey a = key_of("C90CFBD009EEC362EC93D65B05908B77E1F4D5E2120A7ED61D6E0FDDEB3B7ABA");
  const SecretKey b = key_of("0B4A9A9AD230E7E9434985D25DB39137B4B6E5B2B31CCF7DDC91E6C10691A1A9");
  // a times bG equals b times aG, so both sides reach one point, and it is itself a valid encoded
  // public key.
  auto ab = ecdh_point(a, *ec_pubkey(b));
  auto ba = ecdh_point(b, *ec_pubkey(a));
  ASSERT_TRUE(ab && ba);
  EXPECT_EQ(hex(*ab), hex(*ba));
  EXPECT_TRUE(ec_pubkey_valid(*ab));

  // 3 * G against the public key of 3.
  const SecretKey three = key_of("0000000000000000000000000000000000000000000000000000000000000003");
  EXPECT_EQ(hex(*ecdh_point(three, unhex(kG33))), hex(*ec_pubkey(three)));

  // Refused: the zero secret, an x that is not on the curve, and an encoding of 32 bytes.
  EXPECT_FALSE(ecdh_point(std::array<uint8_t, 32>{}, unhex(kG33)));
  EXPECT_FALSE(ecdh_point(a, unhex("02EEFDEA4CDB677750A420FEE807EACF21EB9898AE79B9768766E4FAA04A2D4A34")));
  EXPECT_FALSE(ecdh_point(a, std::vector<uint8_t>(32, 2)));
}

TEST(CryptoEc, SharedContextServesManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        SecretKey sk = random_secret<32>();
        // A random value outside the key range is skipped and would lower the total, but with this
        // order the chance is about 1 in 2^128.
        if (!ec_seckey_valid(sk)) continue;
        // t * 1000 + i differs for each round of each thread, as i stays below 50.
        const Hash256 d = sha256(bytes_of(std::to_string(t * 1000 + i)));
        auto sig = ecdsa_sign(sk, d);
        if (sig && ecdsa_verify(*ec_pubkey(sk), d, *sig)) ++good;
      }
    });
  // The joins must come before the count is read and before the locals that the threads hold by
  // reference go away. Four threads with 50 rounds each make 200.
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 200);
}

}  // namespace
}  // namespace qs
