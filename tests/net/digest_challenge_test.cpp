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

TEST(DigestChallenge, ParamTable) {
  struct Case {
    const char* challenge;
    const char* name;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {R"(Digest realm="r1", nonce="n1")", "nonce", "n1"},
      {R"(Digest realm=plain)", "realm", "plain"},
      {R"(Digest realm=plain"rest)", "realm", "plain"},
      {R"(Digest realm="""r2", nonce=x)", "realm", "r2"},
      {R"(Digest realm="", nonce=x)", "realm", ""},
      {R"(Digest realm=, nonce=x)", "realm", ""},
      {R"(Digest realm)", "realm", std::nullopt},
      {R"(Digest realm ="r")", "realm", std::nullopt},
      {"", "nonce", std::nullopt},
      // A plain search: a longer name ending in the name is found first.
      {R"(Digest cnonce="c1", nonce="n1")", "nonce", "c1"},
      {R"(Digest nonce="n1", cnonce="c1")", "nonce", "n1"},
      {R"(Digest REALM="up")", "realm", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(digest_param(c.challenge, c.name), c.value) << c.challenge;
}

}  // namespace
}  // namespace qs
