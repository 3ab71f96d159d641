/*
 * Feeds WWW-Authenticate style header values to the challenge parser and compares what comes out.
 * The first two tests look up a single parameter of the Digest challenge through digest_param,
 * where an absent name gives nullopt and a present but empty one gives an empty string. The last
 * test splits a whole header into its challenges with auth_challenges, reads their parameters, and
 * turns a value back into quoted form with http_quoted. No network or shared state is involved, so
 * the tests can run in any order.
 */
#include "net/digest_challenge.h"

#include "support/digest_param.h"

namespace qs {
namespace {
using test::digest_param;

TEST(DigestChallenge, Params) {
  const char* challenge = R"(Digest realm="door cam", qop="auth")";
  EXPECT_EQ(digest_param(challenge, "realm"), "door cam");
  EXPECT_EQ(digest_param(challenge, "nonce"), std::nullopt);
  // An unquoted value ends at the comma, even with no space after it.
  EXPECT_EQ(digest_param("Digest realm=plain,nonce=x", "realm"), "plain");
  EXPECT_EQ(digest_param("Digest nonce=abc", "nonce"), "abc");
  EXPECT_EQ(digest_param("Digest nonce=", "nonce"), "");
}

// Values as RFC 7616 writes them: quoted strings keep commas, quotes and
// backslashes through their escapes, names compare without case, a longer
// name is another parameter, and several challenges may share a header.
TEST(DigestChallenge, ParamTable) {
  struct Case {
    const char* challenge;
    const char* name;
    std::optional<std::string> value;
  };
  // Where input is malformed the parser recovers instead of giving up: realm=plain"rest" yields
  // plain and the nonce behind it is still found, an unclosed quote runs to the end of the text,
  // and a name without an equals sign counts as absent. When a name is repeated, the first one
  // wins.
  const Case cases[] = {
      {R"(Digest realm="r1", nonce="n1")", "nonce", "n1"},
      {R"(Digest realm=plain)", "realm", "plain"},
      {R"(Digest realm=plain"rest", nonce=n)", "realm", "plain"},
      {R"(Digest realm=plain"rest", nonce=n)", "nonce", "n"},
      {R"(Digest realm="", nonce=x)", "realm", ""},
      {R"(Digest realm=, nonce=x)", "realm", ""},
      {R"(Digest realm)", "realm", std::nullopt},
      {R"(Digest realm ="r")", "realm", "r"},
      {R"(Digest realm = "r" , nonce = "n")", "nonce", "n"},
      {"", "nonce", std::nullopt},
      {R"(Digest cnonce="c1", nonce="n1")", "nonce", "n1"},
      {R"(Digest nonce="n1", cnonce="c1")", "nonce", "n1"},
      {R"(Digest REALM="up")", "realm", "up"},
      {R"(Digest Realm="up", realm="down")", "realm", "up"},
      {R"(Digest realm="door, back", nonce="n")", "realm", "door, back"},
      {R"(Digest realm="door, back", nonce="n")", "nonce", "n"},
      {R"(Digest realm="a \"b\" \\c", nonce="n")", "realm", R"(a "b" \c)"},
      {R"(Digest realm="a\,b=c", nonce="n")", "realm", "a,b=c"},
      {"Digest realm=\"\xEC\xA0\x95\xEB\xAC\xB8 door\", nonce=n", "realm", "\xEC\xA0\x95\xEB\xAC\xB8 door"},
      {R"(Digest realm="open)", "realm", "open"},
      // The Digest challenge's value, not another scheme's.
      {R"(Basic realm="b", Digest realm="d", nonce="n")", "realm", "d"},
      {R"(Digest realm="d1", nonce="n1", Digest realm="d2", nonce="n2", algorithm=MD5)", "nonce", "n1"},
  };
  for (const Case& c : cases) EXPECT_EQ(digest_param(c.challenge, c.name), c.value) << c.challenge;
}

TEST(DigestChallenge, SeveralChallengesInOneList) {
  // Commas separate parameters as well as challenges, so a new challenge shows only by a scheme
  // word followed by a space and a parameter. The comma inside the realm "x, y" must not split
  // anything.
  const auto list = auth_challenges(
      R"(Newauth realm="apps", type=1, title="Login to \"apps\"", Basic realm="simple", )"
      R"(Digest realm="x, y", nonce="n", algorithm=SHA-256, Digest realm="x, y", nonce="n", algorithm=MD5)");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].scheme, "Newauth");
  EXPECT_EQ(list[0].param("title"), R"(Login to "apps")");
  EXPECT_EQ(list[0].params.size(), 3u);
  EXPECT_EQ(list[1].scheme, "Basic");
  EXPECT_EQ(list[1].param("realm"), "simple");
  EXPECT_EQ(list[2].param("ALGORITHM"), "SHA-256");
  EXPECT_EQ(list[3].param("realm"), "x, y");
  EXPECT_EQ(list[3].param("algorithm"), "MD5");
  // Quoting is the reverse of the reading above: quotes and backslashes each gain a backslash.
  EXPECT_EQ(http_quoted(R"(a "b" \c)"), R"("a \"b\" \\c")");
}

}  // namespace
}  // namespace qs
