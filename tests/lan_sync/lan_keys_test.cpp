/*
 * Checks how a store's data key is drawn, sealed into a signed envelope for one device, judged on
 * arrival and used to derive bind keys. The fixtures pick keys by a small fill number: 7 is the
 * store's signing key, 9 the device named in the certificates, and 8 a key that matches neither.
 * Sealed envelopes go through the device batch, whose answers must agree with the keys derived
 * here. The refusal tests start from valid input and spoil one thing per case, and randomness is
 * scripted where the number of draws matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "lan_device.h"
#include "lan_sync/lan_keys.h"

namespace qs::lan_sync {
namespace {

using test::lan_device_batch;
using test::lan_hex;
using test::lan_pubkey_hex;
using test::lan_secret;
using test::lan_signed;

constexpr int64_t kIssued = 1'760'000'000'000;
constexpr uint8_t kStoreFill = 7;

std::string shop_id() { return std::string(64, 'c'); }

// The serial decides the certificate id: device_cert(9, 5) is the one that
// device_cert_id(shop_id(), 5) names.
Json device_cert(uint8_t device_fill, int64_t serial) {
  return lan_signed(kCertTag, test::lan_unsigned_cert(shop_id(), device_fill, serial, "replica", kIssued, kIssued + 1000),
                    kStoreFill);
}

// Checks nothing, so the tests can also build keys that must be refused, such as fill 0 or version
// 0.
DataKey fixed_key(uint8_t fill, int64_t version) {
  DataKey k;
  k.key = Secret<32>(lan_secret(fill));
  k.version = version;
  return k;
}

// Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value. The
// sealing call returns either the envelope or an int error code.
SealedEnvelope seal(const DataKey& key, const Json& cert) {
  auto out = seal_data_key_for_device(key, cert, lan_pubkey_hex(kStoreFill), test::lan_signer(kStoreFill));
  EXPECT_TRUE(std::holds_alternative<SealedEnvelope>(out));
  return std::holds_alternative<SealedEnvelope>(out) ? std::get<SealedEnvelope>(std::move(out)) : SealedEnvelope{};
}

// A source that hands out the given fill bytes, one draw each, then 0x11.
struct ScriptedRandom {
  std::vector<uint8_t> fills;
  // Shared, so that the source counts into the same int the test reads afterwards. A plain int
  // captured by value would leave this one at 0.
  std::shared_ptr<int> draws = std::make_shared<int>(0);
  RandomSource source() const {
    // Captures copies of the members and not this, so a source taken from a temporary
    // ScriptedRandom stays usable after the temporary is gone.
    return [fills = fills, draws = draws](std::span<uint8_t> out) {
      const size_t i = static_cast<size_t>((*draws)++);
      std::fill(out.begin(), out.end(), i < fills.size() ? fills[i] : 0x11);
    };
  }
};

TEST(LanDataKey, SealedEnvelopeOpensOnTheSecondDeviceToTheSameKeys) {
  const DataKey key = fixed_key(0x42, 3);
  const Json cert = device_cert(9, 5);
  const SealedEnvelope sealed = seal(key, cert);
  const Json& envelope = *sealed.envelope;
  Json reversioned = envelope;
  reversioned["keyVersion"] = 4;  // signed again, but the cipher's data changed
  reversioned = lan_signed(kDataKeyTag, reversioned, kStoreFill);
  // Answers are matched to requests by position: 1 is the right device, 2 has the secret of device
  // 8, and 3 has the right secret but the envelope signed again as version 4.
  const Json answers = lan_device_batch(Json::array({
      {{"op", "selftest"}},
      {{"op", "open"}, {"storeKey", lan_pubkey_hex(kStoreFill)}, {"priv", lan_hex(lan_secret(9))}, {"envelope", envelope}},
      {{"op", "open"}, {"storeKey", lan_pubkey_hex(kStoreFill)}, {"priv", lan_hex(lan_secret(8))}, {"envelope", envelope}},
      {{"op", "open"}, {"storeKey", lan_pubkey_hex(kStoreFill)}, {"priv", lan_hex(lan_secret(9))}, {"envelope", reversioned}},
  }));
  EXPECT_EQ(answers[0], Json({{"ok", true}}));
  const Json& opened = answers[1];
  ASSERT_FALSE(opened.contains("error")) << opened;
  EXPECT_EQ(opened["dataKey"], lan_hex(key.key.view()));
  EXPECT_EQ(opened["keyVersion"], 3);
  EXPECT_EQ(opened["keyId"], *data_key_id(shop_id(), key));
  // The session key is not in the envelope, so the device has to arrive at the sealer's value by
  // itself.
  EXPECT_EQ(opened["sessionKey"], lan_hex(sealed.session_key.view()));
  const std::string cert_id = device_cert_id(shop_id(), 5);
  const auto seal_key = derive_lan_bind_key(key, sealed.session_key, "seal", shop_id(), cert_id);
  const auto proof_key = derive_lan_bind_key(key, sealed.session_key, "proof", shop_id(), cert_id);
  ASSERT_TRUE(seal_key && proof_key);
  EXPECT_EQ(opened["seal"], lan_hex(seal_key->view()));
  EXPECT_EQ(opened["proof"], lan_hex(proof_key->view()));
  EXPECT_NE(opened["seal"], opened["proof"]);
  // A foreign secret is told apart from a failed decryption. The changed version gets past the
  // signature, which was renewed, and is caught by the cipher.
  EXPECT_EQ(answers[2].value("error", ""), "device");
  EXPECT_EQ(answers[3].value("error", ""), "cipher");
  // Members in the order written, and no secret among them.
  std::vector<std::string> names;
  for (auto it = envelope.begin(); it != envelope.end(); ++it) names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"v", "storeId", "certId", "deviceId", "devicePubKey", "keyVersion", "keyId",
                                             "eph", "nonce", "ct", "sig"}));
  const std::string text = json_write(envelope);
  EXPECT_EQ(text.find(lan_hex(key.key.view())), std::string::npos);
  EXPECT_EQ(text.find(lan_hex(sealed.session_key.view())), std::string::npos);
}

TEST(LanDataKey, EnvelopeRuleRefusesEveryMismatch) {
  const DataKey key = fixed_key(0x42, 3);
  const Json cert = device_cert(9, 5);
  const Json good = *seal(key, cert).envelope;
  const std::string cert_id = device_cert_id(shop_id(), 5);
  const std::string device_id = good["deviceId"].get<std::string>();
  const std::string store_key = lan_pubkey_hex(kStoreFill);
  // Signs again after the change, so that a refusal comes from the rule for that member and not
  // from an outdated signature.
  auto resigned = [&](const std::function<void(Json&)>& change) {
    Json e = good;
    change(e);
    return lan_signed(kDataKeyTag, e, kStoreFill);
  };
  // Here cert_id and version are what the receiver expects, which may differ from what the
  // envelope says.
  struct Case {
    const char* name;
    Json envelope;
    std::string cert_id;
    int64_t version;
    bool valid;
  };
  // Most rows change the envelope, two change the expectation: the good envelope has version 3 and
  // serial 5, so expecting version 4 or serial 6 refuses it. The short ct loses two hex digits,
  // one whole byte, and so stays readable hex. The last two rows spoil the signature itself.
  const std::vector<Case> cases = {
      {"valid", good, cert_id, 3, true},
      {"upper-case nonce and ct", resigned([](Json& e) {
         // Letter case does not matter for nonce and ct, while keyId further down must be
         // lower-case.
         e["nonce"] = to_upper_unicode(e["nonce"].get<std::string>());
         e["ct"] = to_upper_unicode(e["ct"].get<std::string>());
       }), cert_id, 3, true},
      {"older version", good, cert_id, 4, false},
      {"other certificate", good, device_cert_id(shop_id(), 6), 3, false},
      {"extra member", resigned([](Json& e) { e["x"] = 1; }), cert_id, 3, false},
      {"upper-case keyId", resigned([](Json& e) { e["keyId"] = to_upper_unicode(e["keyId"].get<std::string>()); }),
       cert_id, 3, false},
      {"short ct", resigned([](Json& e) { e["ct"] = e["ct"].get<std::string>().substr(2); }), cert_id, 3, false},
      {"eph no key", resigned([](Json& e) { e["eph"] = "02" + std::string(64, 'f'); }), cert_id, 3, false},
      {"device key of another id", resigned([](Json& e) { e["devicePubKey"] = lan_pubkey_hex(8); }), cert_id, 3, false},
      {"changed after signing", [&] { Json e = good; e["nonce"] = std::string(48, '0'); return e; }(), cert_id, 3, false},
      {"signed by another key", [&] { Json e = good; return lan_signed(kDataKeyTag, e, 8); }(), cert_id, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(envelope_valid(c.envelope, shop_id(), c.cert_id, device_id, c.version, store_key), c.valid);
  }
}

TEST(LanDataKey, NewKeysAndSealingNameWhatFailed) {
  {
    // The version is checked before anything is drawn, hence 0 draws. Valid versions run from 1 to
    // kMaxSafeInteger, both included.
    ScriptedRandom random;
    EXPECT_EQ(new_data_key(0, random.source()).message(), "data-key: version");
    EXPECT_EQ(new_data_key(kMaxSafeInteger + 1, random.source()).message(), "data-key: version");
    EXPECT_EQ(*random.draws, 0);
  }
  {
    // An all-zero draw is rejected and drawn again, eight times at most.
    ScriptedRandom random{std::vector<uint8_t>(8, 0)};
    EXPECT_EQ(new_data_key(1, random.source()).message(), "data-key: rng");
    EXPECT_EQ(*random.draws, 8);
  }
  {
    // Seven zero draws leave the eighth, which yields 0x11 bytes and is still accepted.
    ScriptedRandom random{std::vector<uint8_t>(7, 0)};
    auto key = new_data_key(kMaxSafeInteger, random.source());
    ASSERT_TRUE(key);
    EXPECT_EQ(key->key[0], 0x11);
    EXPECT_EQ(key->version, kMaxSafeInteger);
  }
  const Json cert = device_cert(9, 5);
  const std::string store_key = lan_pubkey_hex(kStoreFill);
  const auto signer = test::lan_signer(kStoreFill);
  Json unsigned_cert = cert;
  unsigned_cert.erase("sig");
  struct Case {
    const char* name;
    DataKey key;
    Json cert;
    std::string store_key;
    StoreSigner signer;
    RandomSource random;
    int expected;
  };
  // 0xFF.. is above the group order: never a secret.
  const std::vector<Case> cases = {
      {"version 0", fixed_key(1, 0), cert, store_key, signer, system_random(), kSealKeyError},
      {"zero key", fixed_key(0, 1), cert, store_key, signer, system_random(), kSealKeyError},
      {"unsigned certificate", fixed_key(1, 1), unsigned_cert, store_key, signer, system_random(), kSealCertError},
      {"certificate of another store key", fixed_key(1, 1), cert, lan_pubkey_hex(8), test::lan_signer(8),
       system_random(), kSealCertError},
      {"no ephemeral secret in eight draws", fixed_key(1, 1), cert, store_key, signer,
       ScriptedRandom{std::vector<uint8_t>(8, 0xFF)}.source(), kSealKeyError},
      {"signer of another key", fixed_key(1, 1), cert, store_key, test::lan_signer(8), system_random(), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = seal_data_key_for_device(c.key, c.cert, c.store_key, c.signer, c.random);
    ASSERT_TRUE(std::holds_alternative<int>(out));
    EXPECT_EQ(std::get<int>(out), c.expected);
  }
  // Seven bad draws, then a valid secret.
  auto late = seal_data_key_for_device(fixed_key(1, 1), cert, store_key, signer,
                                       ScriptedRandom{std::vector<uint8_t>(7, 0xFF)}.source());
  // The eighth draw still counts. With the row of eight bad draws above, this fixes the limit from
  // both sides.
  EXPECT_TRUE(std::holds_alternative<SealedEnvelope>(late));
}

TEST(LanDataKey, BindKeysDependOnPurposeCertificateAndSaltOrder) {
  const DataKey key = fixed_key(0x42, 3);
  const auto session = lan_secret(0x21);
  const std::string a = device_cert_id(shop_id(), 1), b = device_cert_id(shop_id(), 2);
  // The reference for the next two: one changes only the certificate, the other only the purpose,
  // and each must give a different key.
  const auto seal_a = derive_lan_bind_key(key, session, "seal", shop_id(), a);
  const auto seal_b = derive_lan_bind_key(key, session, "seal", shop_id(), b);
  const auto proof_a = derive_lan_bind_key(key, session, "proof", shop_id(), a);
  ASSERT_TRUE(seal_a && seal_b && proof_a);
  EXPECT_NE(lan_hex(seal_a->view()), lan_hex(seal_b->view()));
  EXPECT_NE(lan_hex(seal_a->view()), lan_hex(proof_a->view()));
  // Ids must be lower-case and of full length; a bad one is reported as "bind". An all-zero
  // session or data key, or version 0, is reported as "key".
  EXPECT_EQ(derive_lan_bind_key(key, session, "seal", shop_id(), to_upper_unicode(a)).message(), "lan-key: bind");
  EXPECT_EQ(derive_lan_bind_key(key, session, "seal", "abc", a).message(), "lan-key: bind");
  EXPECT_EQ(derive_lan_bind_key(key, lan_secret(0), "seal", shop_id(), a).message(), "lan-key: key");
  EXPECT_EQ(derive_lan_bind_key(fixed_key(0, 3), session, "seal", shop_id(), a).message(), "lan-key: key");
  EXPECT_EQ(derive_lan_bind_key(fixed_key(1, 0), session, "seal", shop_id(), a).message(), "lan-key: key");
  // Plain fill bytes are enough here, since the test only compares what the derivations make of
  // different inputs.
  std::array<uint8_t, 33> point{}, first{}, second{};
  point.fill(2);
  first.fill(3);
  second.fill(4);
  EXPECT_NE(lan_hex(lan_data_key_kdf(point, first, second).view()), lan_hex(lan_data_key_kdf(point, second, first).view()));
  // The same three inputs give unrelated data-key and session-key results, so one exchange can
  // feed both derivations.
  EXPECT_NE(lan_hex(lan_data_key_kdf(point, first, second).view()),
            lan_hex(lan_session_key_kdf(point, first, second).view()));
}

}  // namespace
}  // namespace qs::lan_sync
