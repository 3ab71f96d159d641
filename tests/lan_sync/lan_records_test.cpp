/*
 * Checks the signed records of the store copy from the bottom up: canonical text, signatures over
 * it, device certificates, revocation lists, and at the end display names. The helpers build
 * well-formed records at a fixed time with keys made from a fill byte, so a case starts from a
 * good record, spoils one thing and names the answer it expects. Where both sides must agree, the
 * same input also goes to the second device in one batch and the answers are compared by index.
 * Many cases sit exactly on a limit and 1 ms or one item past it, so a changed comparison shows at
 * once.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64_reading.h"
#include "base/json.h"
#include "base/text.h"
#include "crypto/ec.h"
#include "crypto/hash.h"
#include "crypto/signed_message.h"
#include "lan_device.h"
#include "lan_sync/lan_records.h"
#include "records/canonical_text.h"

namespace qs::lan_sync {
namespace {

using test::lan_device_batch;
using test::lan_pubkey_hex;
using test::lan_signed;

constexpr int64_t kT0 = 1'760'000'000'000;  // the certificates' issuedAt
constexpr uint8_t kStore = 7;               // the store key's secret fill
// The device's secret fill; its key also serves as the wrong key where a check expects the
// store's.
constexpr uint8_t kDevice = 9;

// Text that does not parse fails the test but still returns a null value, so the caller goes on
// without reading an empty result.
Json parse(std::string_view text) {
  auto v = json_parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

std::string store_id() { return std::string(64, 'a'); }

// By default the certificate has the longest life allowed, so adding 1 ms to notAfter is enough to
// break that rule.
Json unsigned_cert(const std::string& role = "replica", int64_t serial = 1, int64_t issued = kT0,
                   int64_t not_after = kT0 + kMaxCertLifetimeMs) {
  return test::lan_unsigned_cert(store_id(), kDevice, serial, role, issued, not_after);
}

Json signed_cert(Json cert = unsigned_cert()) { return lan_signed(kCertTag, cert, kStore); }

// Signed with the store key even when another store is named, so a list for another store differs
// in its storeId and not in who signed it.
Json revocation_list(std::vector<std::string> revoked, int64_t issued, int64_t pruned = 0, int64_t seq = 1,
                     const std::string& store = store_id()) {
  Json list{{"v", 1}, {"storeId", store}, {"seq", seq}, {"revoked", revoked}, {"issuedAt", issued},
            {"prunedBefore", pruned}};
  return lan_signed(kRevokeTag, list, kStore);
}

// Works for any result variant that can hold a CertError: its name is the outcome, and whatever
// else the variant holds counts as ok.
template <class V>
std::string outcome(const V& result) {
  if (const auto* e = std::get_if<CertError>(&result)) return std::string(cert_error_name(*e));
  return "ok";
}

// ------------------------------------------------------------ canonical text

TEST(LanCanonicalText, WritesRfc8785AndAgreesWithTheSecondDevice) {
  struct Case {
    const char* json;
    const char* expected;  // nullptr: "canonical"
  };
  // Integers pass up to 9007199254740991 (2^53 − 1) on either side of zero, and one further is
  // refused. Numbers written with a point or an exponent are refused even when they are whole, as
  // 5.0 and 1e2 are, and also when nested inside other values.
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"Z":2})", R"({"Z":2,"a":1})"},
      // U+1F600 is a surrogate pair (D83D) and sorts before U+FF61.
      {R"({"｡":1,"😀":2,"é":3})", R"({"é":3,"😀":2,"｡":1})"},
      {R"({"k" : [ "q\"\\/\u0001\u001f\b\f\n\r\t\u007f한" , true , null ]})",
       "{\"k\":[\"q\\\"\\\\/\\u0001\\u001f\\b\\f\\n\\r\\t\x7f한\",true,null]}"},
      {R"([9007199254740991,-9007199254740991,0])", R"([9007199254740991,-9007199254740991,0])"},
      {R"([9007199254740992])", nullptr},
      {R"([-9007199254740992])", nullptr},
      {R"({"a":{"b":[1.5]}})", nullptr},
      {R"([5.0])", nullptr},
      {R"([1e2])", nullptr},
  };
  Json requests = Json::array();
  // The batch is sent once for all cases, so answers[i] belongs to cases[i].
  for (const auto& c : cases) requests.push_back({{"op", "canon"}, {"value", parse(c.json)}});
  const Json answers = lan_device_batch(requests);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].json);
    const auto text = canonical_json_text(parse(cases[i].json));
    if (cases[i].expected == nullptr) {
      EXPECT_FALSE(text);
      // The second device has to refuse the same values; a text that only one side could write
      // could never be verified by the other.
      EXPECT_EQ(answers[i].value("error", ""), "canonical");
    } else {
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, cases[i].expected);
      EXPECT_EQ(answers[i].value("text", ""), *text);
    }
  }
}

// ------------------------------------------------------------ signed records

TEST(LanSignedRecord, EachSideVerifiesTheOthersSignatures) {
  const Json cert = unsigned_cert();
  // The members are not in sorted order here, so the signatures agree only if both sides bring
  // them into canonical order first.
  const Json list = parse(R"({"v":1,"storeId":")" + store_id() +
                          R"(","seq":3,"revoked":[],"issuedAt":1760000000000,"prunedBefore":0})");
  const Json ours_cert = signed_cert(cert);
  const Json ours_list = lan_signed(kRevokeTag, list, kStore);
  // Two records signed here are checked there, then the certificate is checked under the list's
  // tag, and last the second device signs two records to be checked here. The third must come back
  // invalid: the tag is part of what is signed, so a signature for one kind of record cannot pass
  // for another.
  const Json answers = lan_device_batch(Json::array({
      {{"op", "verify"}, {"tag", kCertTag}, {"key", lan_pubkey_hex(kStore)}, {"record", ours_cert}},
      {{"op", "verify"}, {"tag", kRevokeTag}, {"key", lan_pubkey_hex(kStore)}, {"record", ours_list}},
      {{"op", "verify"}, {"tag", kRevokeTag}, {"key", lan_pubkey_hex(kStore)}, {"record", ours_cert}},
      {{"op", "sign"}, {"tag", kCertTag}, {"priv", test::lan_hex(test::lan_secret(kStore))}, {"record", cert}},
      {{"op", "sign"}, {"tag", kRequestTag}, {"priv", test::lan_hex(test::lan_secret(kDevice))}, {"record", list}},
  }));
  EXPECT_EQ(answers[0], Json({{"valid", true}}));
  EXPECT_EQ(answers[1], Json({{"valid", true}}));
  EXPECT_EQ(answers[2], Json({{"valid", false}}));
  // RFC 6979 on both sides: the same signature, accepted here.
  EXPECT_EQ(answers[3]["sig"], ours_cert["sig"]);
  EXPECT_TRUE(verify_store_signature(kCertTag, answers[3], lan_pubkey_hex(kStore)));
  // A list signed with the device's key under the request tag verifies, because this check looks
  // at tag, key and signature and not at what kind of record it is given.
  EXPECT_TRUE(verify_store_signature(kRequestTag, answers[4], lan_pubkey_hex(kDevice)));
  EXPECT_FALSE(verify_store_signature(kRequestTag, answers[4], lan_pubkey_hex(kStore)));
  // Members in another order sign the same text.
  Json reordered = Json::object();
  for (auto it = ours_cert.crbegin(); it != ours_cert.crend(); ++it) reordered[it.key()] = it.value();
  EXPECT_TRUE(verify_store_signature(kCertTag, reordered, lan_pubkey_hex(kStore)));
}

// A record signed before the chain's prefix was used (certificates and key
// lists kept in files) still verifies; what is signed now differs from it.
TEST(LanSignedRecord, EarlierPrefixStillVerifies) {
  const Json cert = unsigned_cert();
  // The signed message is the tag, a line break, and "sha256:" with the hex digest of the record's
  // canonical text. It is built by hand because the signing helper would use the present prefix.
  const std::string message =
      std::string(kCertTag) + "\nsha256:" + test::lan_hex(sha256(bytes_of(*canonical_json_text(cert))));
  const Hash256 h = prefixed_message_digest("Dorod Signed Message:\n", message);
  const auto rs = ecdsa_sign(test::lan_secret(kStore), h);
  ASSERT_TRUE(rs);
  std::string sig;
  // ecdsa_sign gives r and s but not the recovery id, so the four possible ids are tried until one
  // recovers the store's key. An id that recovers no key is skipped.
  for (int id = 0; id < 4 && sig.empty(); ++id) {
    const auto full = ecdsa_recover(h, RecoverableSignature{*rs, id});
    const auto key = full ? ec_pubkey_compress(*full) : std::nullopt;
    if (!key || test::lan_hex(*key) != lan_pubkey_hex(kStore)) continue;
    // The header byte is 31 plus the id, the form for a compressed key; with 32 bytes each of r
    // and s this makes 65.
    sig = std::string(1, static_cast<char>(31 + id)) + std::string(rs->begin(), rs->end());
  }
  ASSERT_EQ(sig.size(), 65u);
  Json earlier = cert;
  earlier["sig"] = base64_encode(sig);
  // Only the prefix may be the earlier one: another tag or another key is still refused.
  EXPECT_TRUE(verify_store_signature(kCertTag, earlier, lan_pubkey_hex(kStore)));
  EXPECT_FALSE(verify_store_signature(kRevokeTag, earlier, lan_pubkey_hex(kStore)));
  EXPECT_FALSE(verify_store_signature(kCertTag, earlier, lan_pubkey_hex(kDevice)));
  EXPECT_NE(signed_cert(cert)["sig"], earlier["sig"]);
}

// s replaced by n − s: the same signature in its high form.
void flip_s(uint8_t* s) {
  static const uint8_t n[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xBA, 0xAE, 0xDC, 0xE6, 0xAF, 0x48,
                                0xA0, 0x3B, 0xBF, 0xD2, 0x5E, 0x8C, 0xD0, 0x36, 0x41, 0x41};
  // Subtracts in place from the last byte to the first, as the numbers are big-endian. With 0x41
  // in n and 0x42 in s the difference is −1, so the byte becomes 0xFF and 1 is borrowed from the
  // next one.
  int borrow = 0;
  for (int i = 31; i >= 0; --i) {
    const int d = n[i] - s[i] - borrow;
    borrow = d < 0;
    s[i] = static_cast<uint8_t>(d & 0xFF);
  }
}

// Changes the raw bytes behind a signature and encodes them again, so the Base64 itself stays well
// formed. The record must already carry a readable signature.
std::string sig_with(const Json& record, const std::function<void(std::string&)>& change) {
  std::string raw = *base64_decode(record["sig"].get<std::string>());
  change(raw);
  return base64_encode(raw);
}

TEST(LanSignedRecord, VerifyingRefusesEveryOtherFormOfTheSignature) {
  const Json good = signed_cert();
  const std::string key = lan_pubkey_hex(kStore);
  ASSERT_TRUE(verify_store_signature(kCertTag, good, key));
  const std::string sig = good["sig"].get<std::string>();
  // The last Base64 character carries 2 free bits: another character can
  // decode to the same 65 bytes.
  std::string stray = sig;
  // 65 bytes make 88 characters with one "=" at the end, so the last character that carries data
  // is the one before it.
  const char last = stray[stray.size() - 2];
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Keeps the upper four of the character's six bits and moves the two free ones on by one: E is
  // 4, which becomes 5, F.
  stray[stray.size() - 2] = alphabet[(alphabet.find(last) & ~3u) | ((alphabet.find(last) + 1) & 3u)];
  const std::string high_s = sig_with(good, [](std::string& raw) {
    // Recovery id flipped with it: the same key, high s.
    flip_s(reinterpret_cast<uint8_t*>(raw.data()) + 33);
    // The header trades 31 for 32, or 33 for 34, and back. Without this the high s would recover
    // another key, and the case would be refused for that instead of for its form.
    raw[0] = static_cast<char>(31 + ((raw[0] - 31) ^ 1));
  });
  struct Case {
    const char* name;
    Json sig;
    std::string_view tag = kCertTag;
    // Left empty it means the store's own key, so a case names a key only when the key is what is
    // wrong.
    std::string key;
  };
  // Headers 31 to 34 are the compressed forms: taking 4 from a good one gives the uncompressed
  // form, and 35 lies just past the range. The last cases leave the signature good and change the
  // tag or the key; even the right key is refused in upper case.
  const std::vector<Case> cases = {
      {"stray trailing bits", stray},
      {"high s", high_s},
      {"header 27 (uncompressed)", sig_with(good, [](std::string& raw) { raw[0] = static_cast<char>(raw[0] - 4); })},
      {"header 35", sig_with(good, [](std::string& raw) { raw[0] = 35; })},
      {"64 bytes", base64_encode(base64_decode(sig)->substr(0, 64))},
      {"no padding", sig.substr(0, sig.size() - 1)},
      {"not a text", Json(12)},
      {"over 200 characters", std::string(201, 'A')},
      {"other tag", sig, kRevokeTag},
      {"other key", sig, kCertTag, lan_pubkey_hex(kDevice)},
      {"upper-case key", sig, kCertTag, to_upper_unicode(key)},
  };
  // Without these two checks the first case could pass for the wrong reason, by being the good
  // signature itself or by decoding to other bytes.
  ASSERT_NE(stray, sig);
  ASSERT_EQ(base64_decode(stray, Base64Reading::lenient).value_or(""), *base64_decode(sig)) << "the stray form must decode alike";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = good;
    record["sig"] = c.sig;
    EXPECT_FALSE(verify_store_signature(c.tag, record, c.key.empty() ? key : c.key));
  }
  // The signature is good but belongs to serial 1, so changing a single member must break it.
  Json changed = good;
  changed["serial"] = 2;
  EXPECT_FALSE(verify_store_signature(kCertTag, changed, key));
}

TEST(LanSignedRecord, SigningNamesWhatFailed) {
  const std::string key = lan_pubkey_hex(kStore);
  // Stands for a signer that gives no answer at all.
  const StoreSigner refuses = [](std::span<const uint8_t, 32>) { return std::optional<std::array<uint8_t, 64>>(); };
  // r and s filled with 0xFF both exceed the curve's order, so these 64 bytes are no signature
  // although the signer did answer.
  const StoreSigner overflow = [](std::span<const uint8_t, 32>) {
    std::array<uint8_t, 64> all{};
    all.fill(0xFF);
    return std::optional(all);
  };
  const StoreSigner high_s = [](std::span<const uint8_t, 32> h) {
    // The signer's s in its high form is brought low again.
    auto rs = *ecdsa_sign(test::lan_secret(kStore), h);
    // r takes the first 32 bytes and s the rest; there is no header byte yet.
    flip_s(rs.data() + 32);
    return std::optional(rs);
  };
  struct Case {
    const char* name;
    Json record;
    std::string key;
    StoreSigner signer;
    // The number of the SignError: 0 when record or key is unfit before the signer's answer
    // matters, 1 when the signer gives nothing usable, 2 when the signature belongs to another
    // key. Reordering that enum breaks these cases.
    int expected;  // -1: signed
  };
  const std::vector<Case> cases = {
      {"not an object", Json::array({1}), key, test::lan_signer(kStore), 0},
      {"upper-case key", unsigned_cert(), to_upper_unicode(key), test::lan_signer(kStore), 0},
      {"fraction", Json{{"a", 1.5}}, key, test::lan_signer(kStore), 0},
      {"signer refuses", unsigned_cert(), key, refuses, 1},
      {"no signature", unsigned_cert(), key, overflow, 1},
      {"other secret", unsigned_cert(), key, test::lan_signer(kDevice), 2},
      {"high s", unsigned_cert(), key, high_s, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = sign_store_record(kCertTag, c.record, c.key, c.signer);
    if (c.expected < 0) {
      ASSERT_TRUE(std::holds_alternative<Json>(out));
      // Verification refuses a high s, so passing here shows that signing brought it low.
      EXPECT_TRUE(verify_store_signature(kCertTag, std::get<Json>(out), key));
    } else {
      ASSERT_TRUE(std::holds_alternative<SignError>(out));
      EXPECT_EQ(static_cast<int>(std::get<SignError>(out)), c.expected);
    }
  }
  // An old "sig" is replaced.
  Json resigned = signed_cert();
  // If the old "sig" were part of the signed text, the new signature would differ from that of the
  // plain certificate; the last line expects them equal.
  resigned["sig"] = "x";
  const auto again = sign_store_record(kCertTag, resigned, key, test::lan_signer(kStore));
  ASSERT_TRUE(std::holds_alternative<Json>(again));
  EXPECT_EQ(std::get<Json>(again)["sig"], signed_cert()["sig"]);
}

// ------------------------------------------------------------ certificates

TEST(LanDeviceCert, IdDependsOnStoreAndSerialOnly) {
  // The id is the SHA-256 of the canonical text of an array of tag, store and serial. The second
  // device writes that text, the next check pins it letter by letter, and the hash is taken over
  // exactly those bytes.
  const Json answers = lan_device_batch(
      Json::array({{{"op", "canon"}, {"value", Json::array({kCertTag, store_id(), 42})}}}));
  const std::string text = answers[0].value("text", "");
  EXPECT_EQ(text, R"(["QUILLSTONE-DEVICE-CERT-V1",")" + store_id() + R"(",42])");
  EXPECT_EQ(device_cert_id(store_id(), 42), test::lan_hex(sha256(bytes_of(text))));
  // Another role with the same serial: the id follows from store and serial, while role and scopes
  // are read separately.
  const auto parts = parse_device_cert(signed_cert(unsigned_cert("scanner", 42)), true);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->cert_id, device_cert_id(store_id(), 42));
  EXPECT_EQ(parts->scopes, (std::vector<std::string>{"read", "ticket-check"}));
  EXPECT_EQ(parts->device_pubkey, lan_pubkey_hex(kDevice));
}

// Reading takes no store key, so it judges shape alone. The changed certificates need not be
// signed again, and a broken signature cannot be what refuses them.
TEST(LanDeviceCert, ReadingRefusesEveryShapeRule) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool sig_required = true;
  };
  const Json base = signed_cert();
  // The case that changes nothing is refused because a "sig" is present where none is wanted. 1.0
  // is no integer to the reader although it equals 1. A serial must lie from 1 to 2^53 − 1, and a
  // deviceId must belong to the key beside it.
  const std::vector<Case> cases = {
      {"extra member", [](Json& c) { c["note"] = "x"; }},
      {"missing member", [](Json& c) { c.erase("role"); }},
      {"sig when not required", [](Json&) {}, false},
      {"sig not a text", [](Json& c) { c["sig"] = 1; }},
      {"v 2", [](Json& c) { c["v"] = 2; }},
      {"v 1.0", [](Json& c) { c["v"] = 1.0; }},
      {"upper-case storeId", [](Json& c) { c["storeId"] = std::string(64, 'A'); }},
      {"short storeId", [](Json& c) { c["storeId"] = std::string(63, 'a'); }},
      {"deviceId of another key", [](Json& c) { c["deviceId"] = std::string(64, 'b'); }},
      {"upper-case key", [](Json& c) { c["devicePubKey"] = to_upper_unicode(c["devicePubKey"].get<std::string>()); }},
      {"key off the curve", [](Json& c) { c["devicePubKey"] = "02" + std::string(64, 'f'); }},
      {"serial 0", [](Json& c) { c["serial"] = 0; }},
      {"serial 2^53", [](Json& c) { c["serial"] = 9007199254740992ULL; }},
      {"unknown role", [](Json& c) { c["role"] = "owner"; }},
      {"scope of another role", [](Json& c) { c["scopes"] = Json::array({"read", "draft"}); }},
      {"repeated scope", [](Json& c) { c["scopes"] = Json::array({"read", "read"}); }},
      {"no scope", [](Json& c) { c["scopes"] = Json::array(); }},
      {"thirty days and 1 ms", [](Json& c) { c["notAfter"] = kT0 + kMaxCertLifetimeMs + 1; }},
      {"notAfter = issuedAt", [](Json& c) { c["notAfter"] = kT0; }},
      {"issuedAt 0", [](Json& c) { c["issuedAt"] = 0; }},
      {"over 4096 bytes", [](Json& c) { c["sig"] = std::string(4000, 'A'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json cert = base;
    c.change(cert);
    EXPECT_FALSE(parse_device_cert(cert, c.sig_required));
  }
  // The signature must be there when it is required and absent when it is not; both good forms
  // pass so that the refusals above mean something.
  EXPECT_TRUE(parse_device_cert(base, true));
  EXPECT_TRUE(parse_device_cert(unsigned_cert(), false));
  EXPECT_FALSE(parse_device_cert(unsigned_cert(), true));
  // Only scopes allowed for the role, in any order.
  Json some = unsigned_cert("staff-pc");
  // A certificate may hold fewer scopes than its role allows, and they need not be sorted.
  some["scopes"] = Json::array({"draft", "read"});
  EXPECT_TRUE(parse_device_cert(some, false));
}

TEST(LanDeviceCert, ChecksInOrderAtTheirBoundaries) {
  const std::string key = lan_pubkey_hex(kStore);
  const Json good = signed_cert();  // replica, kT0 to kT0 + 30 days
  // Still a well-formed certificate, so only its signature can give it away.
  Json tampered = good;
  tampered["serial"] = 5;
  Json misshapen = good;
  misshapen["x"] = 1;
  struct Case {
    const char* name;
    const Json* cert;
    std::string key;
    int64_t now;
    std::vector<std::string> scopes;
    const char* expected;
  };
  // Cases with two faults show the order: a bad clock is named before a bad shape, and a bad shape
  // before a missing store key. The clock may run 30 s behind issuedAt, but notAfter itself is
  // already too late. Asking for no scope passes, and of several asked it is enough to hold one:
  // "draft" with "read" is ok, "draft" alone is not.
  const std::vector<Case> cases = {
      {"valid", &good, key, kT0, {}, "ok"},
      {"clock before 2001", &good, key, kMinClockTime - 1, {}, "bad-clock"},
      {"clock after 9999", &misshapen, key, kMaxRecordTime + 1, {}, "bad-clock"},
      {"shape before signature", &misshapen, "", kT0, {}, "shape"},
      {"no store key", &good, "", kT0, {}, "signature"},
      {"other store key", &good, lan_pubkey_hex(kDevice), kT0, {}, "signature"},
      {"tampered", &tampered, key, kT0, {}, "signature"},
      {"30 s early", &good, key, kT0 - 30000, {}, "ok"},
      {"30.001 s early", &good, key, kT0 - 30001, {}, "not-yet"},
      {"last ms", &good, key, kT0 + kMaxCertLifetimeMs - 1, {}, "ok"},
      {"at notAfter", &good, key, kT0 + kMaxCertLifetimeMs, {}, "expired"},
      {"one scope of two", &good, key, kT0, {"draft", "read"}, "ok"},
      {"scope not held", &good, key, kT0, {"draft"}, "scope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(check_device_cert(*c.cert, c.key, c.now, c.scopes)), c.expected);
  }
}

// ------------------------------------------------------------ revocation lists

TEST(LanRevocationList, ReadingRefusesShapeThenStoreThenSignature) {
  const std::string key = lan_pubkey_hex(kStore);
  const std::string id1(64, '1'), id2(64, '2');
  // seq 3 and prunedBefore 5 differ from the helper's defaults, so the values read back below can
  // only come from this list.
  const Json good = revocation_list({id1, id2}, kT0, 5, 3);
  struct Case {
    const char* name;
    Json list;
    std::string store;
    const char* expected;
  };
  // Signs again after the change, so that the shape is the only thing wrong. Without that the old
  // signature stays, as the tampered case needs, or is missing altogether.
  auto with = [&](const std::function<void(Json&)>& change, bool resign = true) {
    Json l = good;
    change(l);
    return resign ? lan_signed(kRevokeTag, l, kStore) : l;
  };
  const std::vector<Case> cases = {
      {"valid", good, store_id(), "ok"},
      {"repeated id", with([&](Json& l) { l["revoked"] = Json::array({id1, id1}); }), store_id(), "shape"},
      {"ids out of order", with([&](Json& l) { l["revoked"] = Json::array({id2, id1}); }), store_id(), "shape"},
      {"upper-case id", with([&](Json& l) { l["revoked"] = Json::array({std::string(64, 'A')}); }), store_id(), "shape"},
      {"901 ids", with([&](Json& l) {
         // Counting up in hex padded to 64 digits gives ids that are distinct and already sorted,
         // so their number is the only rule broken. The buffer needs 65 bytes for the closing
         // zero.
         Json ids = Json::array();
         for (int i = 0; i < 901; ++i) {
           char buf[65];
           std::snprintf(buf, sizeof buf, "%064x", i);
           ids.push_back(std::string(buf));
         }
         l["revoked"] = ids;
       }), store_id(), "shape"},
      {"prunedBefore after issuedAt", with([](Json& l) { l["prunedBefore"] = kT0 + 1; }), store_id(), "shape"},
      {"seq 0", with([](Json& l) { l["seq"] = 0; }), store_id(), "shape"},
      {"extra member", with([](Json& l) { l["autoRefresh"] = false; }), store_id(), "shape"},
      {"no sig", with([](Json& l) { l.erase("sig"); }, false), store_id(), "shape"},
      {"other store", good, std::string(64, 'b'), "other-store"},
      {"tampered", with([](Json& l) { l["seq"] = 4; }, false), store_id(), "signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_revocation_list(c.list, key, c.store);
    EXPECT_EQ(outcome(read), c.expected);
    // Reached only where the list was accepted, which is the unchanged one.
    if (const auto* parts = std::get_if<RevocationListParts>(&read)) {
      EXPECT_EQ(parts->revoked, (std::vector<std::string>{id1, id2}));
      EXPECT_EQ(parts->seq, 3);
      EXPECT_EQ(parts->pruned_before, 5);
    }
  }
  // 900 ids pass.
  Json ids = Json::array();
  // The largest list allowed, signed again after the ids are put in; with the 901 above it fixes
  // the limit on both sides.
  for (int i = 0; i < 900; ++i) {
    char buf[65];
    std::snprintf(buf, sizeof buf, "%064x", i);
    ids.push_back(std::string(buf));
  }
  Json full = good;
  full["revoked"] = ids;
  EXPECT_EQ(outcome(parse_revocation_list(lan_signed(kRevokeTag, full, kStore), key, store_id())), "ok");
}

TEST(LanRevocationList, CertificateAgainstTheListAtItsBoundaries) {
  const std::string key = lan_pubkey_hex(kStore);
  const Json cert = signed_cert();  // serial 1
  const std::string own_id = device_cert_id(store_id(), 1);
  // One second into the certificate's life, so that it is valid by itself and only the list
  // decides.
  const int64_t now = kT0 + 1000;
  const Json fresh = revocation_list({}, now);
  // A JSON null, as opposed to the null pointer of another case; both count as having no list.
  const Json null_list;
  const Json other_store = revocation_list({}, now, 0, 1, std::string(64, 'b'));
  // Changed after signing and not signed again, so the shape holds and the signature does not.
  Json unsigned_list = fresh;
  unsigned_list["seq"] = 2;
  const Json bad_shape = revocation_list({}, now, 0, 1, std::string(64, 'B'));
  // A list may be dated up to 30 s ahead of the clock, the same margin a certificate gets, and may
  // be up to kListFreshnessMs old; each pair here has one list on the limit and one 1 ms past it.
  const Json early = revocation_list({}, now + 30001);
  const Json edge_early = revocation_list({}, now + 30000);
  const Json day_old = revocation_list({}, now - kListFreshnessMs);
  const Json stale = revocation_list({}, now - kListFreshnessMs - 1);
  // The ids must be sorted, so the one made of zeros goes before the certificate's own.
  const Json listed = revocation_list({std::string(64, '0'), own_id}, now);
  // This prunedBefore lies far after the list's issuedAt, so the list would be refused by itself.
  // Read at the certificate's notAfter the answer must still be "expired", which shows that the
  // certificate is judged before the list.
  const Json pruned_at = revocation_list({}, now, kT0 + kMaxCertLifetimeMs - 2);
  // notAfter N; lists issued 20 s later, read at N − 1.
  const int64_t n = kT0 + kMaxCertLifetimeMs;
  // A list may drop ids of certificates that ended by prunedBefore, so one with notAfter at or
  // before it counts as revoked. With prunedBefore N that holds, with N − 1 it does not. Issuing
  // at N + 20 s keeps prunedBefore within the list's own date, and reading at N − 1 is 20.001 s
  // early, inside the 30 s margin, while the certificate is still valid.
  const Json pruned_edge = revocation_list({}, n + 20000, n);
  const Json pruned_below = revocation_list({}, n + 20000, n - 1);
  struct Case {
    const char* name;
    const Json* list;
    int64_t now;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"fresh", &fresh, now, "ok"},
      {"no list", nullptr, now, "no-revocation-list"},
      {"null list", &null_list, now, "no-revocation-list"},
      {"list shape", &bad_shape, now, "shape"},
      {"other store", &other_store, now, "other-store"},
      {"list signature", &unsigned_list, now, "signature"},
      {"list 30 s early", &edge_early, now, "ok"},
      {"list 30.001 s early", &early, now, "not-yet"},
      {"one day old", &day_old, now, "ok"},
      {"one day and 1 ms", &stale, now, "stale-revocation-list"},
      {"listed", &listed, now, "revoked"},
      {"notAfter at prunedBefore", &pruned_edge, n - 1, "revoked"},
      {"notAfter after prunedBefore", &pruned_below, n - 1, "ok"},
      {"certificate first", &pruned_at, n, "expired"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No scope is asked for, so a scope can never be the reason for an answer here.
    EXPECT_EQ(outcome(check_cert_against_list(cert, key, c.now, {}, c.list)), c.expected);
  }
  // The variant with the list already read gives the same answers.
  EXPECT_EQ(outcome(check_cert_against_read_list(cert, key, now, {}, parse_revocation_list(listed, key, store_id()))),
            "revoked");
  // Here a missing optional, not a null pointer, says that there is no list.
  EXPECT_EQ(outcome(check_cert_against_read_list(cert, key, now, {}, std::nullopt)), "no-revocation-list");
  EXPECT_EQ(outcome(check_cert_against_read_list(cert, key, now, {}, parse_revocation_list(fresh, key, store_id()))),
            "ok");
}

// Repeats whole UTF-8 sequences, which the string constructor with a count cannot do for a letter
// of more than one byte.
std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(LanDisplayName, TrimsAndRefusesControlsAndLength) {
  struct Case {
    std::string in;
    std::optional<std::string> out;
  };
  // Length is counted in characters, not bytes: forty times "가" is 120 bytes and passes. Spaces at
  // the ends are cut first, so a name of spaces is as empty as "". Control characters are refused
  // also above ASCII (C2 85 is U+0085), while the no-break space C2 A0 is kept. A byte that is no
  // UTF-8 refuses the whole name instead of being replaced.
  const std::vector<Case> cases = {
      {"  카운터 1 ", "카운터 1"},
      {std::string(40, 'x'), std::string(40, 'x')},
      {std::string(41, 'x'), std::nullopt},
      {repeat("가", 40), repeat("가", 40)},
      {repeat("가", 41), std::nullopt},
      {"tab\there", std::nullopt},
      {"del\x7f", std::nullopt},
      {"c1\xc2\x85x", std::nullopt},
      {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"bad\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(clean_display_name(c.in), c.out);
  }
}

}  // namespace
}  // namespace qs::lan_sync
