// Fixed vectors of the phone's sealed requests (tests/phone/seal_vectors.json),
// also checked by the page's own client in seal.unit.test.mjs: the shop's
// opener reads the phone's envelope, and the phone's answer form is what the
// shop's key and the independent test sealer agree on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/cipher.h"
#include "shop_server/seal_open.h"
#include "support/file_text.h"
#include "support/shop_sealer.h"

namespace qs::shop_server {
namespace {

// Reads the vectors from the source tree for each test. Missing or unreadable text is recorded
// with EXPECT, since ASSERT cannot be used in a function that returns a value, and a null Json is
// returned.
Json sv_vectors() {
  const std::optional<std::string> file = file_bytes(std::string(QS_SOURCE_DIR) + "/tests/phone/seal_vectors.json");
  EXPECT_TRUE(file.has_value());
  auto parsed = json_parse(file.value_or(""));
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : Json();
}

// Decodes a hex field into an array of exactly N bytes. Bad hex or another length records a
// failure and gives all zeros, so the result has the right size in either case.
template <size_t N>
std::array<uint8_t, N> sv_bytes(const Json& hex) {
  auto raw = hex_decode(hex.get<std::string>());
  EXPECT_TRUE(raw && raw->size() == N) << hex.get<std::string>();
  std::array<uint8_t, N> out{};
  if (raw && raw->size() == N) std::copy(raw->begin(), raw->end(), out.begin());
  return out;
}

std::string sv_hex(FixedView<32> bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(PhoneSealVectors, KeysAgreeWithTheShopsDerivation) {
  const Json v = sv_vectors();
  const auto desk_secret = sv_bytes<32>(v["desk_secret"]);
  const auto eph_secret = sv_bytes<32>(v["eph_secret"]);
  EXPECT_EQ(sv_hex(x25519_public(desk_secret)), v["desk_public"].get<std::string>());
  EXPECT_EQ(sv_hex(x25519_public(eph_secret)), v["eph_public"].get<std::string>());
  // Both sides reach the same shared secret.
  auto shop_side = x25519_shared(desk_secret, sv_bytes<32>(v["eph_public"]));
  auto phone_side = x25519_shared(eph_secret, sv_bytes<32>(v["desk_public"]));
  ASSERT_TRUE(shop_side && phone_side);
  EXPECT_EQ(sv_hex(shop_side->view()), v["shared"].get<std::string>());
  EXPECT_EQ(sv_hex(phone_side->view()), v["shared"].get<std::string>());
  // The token goes into the key together with the shared secret. That ties an envelope to one
  // token, and so to the role that holds it.
  const SecretKey key = seal_key_for_token(shop_side->view(), v["token"].get<std::string>());
  EXPECT_EQ(sv_hex(key.view()), v["key"].get<std::string>());
}

TEST(PhoneSealVectors, TheShopOpensThePhonesEnvelope) {
  const Json v = sv_vectors();
  const Json& req = v["request"];
  const Json envelope =
      Json::object({{"v", 1}, {"eph", v["eph_public"]}, {"n", req["n"]}, {"ct", req["ct"]}});
  const std::string token = v["token"].get<std::string>();
  // The matching token stands between two others, so the opener must get past a candidate that
  // does not fit and report the role of the one that does.
  const std::vector<SealCandidate> candidates = {
      {"owner", std::string(64, 'a')}, {"staff", token}, {"scanner", std::string(64, 'c')}};
  const SealOpenResult r = open_sealed_request(sv_bytes<32>(v["desk_secret"]), candidates, envelope);
  // This has to hold before std::get, which throws when the variant holds the failure instead.
  ASSERT_TRUE(std::holds_alternative<OpenedSealedRequest>(r));
  const auto& opened = std::get<OpenedSealedRequest>(r);
  EXPECT_EQ(opened.role, "staff");
  EXPECT_EQ(opened.method, req["method"].get<std::string>());
  EXPECT_EQ(opened.path, req["path"].get<std::string>());
  EXPECT_EQ(opened.ts, req["ts"].get<int64_t>());
  EXPECT_EQ(opened.nonce, req["nonce"].get<std::string>());
  EXPECT_EQ(opened.body, req["body"]);
  EXPECT_EQ(sv_hex(opened.keys.key.view()), v["key"].get<std::string>());
  EXPECT_EQ(opened.keys.request_nonce, sv_bytes<24>(req["n"]));

  // One changed ciphertext digit, or another desk, and it no longer opens.
  Json changed = envelope;
  std::string ct = req["ct"].get<std::string>();
  // A '0' becomes '1' and anything else becomes '0', so the digit is sure to change and the text
  // is still hex. The refusal then comes from the opening itself and not from decoding.
  ct[10] = ct[10] == '0' ? '1' : '0';
  changed["ct"] = ct;
  const SealOpenResult bad = open_sealed_request(sv_bytes<32>(v["desk_secret"]), candidates, changed);
  ASSERT_TRUE(std::holds_alternative<SealOpenFailure>(bad));
  EXPECT_EQ(std::get<SealOpenFailure>(bad).kind, SealOpenFailureKind::NoMatchingToken);
  // The phone's own secret stands in as the other desk: a well-formed key that this envelope was
  // not sealed to.
  const SealOpenResult other_desk = open_sealed_request(sv_bytes<32>(v["eph_secret"]), candidates, envelope);
  EXPECT_TRUE(std::holds_alternative<SealOpenFailure>(other_desk));
}

TEST(PhoneSealVectors, TheReplyVectorIsASealedAnswerToThatRequest) {
  const Json v = sv_vectors();
  test::SealedRequest request;
  // The sealer's request is filled from the vectors instead of being sealed anew. Opening an
  // answer needs the key, the phone's public key and the request's nonce, all of which must belong
  // to the same request.
  request.key = sv_bytes<32>(v["key"]);
  request.eph = sv_bytes<32>(v["eph_public"]);
  request.n = sv_bytes<24>(v["request"]["n"]);
  const Json reply = Json::object({{"v", 1}, {"n", v["reply"]["n"]}, {"ct", v["reply"]["ct"]}});
  auto answer = request.open(json_write(reply));
  ASSERT_TRUE(answer);
  EXPECT_EQ(json_write(answer->inner), v["reply"]["inner"].get<std::string>());
  // The outer reply holds just v, n and ct, so the status is known only once the sealed part is
  // open.
  EXPECT_EQ(answer->status, 404);

  // The shop's own seal of the same answer opens the same way.
  SealKeyMaterial keys;
  keys.key = SecretKey(FixedView<32>(request.key));
  keys.eph = request.eph;
  keys.request_nonce = request.n;
  auto inner = json_parse(v["reply"]["inner"].get<std::string>());
  ASSERT_TRUE(inner);
  // seal_reply is given no nonce, so its ciphertext is not compared with the vector. What must
  // agree is the inner text after opening, built here from the status and the vector's body.
  auto ours = request.open(json_write(seal_reply(keys, 404, (*inner)["body"])));
  ASSERT_TRUE(ours);
  EXPECT_EQ(json_write(ours->inner), v["reply"]["inner"].get<std::string>());
}

}  // namespace
}  // namespace qs::shop_server
