#include "net/digest_challenge.h"

namespace qs {
namespace {

TEST(DigestChallenge, Params) {
  const char* challenge = R"(Digest realm="door cam", qop="auth")";
  EXPECT_EQ(digest_param(challenge, "realm"), "door cam");
  EXPECT_EQ(digest_param(challenge, "nonce"), std::nullopt);
  EXPECT_EQ(digest_param("Digest realm=plain,nonce=x", "realm"), "plain");
  EXPECT_EQ(digest_param("Digest nonce=abc", "nonce"), "abc");
  EXPECT_EQ(digest_param("Digest nonce=", "nonce"), "");
}

}  // namespace
}  // namespace qs
