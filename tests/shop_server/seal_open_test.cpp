// Opening sealed phone requests and sealing the answers, checked against the
// test sealer, which is written directly on libsodium and OpenSSL.
#include "shop_server/seal_open.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "support/shop_sealer.h"

namespace qs::shop_server {
namespace {

// Seals calls with the test sealer for the desk's public key and a token, opens them with
// open_sealed_request, and seals answers with the keys that come back so that the sealer can open
// them. A result holds either the opened request or a failure. Malformed means the envelope's form
// or the phone's key is refused, NoMatchingToken that no candidate's token opens it, and BadInner
// that it opened but its content is not an acceptable request. The refusal tests start from input
// that would otherwise open, so that one change accounts for the result.
const std::string kSoOwner(64, 'a');
const std::string kSoStaff(64, 'b');
const std::string kSoScanner(64, 'c');

std::string so_hex32(const std::array<uint8_t, 32>& a) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(a.data()), a.size()));
}

// GoogleTest constructs the fixture anew for each test, so the desk key differs from test to test
// and no expectation may depend on its value.
class SealOpen : public ::testing::Test {
 protected:
  SealOpen() : secret_(random_secret<32>()), desk_hex_(so_hex32(x25519_public(secret_))) {}

  // The order counts: when two candidates have the same token, the earlier one gives the role.
  std::vector<SealCandidate> all_roles() const {
    return {{"owner", kSoOwner}, {"staff", kSoStaff}, {"scanner", kSoScanner}};
  }
  SealOpenResult open(const Json& envelope, const std::vector<SealCandidate>& cands) const {
    return open_sealed_request(secret_, cands, envelope);
  }
  SealOpenResult open_text(const std::string& envelope_text) const {
    auto parsed = json_parse(envelope_text);
    EXPECT_TRUE(parsed) << envelope_text;
    return open(*parsed, all_roles());
  }
  // Nothing means the request opened. The tests assert that before std::get, which throws when the
  // result holds the other alternative.
  static std::optional<SealOpenFailureKind> failure(const SealOpenResult& r) {
    if (auto* f = std::get_if<SealOpenFailure>(&r)) return f->kind;
    return std::nullopt;
  }
  // The body follows the method because the opener insists on it: an object for POST, null for
  // GET. A test that sets its own body must keep to the same pairing.
  test::SealedCall call(std::string method = "GET", std::string path = "/api/admin/orders") const {
    test::SealedCall c;
    c.method = std::move(method);
    c.path = std::move(path);
    c.body = c.method == "POST" ? Json::object() : Json();
    c.ts = 1'700'000'000;
    return c;
  }

  // Must stay above desk_hex_. Members are initialised in the order of declaration, and desk_hex_
  // is computed from this secret.
  SecretKey secret_;
  std::string desk_hex_;
};

TEST_F(SealOpen, OpensTheSealersRequestAndTheSealerOpensTheReply) {
  test::SealedCall c = call("POST", "/api/admin/state?x=1");
  c.body = Json::object({{"address", "RXyz"}, {"state", "making"}});
  // A negative time opens without complaint: opening only reads ts, and the window around the
  // current time is left to check_sealed_request.
  c.ts = -5;
  const test::SealedRequest sealed = test::seal_call(desk_hex_, kSoStaff, c);
  const SealOpenResult r = open_text(sealed.envelope);
  ASSERT_FALSE(failure(r));
  const auto& opened = std::get<OpenedSealedRequest>(r);
  EXPECT_EQ(opened.role, "staff");
  EXPECT_EQ(opened.token, kSoStaff);
  EXPECT_EQ(opened.method, "POST");
  EXPECT_EQ(opened.path, "/api/admin/state?x=1");
  EXPECT_EQ(opened.nonce, sealed.nonce);
  EXPECT_EQ(opened.body, c.body);
  EXPECT_EQ(opened.ts, -5);
  // The key the sealer derived on its own (OpenSSL HKDF) is the opener's.
  EXPECT_EQ(0, std::memcmp(opened.keys.key.data(), sealed.key.data(), 32));
  EXPECT_EQ(opened.keys.eph, sealed.eph);
  EXPECT_EQ(opened.keys.request_nonce, sealed.n);

  const Json reply = seal_reply(opened.keys, 201, Json::object({{"ok", true}}));
  ASSERT_TRUE(reply.is_object());
  std::vector<std::string> members;
  // The expected order is not alphabetical, so the reply has to keep its members in the order they
  // were inserted.
  for (const auto& [k, v] : reply.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"v", "n", "ct"}));
  // The reply must carry a nonce of its own. opened.keys holds the request's n, and using one
  // nonce twice under the same key would break the cipher's secrecy.
  EXPECT_NE(reply["n"], hex_encode(std::string_view(reinterpret_cast<const char*>(sealed.n.data()), 24)));
  auto answer = sealed.open(json_write(reply));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 201);
  // The status travels inside the sealed text as well, and the text is compared whole, so member
  // order and compact spacing count.
  EXPECT_EQ(json_write(answer->inner), R"({"v":1,"status":201,"body":{"ok":true}})");

  // No body: exactly the two members.
  auto bare = sealed.open(json_write(seal_reply(opened.keys, 404, std::nullopt)));
  ASSERT_TRUE(bare);
  EXPECT_EQ(json_write(bare->inner), R"({"v":1,"status":404})");
  // A reply is bound to its request: another request's keys do not open it.
  const test::SealedRequest other = test::seal_call(desk_hex_, kSoStaff, c);
  EXPECT_FALSE(other.open(json_write(reply)));
}

TEST_F(SealOpen, KeyForTokenIsHkdfOfTheSharedSecretSaltedWithTheTokensHash) {
  const test::SealedRequest sealed = test::seal_call(desk_hex_, kSoOwner, call());
  // The desk's secret and the phone's public key give the same shared secret the sealer had from
  // its own side. It is kept apart from the token, so one exchange can serve for trying several
  // tokens.
  auto shared = x25519_shared(secret_, sealed.eph);
  ASSERT_TRUE(shared);
  const SecretKey key = seal_key_for_token(*shared, kSoOwner);
  EXPECT_EQ(0, std::memcmp(key.data(), sealed.key.data(), 32));
  const SecretKey other = seal_key_for_token(*shared, kSoOwner + " ");  // no trimming
  EXPECT_NE(0, std::memcmp(other.data(), sealed.key.data(), 32));
}

TEST_F(SealOpen, EnvelopeFormRefusals) {
  // One envelope that opens is the base for the cases, and most of them change a single member of
  // a copy, so a refusal is owed to that change.
  const Json good = *json_parse(test::seal_call(desk_hex_, kSoOwner, call()).envelope);
  // Assigning replaces a member that exists and adds one that does not, which is how "x" and "V"
  // become a fifth member.
  auto with = [&](const char* member, Json value) {
    Json e = good;
    e[member] = std::move(value);
    return e;
  };
  auto without = [&](const char* member) {
    Json e = good;
    e.erase(member);
    return e;
  };
  // Changes the first letter only. The hex would still decode to the same bytes, so the refusal is
  // about the spelling and not the value.
  auto upper_one = [&](const char* member) {
    std::string s = good[member].get<std::string>();
    for (char& c : s) {
      if (c >= 'a' && c <= 'f') {
        c = static_cast<char>(c - 'a' + 'A');
        break;
      }
    }
    return with(member, s);
  };
  struct Case {
    const char* what;
    Json envelope;
  };
  // Two hex digits make a byte: eph must have 64 digits and n 48, so 62 and 50 are each one byte
  // off. For ct, 30 digits are 15 bytes, one below the least, and 131,106 are 65,553, one above
  // the most. The 1.0 case shows that v must be an integer by type, unlike ts in the inner
  // request.
  const Case cases[] = {
      {"fifth member", with("x", 0)},
      {"fifth member named like a real one", with("V", 1)},
      {"v 2", with("v", 2)},
      {"v text", with("v", "1")},
      {"v 1.0", with("v", 1.0)},
      {"v missing", without("v")},
      {"eph missing", without("eph")},
      {"eph upper case", upper_one("eph")},
      {"n upper case", upper_one("n")},
      {"ct upper case", upper_one("ct")},
      {"eph short", with("eph", std::string(62, 'a'))},
      {"n long", with("n", std::string(50, 'a'))},
      {"ct of 15 bytes", with("ct", std::string(30, 'a'))},
      {"ct odd", with("ct", std::string(33, 'a'))},
      {"ct too long", with("ct", std::string(131'106, 'a'))},
      {"ct not text", with("ct", 5)},
      {"ct not hex", with("ct", std::string(32, 'g'))},
      {"array", Json::array({1, "a", "b", "c"})},
      {"null", Json()},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(open(c.envelope, all_roles())), SealOpenFailureKind::Malformed) << c.what;

  // The longest ciphertext is still read (and then fails to open).
  EXPECT_EQ(failure(open(with("ct", std::string(131'104, 'a')), all_roles())), SealOpenFailureKind::NoMatchingToken);
  // 16 bytes is the shortest ciphertext that is read. Like the longest, it gets past the form
  // check and fails only when the tokens are tried.
  EXPECT_EQ(failure(open(with("ct", std::string(32, 'a')), all_roles())), SealOpenFailureKind::NoMatchingToken);
}

// With a low-order point X25519 yields an all-zero shared secret whatever the desk's secret is, so
// the key would no longer depend on the desk. Such a phone key has to be refused as a matter of
// form.
TEST_F(SealOpen, LowOrderPhoneKeysAreMalformed) {
  const char* low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  for (const char* eph : low_order) {
    auto e = hex_decode(eph);
    std::array<uint8_t, 32> point{};
    std::copy(e->begin(), e->end(), point.begin());
    // The sealer uses the owner's real token, so the point is the only thing wrong with the
    // envelope. Had it been accepted, the result would be another kind of failure, since "{}" is
    // no inner request.
    const test::SealedRequest sealed = test::seal_plaintext(desk_hex_, kSoOwner, "{}", point);
    EXPECT_EQ(failure(open_text(sealed.envelope)), SealOpenFailureKind::Malformed) << eph;
  }
}

TEST_F(SealOpen, WhichCandidateWins) {
  const std::string envelope = test::seal_call(desk_hex_, kSoScanner, call()).envelope;
  const Json env = *json_parse(envelope);
  struct Case {
    const char* what;
    std::vector<SealCandidate> candidates;
    std::optional<std::string> role;  // nothing: NoMatchingToken
  };
  // The envelope does not name a role; it comes from the candidate whose token opens it. An empty
  // token is passed over and does not stop the search, and a token that was replaced no longer
  // opens anything.
  const Case cases[] = {
      {"scanner with the owner's empty", {{"owner", ""}, {"staff", kSoStaff}, {"scanner", kSoScanner}}, "scanner"},
      {"same token twice: the earlier role", {{"owner", kSoOwner}, {"staff", kSoScanner}, {"scanner", kSoScanner}}, "staff"},
      {"token rotated away", {{"owner", kSoOwner}, {"staff", kSoStaff}, {"scanner", std::string(64, 'd')}}, std::nullopt},
      {"no candidates", {}, std::nullopt},
      {"all empty", {{"owner", ""}, {"staff", ""}, {"scanner", ""}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const SealOpenResult r = open(env, c.candidates);
    if (c.role) {
      ASSERT_FALSE(failure(r)) << c.what;
      EXPECT_EQ(std::get<OpenedSealedRequest>(r).role, *c.role) << c.what;
      EXPECT_EQ(std::get<OpenedSealedRequest>(r).token, kSoScanner) << c.what;
    } else {
      EXPECT_EQ(failure(r), SealOpenFailureKind::NoMatchingToken) << c.what;
    }
  }
}

TEST_F(SealOpen, ChangedEnvelopesAndOtherDeskKeysDoNotOpen) {
  const Json good = *json_parse(test::seal_call(desk_hex_, kSoOwner, call()).envelope);
  // Puts another valid lower-case digit in the last place, so the form check still passes. In eph
  // that digit is the low half of the last byte; the bit X25519 ignores is in the high half, so
  // the key really changes.
  auto flip_last = [&](const char* member) {
    Json e = good;
    std::string s = e[member].get<std::string>();
    s.back() = s.back() == '0' ? '1' : '0';
    e[member] = s;
    return e;
  };
  for (const char* member : {"ct", "n", "eph"})
    EXPECT_EQ(failure(open(flip_last(member), all_roles())), SealOpenFailureKind::NoMatchingToken) << member;

  // The token is right and the envelope well formed, but the shared secret comes from another desk
  // key, so the failure looks the same as a wrong token.
  const SecretKey other_desk = random_secret<32>();
  const test::SealedRequest to_other = test::seal_call(so_hex32(x25519_public(other_desk)), kSoOwner, call());
  EXPECT_EQ(failure(open_text(to_other.envelope)), SealOpenFailureKind::NoMatchingToken);
}

TEST_F(SealOpen, InnerRequestForms) {
  const std::string nonce(32, '7');
  // ts and body go in as raw JSON text. That lets a case spell a number as 1.2e1, or add a seventh
  // member by ending the body with ",\"x\":1".
  auto inner = [&](const std::string& m, const std::string& ts, const std::string& body) {
    return R"({"v":1,"m":")" + m + R"(","path":"/api/admin/orders","ts":)" + ts + R"(,"nonce":")" + nonce +
           R"(","body":)" + body + "}";
  };
  struct Case {
    const char* what;
    std::string plaintext;
    std::optional<int64_t> ts;  // nothing: BadInner
  };
  // A ts counts by value: 12, 12.0 and 1.2e1 all give 12, while 1.5 has no whole value. The limit
  // on either side is 2^53 - 1, and 9007199254740992 is one past it. The case without a body has
  // "x" in its place, so there are still six members and counting them would not be enough.
  const Case cases[] = {
      {"plain GET", inner("GET", "12", "null"), 12},
      {"ts 12.0", inner("GET", "12.0", "null"), 12},
      {"ts 1.2e1", inner("GET", "1.2e1", "null"), 12},
      {"ts at -(2^53-1)", inner("GET", "-9007199254740991", "null"), -9'007'199'254'740'991},
      {"ts at 2^53-1", inner("POST", "9007199254740991", "{}"), 9'007'199'254'740'991},
      {"ts 2^53", inner("GET", "9007199254740992", "null"), std::nullopt},
      {"ts 1.5", inner("GET", "1.5", "null"), std::nullopt},
      {"ts text", inner("GET", "\"12\"", "null"), std::nullopt},
      {"ts null", inner("GET", "null", "null"), std::nullopt},
      {"GET with a body", inner("GET", "12", "{}"), std::nullopt},
      {"POST without one", inner("POST", "12", "null"), std::nullopt},
      {"POST with an array", inner("POST", "12", "[]"), std::nullopt},
      {"lower-case get", inner("get", "12", "null"), std::nullopt},
      {"PUT", inner("PUT", "12", "{}"), std::nullopt},
      {"seventh member", inner("GET", "12", "null,\"x\":1"), std::nullopt},
      {"v 2", R"({"v":2,"m":"GET","path":"/a","ts":1,"nonce":")" + nonce + R"(","body":null})", std::nullopt},
      {"path not text", R"({"v":1,"m":"GET","path":5,"ts":1,"nonce":")" + nonce + R"(","body":null})", std::nullopt},
      {"nonce upper case",
       R"({"v":1,"m":"GET","path":"/a","ts":1,"nonce":")" + std::string(31, '7') + R"(A","body":null})",
       std::nullopt},
      {"nonce short",
       R"({"v":1,"m":"GET","path":"/a","ts":1,"nonce":")" + std::string(30, '7') + R"(","body":null})",
       std::nullopt},
      {"body missing", R"({"v":1,"m":"GET","path":"/a","ts":1,"nonce":")" + nonce + R"(","x":null})", std::nullopt},
      {"not JSON", "{\"v\":1,", std::nullopt},
      {"array", "[1]", std::nullopt},
      {"bad UTF-8", "\"\xff\xfe\"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Whatever the plaintext, it is sealed properly under the owner's token, so the envelope opens
    // and only the content can be at fault.
    const test::SealedRequest sealed = test::seal_plaintext(desk_hex_, kSoOwner, c.plaintext);
    const SealOpenResult r = open_text(sealed.envelope);
    if (c.ts) {
      ASSERT_FALSE(failure(r)) << c.what;
      EXPECT_EQ(std::get<OpenedSealedRequest>(r).ts, *c.ts) << c.what;
      continue;
    }
    ASSERT_EQ(failure(r), SealOpenFailureKind::BadInner) << c.what;
    // The refusal can still go back sealed under the request's key.
    const auto& keys = std::get<SealOpenFailure>(r).keys;
    // BadInner comes after a token has matched, so the keys are known and must be handed back with
    // the failure. Without them the phone could not be told in sealed form why it was refused.
    ASSERT_TRUE(keys) << c.what;
    auto answer = sealed.open(json_write(seal_reply(*keys, 400, Json::object({{"code", "SEAL_BAD"}}))));
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, 400);
  }
}

}  // namespace
}  // namespace qs::shop_server
