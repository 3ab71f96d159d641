// Signed messages: the digest's layout, the key's public side, a signature
// checked against the simulated node's own ECDSA (RFC 6979, low S) over the
// same digest, and the chain's own signmessage vector.
#include "crypto/signed_message.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/text.h"
#include "crypto/hash.h"
#include "support/ecdsa_check.h"

namespace qs {
namespace {

Secret<32> secret_of(std::string_view hex) { return *Secret<32>::from(*hex_decode(hex)); }

// The simulated node's signature over the same digest, its recovery byte
// left off, in Base64.
std::string python_signature(std::string_view secret_hex, const std::string& message) {
  const std::string cmd = "/usr/bin/python3 -c \"import sys, base64; sys.path.insert(0, '" +
                          std::string(QS_SOURCE_DIR) +
                          "/tests/support'); from simnode import crypto as c; "
                          "print(base64.b64encode(base64.b64decode(c.sign_message(int('" +
                          std::string(secret_hex) + "', 16), sys.argv[1]))[1:]).decode())\" '" + message + "'";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(SignedMessage, DigestLayoutAndLengthPrefix) {
  const std::string prefix = std::string(1, '\x16') + "Raven Signed Message:\n";
  EXPECT_EQ(signed_message_digest(""), sha256d(bytes_of(prefix + std::string(1, '\0'))));
  const std::string m253(253, 'x');
  EXPECT_EQ(signed_message_digest(m253), sha256d(bytes_of(prefix + "\xFD\xFD" + std::string(1, '\0') + m253)));
}

TEST(SignedMessage, KeysAndSignatures) {
  const std::string hex = "0101010101010101010101010101010101010101010101010101010101010101";
  auto key = map_signing_pubkey(secret_of(hex));
  ASSERT_TRUE(key.ok()) << key.message();
  EXPECT_TRUE(key->pubkey_hex.starts_with("02") || key->pubkey_hex.starts_with("03"));
  EXPECT_EQ(key->pubkey_hex.size(), 66u);
  EXPECT_TRUE(key->address.starts_with("R"));
  const std::string message = "store 42 at 37.5665,126.9780";
  const std::string sig = sign_message_compact(*key, message);
  EXPECT_EQ(sig.size(), 88u);
  EXPECT_TRUE(sig.ends_with("=="));
  EXPECT_EQ(sign_message_compact(*key, message), sig);
  EXPECT_EQ(sig, python_signature(hex, message));

  const std::string bad = "지도 서명 열쇠가 올바르지 않습니다: malformed or out-of-range secret key";
  for (std::string_view secret : {std::string_view("00000000000000000000000000000000"
                                                   "00000000000000000000000000000000"),
                                  std::string_view("fffffffffffffffffffffffffffffffe"
                                                   "baaedce6af48a03bbfd25e8cd0364141")}) {
    auto refused = map_signing_pubkey(secret_of(secret));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), bad);
  }
}

// Ravencoin's own functional test: signmessagewithprivkey of this key over
// this message answers this signature (its first byte the recovery byte),
// and verifymessage takes it for the key's address.
TEST(SignedMessage, RavencoinSignmessageVector) {
  const std::string secret_hex = "d2b8a0116d641fe7d3036f8464628fb595b480414c13a301b3d4038c811c28b0";
  const std::string message = "This is just a test message";
  const std::string node_signature =
      "H5vCbG+WhOeOPJ3jf6oux/1oSjkuIGZigCw4NW+A0/fSDlgdO4fMq0SWSfx7gUMB9kuG+t/0BQxtXaTCr7v9fGM=";
  auto key = map_signing_pubkey(secret_of(secret_hex));
  ASSERT_TRUE(key.ok()) << key.message();
  auto full = base64_decode(node_signature);
  ASSERT_TRUE(full && full->size() == 65u);
  EXPECT_EQ(sign_message_compact(*key, message), base64_encode(std::string_view(*full).substr(1)));

  auto pub = hex_decode(key->pubkey_hex);
  ASSERT_TRUE(pub);
  EXPECT_TRUE(test::ecdsa_verify(ByteView(*pub), signed_message_digest(message),
                                 FixedView<64>(reinterpret_cast<const uint8_t*>(full->data()) + 1, 64)));
}

}  // namespace
}  // namespace qs
