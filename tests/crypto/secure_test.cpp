/*
 * Reads storage back after a move or a wipe to see that it holds zeros, and checks the comparison
 * on equal, unequal and shorter input and the random bytes for repeats.
 */
#include <gtest/gtest.h>

#include <set>

#include "crypto/secure.h"
#include "hex.h"

namespace qs {
namespace {

TEST(CryptoSecure, MovedFromSecretIsWiped) {
  Secret<32> a;
  // Bytes 1 to 32, none of them 0, so a 0 read back later shows that the byte was cleared.
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i + 1);
  Secret<32> b = std::move(a);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[31], 32);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], 0) << i;  // NOLINT(bugprone-use-after-move)
  Secret<32> c;
  c = std::move(b);
  EXPECT_EQ(c[31], 32);
  EXPECT_EQ(b[31], 0);  // NOLINT(bugprone-use-after-move)
  EXPECT_FALSE(Secret<32>::from(std::vector<uint8_t>(31)));
  EXPECT_TRUE(Secret<32>::from(std::vector<uint8_t>(32)));
}

TEST(CryptoSecure, WipeClearsWholeStringAllocation) {
  std::string s(100, 'x');
  // Shrinking leaves old x bytes behind the new end, where a wipe of size() bytes alone would miss
  // them.
  s.resize(10);
  const char* data = s.data();
  secure_wipe(s);
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.data(), data);  // same allocation, kept for reuse
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(data[i], '\0') << i;
}

TEST(CryptoSecure, ConstTimeEqual) {
  const std::vector<uint8_t> a{1, 2, 3}, b{1, 2, 3}, c{1, 2, 4}, d{1, 2};
  EXPECT_TRUE(const_time_equal(a, b));
  EXPECT_FALSE(const_time_equal(a, c));
  EXPECT_FALSE(const_time_equal(a, d));
  EXPECT_TRUE(const_time_equal({}, {}));
}

TEST(CryptoSecure, RandomBytesDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 8; ++i) seen.insert(test::hex(random_bytes(16)));
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_TRUE(random_bytes(0).empty());
}

}  // namespace
}  // namespace qs
