// Signed listings: the digest's layout, the key's public side, and a
// signature checked against the simulated node's own ECDSA (RFC 6979,
// low S) over the same digest.
#include "crypto/dorod_message.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/text.h"
#include "crypto/hash.h"

namespace qs {
namespace {

// Both steps are dereferenced without a check, so the argument must be exactly 64 hex digits. Zero
// and the curve order still pass here; refusing them is left to map_signing_pubkey.
Secret<32> secret_of(std::string_view hex) { return *Secret<32>::from(*hex_decode(hex)); }

// The simulated node's signature over the same digest, its recovery byte
// left off, in Base64.
std::string python_signature(std::string_view secret_hex, const std::string& message) {
  // Replacing the default arguments of message_hash makes the node's signer hash with the Dorod
  // prefix. The slice [1:] drops the recovery byte. The message stands between single quotes in a
  // shell command, so it must not contain one.
  const std::string cmd = "/usr/bin/python3 -c \"import sys, base64; sys.path.insert(0, '" + std::string(QS_SOURCE_DIR) +
                          "/tests/support'); from simnode import crypto as c; "
                          "c.message_hash.__defaults__ = ('Dorod Signed Message:\\n',); "
                          "print(base64.b64encode(base64.b64decode(c.sign_message(int('" + std::string(secret_hex) +
                          "', 16), sys.argv[1]))[1:]).decode())\" '" + message + "'";
  std::string out;
  // If the command cannot start, the result stays empty and the caller's comparison fails.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(DorodMessage, DigestLayoutAndLengthPrefix) {
  // 0x16 is 22, the length of the prefix text with its newline. It is a string of its own because
  // the D that follows is a hex digit and would join the escape.
  const std::string prefix = std::string(1, '\x16') + "Dorod Signed Message:\n";
  // The empty message still contributes its length, one zero byte, which a plain "\0" literal
  // would lose.
  EXPECT_EQ(dorod_message_digest(""), sha256d(bytes_of(prefix + std::string(1, '\0'))));
  // 253 is the first length that no longer fits in one byte: the marker FD is followed by two
  // little-endian bytes, FD 00.
  const std::string m253(253, 'x');
  EXPECT_EQ(dorod_message_digest(m253), sha256d(bytes_of(prefix + "\xFD\xFD" + std::string(1, '\0') + m253)));
}

TEST(DorodMessage, KeysAndSignatures) {
  const std::string hex = "0101010101010101010101010101010101010101010101010101010101010101";
  auto key = map_signing_pubkey(secret_of(hex));
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_TRUE(key->pubkey_hex.starts_with("02") || key->pubkey_hex.starts_with("03"));
  EXPECT_EQ(key->pubkey_hex.size(), 66u);
  EXPECT_TRUE(key->address.starts_with("R"));
  const std::string message = "store 42 at 37.5665,126.9780";
  const std::string sig = sign_dorod_message(*key, message);
  // 64 signature bytes are 21 groups of three and one byte left over; Base64 makes 22 groups of
  // four characters, 88 in all, ending in "==".
  EXPECT_EQ(sig.size(), 88u);
  EXPECT_TRUE(sig.ends_with("=="));
  // Signing is deterministic, and without that the comparison with the node's signature could not
  // hold.
  EXPECT_EQ(sign_dorod_message(*key, message), sig);
  EXPECT_EQ(sig, python_signature(hex, message));

  const std::string bad = "지도 서명 열쇠가 올바르지 않습니다: malformed or out-of-range secret key";
  // Zero and the curve order, the values just outside the valid range from 1 to the order minus 1.
  for (std::string_view secret : {std::string_view("00000000000000000000000000000000" "00000000000000000000000000000000"),
                                  std::string_view("fffffffffffffffffffffffffffffffe" "baaedce6af48a03bbfd25e8cd0364141")}) {
    auto refused = map_signing_pubkey(secret_of(secret));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), bad);
  }
}

}  // namespace
}  // namespace qs
