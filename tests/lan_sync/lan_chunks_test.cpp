/*
 * Checks the sealing, opening and reply proofs of LAN chunks, partly against a second device, a
 * Python process that answers a list of requests in order. Bindings, nonces and secrets are fixed,
 * so results can be compared directly. Chunks are sealed here or by the double, then opened, and
 * the result is flattened to a short string such as "0 sealed". The double also seals what
 * `seal_chunk` refuses, which is how the opener's own limits are reached.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/base64_reading.h"
#include "base/json.h"
#include "base/text.h"
#include "lan_device.h"
#include "lan_sync/lan_chunks.h"

namespace qs::lan_sync {
namespace {

using test::lan_device_batch;
using test::lan_hex;
using test::lan_secret;

// Each hex field has its own fill digit, so a field mixed up with another changes the result
// instead of passing unnoticed. Tests that need a mismatch copy this and change one field.
ChunkBinding push_binding() {
  return ChunkBinding{std::string(64, 'e'), std::string(64, '1'), std::string(64, '2'), "push", std::string(64, '3'), 0};
}

Json binding_json(const ChunkBinding& b) {
  return Json{{"storeId", b.store_id}, {"certId", b.cert_id},     {"deviceId", b.device_id},
              {"direction", b.direction}, {"chunkId", b.chunk_id}, {"cursor", b.cursor}};
}

// `%016x` gives 16 lower-case digits: entry 10 gets 000000000000000a. One digit fewer would be
// refused as an id. The buffer has one more byte for the terminating null.
Json entry(int n, Json data = Json::object()) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  return Json{{"id", id}, {"origin", std::string(16, 'a')}, {"seq", n}, {"ts", 1000 + n}, {"kind", "order"},
              {"data", std::move(data)}};
}

// Numbers from 0, so the ids differ and the first entry has seq 0, which the opener must accept.
Json entries(int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(entry(i));
  return out;
}

std::array<uint8_t, 24> nonce_of(uint8_t fill) {
  std::array<uint8_t, 24> n;
  n.fill(fill);
  return n;
}

// A refusal is recorded as a failure without stopping the test; the null value returned then keeps
// a throwing `std::get` from being reached.
Json sealed_of(const Json& list, const ChunkBinding& b = push_binding(), int64_t version = 2) {
  auto out = seal_chunk(list, lan_secret(0x31), version, b, nonce_of(5));
  EXPECT_TRUE(std::holds_alternative<Json>(out));
  return std::holds_alternative<Json>(out) ? std::get<Json>(out) : Json();
}

// Kind and text are joined by one space, so a refusal with no text ends in that space: kind 2 with
// an empty text reads "2 ".
std::string outcome(const std::variant<Json, ChunkError>& r) {
  if (const auto* e = std::get_if<ChunkError>(&r)) return std::to_string(e->kind) + " " + e->text;
  return "ok";
}

// The two sides seal with different nonces, fill 5 here and fill 6 in the double, so what must
// agree is the list each gets back, not the ciphertext. Chunk ids and proofs are compared as
// values.
TEST(LanChunk, SealedOnEitherSideOpensOnTheOther) {
  const ChunkBinding b = push_binding();
  const Json list = Json::array({entry(1, Json{{"name", "아메리카노"}, {"n", 2}}), entry(2)});
  const Json ours = sealed_of(list);
  std::vector<std::string> ids = {list[0]["id"], list[1]["id"]};
  const std::string nonce32(32, '7');
  const Json details = Json::array({chunk_id(b.device_id, ids), 2});
  const auto proof = lan_reply_proof(lan_secret(0x32), "push", 2, b.store_id, b.cert_id, b.device_id, nonce32, details);
  ASSERT_TRUE(proof);
  const Json pull_details = Json::array({0, 120, true, std::string(64, '9'), nullptr});
  const auto pull_proof =
      lan_reply_proof(lan_secret(0x32), "pull", 2, b.store_id, b.cert_id, b.device_id, nonce32, pull_details);
  // One batch, one process: answers 0 to 4 match the requests by position, so a request added in
  // the middle shifts the indexes checked below.
  const Json answers = lan_device_batch(Json::array({
      {{"op", "openchunk"}, {"sealKey", lan_hex(lan_secret(0x31))}, {"version", 2}, {"binding", binding_json(b)},
       {"sealed", ours}},
      {{"op", "sealchunk"}, {"sealKey", lan_hex(lan_secret(0x31))}, {"version", 2}, {"binding", binding_json(b)},
       {"nonce", lan_hex(nonce_of(6))}, {"entries", list}},
      {{"op", "chunkid"}, {"deviceId", b.device_id}, {"ids", ids}},
      {{"op", "proof"}, {"proofKey", lan_hex(lan_secret(0x32))}, {"direction", "push"}, {"version", 2},
       {"storeId", b.store_id}, {"certId", b.cert_id}, {"deviceId", b.device_id}, {"nonce", nonce32},
       {"details", details}},
      {{"op", "proof"}, {"proofKey", lan_hex(lan_secret(0x32))}, {"direction", "pull"}, {"version", 2},
       {"storeId", b.store_id}, {"certId", b.cert_id}, {"deviceId", b.device_id}, {"nonce", nonce32},
       {"details", pull_details}},
  }));
  EXPECT_EQ(answers[0], Json({{"entries", list}}));
  const auto theirs = open_sealed_chunk(answers[1], lan_secret(0x31), 2, b);
  ASSERT_EQ(outcome(theirs), "ok");
  EXPECT_EQ(std::get<Json>(theirs), list);
  EXPECT_EQ(answers[2]["id"], chunk_id(b.device_id, ids));
  EXPECT_EQ(answers[3]["proof"], *proof);
  ASSERT_TRUE(pull_proof);
  EXPECT_EQ(answers[4]["proof"], *pull_proof);
  EXPECT_NE(*proof, *pull_proof);
}

TEST(LanChunk, OpeningRefusesInOrderWithItsKinds) {
  const ChunkBinding b = push_binding();
  const Json good = sealed_of(entries(3));
  auto changed = [&](const std::function<void(Json&)>& change) {
    Json s = good;
    change(s);
    return s;
  };
  ChunkBinding as_pull = b;
  as_pull.direction = "pull";
  ChunkBinding other_cert = b;
  other_cert.cert_id = std::string(64, '4');
  ChunkBinding other_cursor = b;
  other_cursor.cursor = 1;
  // The last Base64 character before "=" carries free bits.
  std::string ct = good["ct"].get<std::string>();
  const size_t pad = ct.find('=');
  const size_t last = (pad == std::string::npos ? ct.size() : pad) - 1;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string stray = ct;
  // Flips the lowest of the character's six bits: A (0) becomes B (1). Before one "=" two bits are
  // free, before two "=" four are, so the decoded bytes stay the same. Without padding no bit
  // would be free, and the check of `stray_same` would fail.
  stray[last] = alphabet[alphabet.find(ct[last]) ^ 1];
  const bool stray_same = base64_decode(stray, Base64Reading::lenient) == base64_decode(ct);
  struct Case {
    const char* name;
    Json sealed;
    ChunkBinding binding;
    int64_t version;
    const char* expected;
  };
  // The kinds show the order of the checks: 0 for the shape of the sealed object, 1 for a key
  // version other than the one it was sealed for, 2 for a chunk that does not open under this key
  // and binding. "shape before version" breaks both of the first two and must report 0. Text that
  // is not strict Base64 gives the same answer as a wrong nonce.
  const std::vector<Case> cases = {
      {"opens", good, b, 2, "ok"},
      {"fifth member", changed([](Json& s) { s["x"] = 1; }), b, 2, "0 sealed"},
      {"v 2", changed([](Json& s) { s["v"] = 2; }), b, 2, "0 sealed"},
      {"upper-case nonce", changed([](Json& s) { s["nonce"] = std::string(48, 'A'); }), b, 2, "0 sealed"},
      {"ct too long", changed([](Json& s) { s["ct"] = std::string(kMaxChunkCtText + 1, 'A'); }), b, 2, "0 sealed"},
      {"other key version", good, b, 3, "1 "},
      {"shape before version", changed([](Json& s) { s["v"] = 2; }), b, 3, "0 sealed"},
      {"opened as pull", good, as_pull, 2, "2 "},
      {"other certificate", good, other_cert, 2, "2 "},
      {"other cursor", good, other_cursor, 2, "2 "},
      {"stray Base64 bits", changed([&](Json& s) { s["ct"] = stray; }), b, 2, "2 "},
      {"not Base64", changed([](Json& s) { s["ct"] = "@@@@"; }), b, 2, "2 "},
      {"other nonce", changed([](Json& s) { s["nonce"] = std::string(48, '0'); }), b, 2, "2 "},
  };
  EXPECT_TRUE(stray_same) << "the stray text must decode to the same bytes";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(open_sealed_chunk(c.sealed, lan_secret(0x31), c.version, c.binding)), c.expected);
  }
}

TEST(LanChunk, EntriesAndSizesAtTheirLimits) {
  const ChunkBinding b = push_binding();
  // A plaintext the sealing side would not write reaches the opener only
  // through a device; the double seals it.
  auto bad_entry = [](const std::function<void(Json&)>& change) {
    Json e = entry(1);
    change(e);
    return Json::array({e});
  };
  struct Case {
    const char* name;
    Json list;
    const char* expected;
  };
  const std::string kind32(32, 'k');
  // It is also 34 UTF-8 bytes. With one more k it has 32 characters but 33 units, so the two cases
  // using it show that the limit counts UTF-16 units, not bytes or characters.
  const std::string kind_pairs = "\xF0\x9F\x98\x80" + std::string(30, 'k');  // 32 units, 31 characters
  const std::vector<Case> cases = {
      {"empty", Json::array(), "ok"},
      {"fifty", entries(50), "ok"},
      {"fifty-one", entries(51), "0 entries"},
      {"id of 15 digits", bad_entry([](Json& e) { e["id"] = std::string(15, 'a'); }), "0 entries"},
      {"id of 64 digits", bad_entry([](Json& e) { e["id"] = std::string(64, 'a'); }), "ok"},
      {"upper-case origin", bad_entry([](Json& e) { e["origin"] = std::string(16, 'A'); }), "0 entries"},
      {"seq -1", bad_entry([](Json& e) { e["seq"] = -1; }), "0 entries"},
      {"ts 1.5", bad_entry([](Json& e) { e["ts"] = 1.5; }), "0 entries"},
      {"kind of 32", bad_entry([&](Json& e) { e["kind"] = kind32; }), "ok"},
      {"kind of 32 units with a pair", bad_entry([&](Json& e) { e["kind"] = kind_pairs; }), "ok"},
      {"kind of 33", bad_entry([&](Json& e) { e["kind"] = kind32 + "k"; }), "0 entries"},
      {"kind of 33 units with a pair", bad_entry([&](Json& e) { e["kind"] = kind_pairs + "k"; }), "0 entries"},
      {"empty kind", bad_entry([](Json& e) { e["kind"] = ""; }), "0 entries"},
      {"seventh member", bad_entry([](Json& e) { e["x"] = 1; }), "0 entries"},
      {"not an array", Json::object(), "0 entries"},
  };
  Json requests = Json::array();
  for (const auto& c : cases)
    requests.push_back({{"op", "sealchunk"}, {"sealKey", lan_hex(lan_secret(0x31))}, {"version", 2},
                        {"binding", binding_json(b)}, {"nonce", lan_hex(nonce_of(8))}, {"entries", c.list}});
  const Json sealed = lan_device_batch(requests);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(outcome(open_sealed_chunk(sealed[i], lan_secret(0x31), 2, b)), cases[i].expected);
  }
  // Sealing counts entries and bytes before the cipher.
  EXPECT_EQ(outcome(seal_chunk(entries(51), lan_secret(0x31), 2, b, nonce_of(1))), "3 chunk-size");
  const Json big = Json::array({entry(1, std::string(kMaxChunkPlain, 'x'))});
  EXPECT_EQ(outcome(seal_chunk(big, lan_secret(0x31), 2, b, nonce_of(1))), "3 chunk-bytes");
  // Just at the limit of the plaintext.
  Json edge = Json::array({entry(1, "")});
  // With empty data, `edge` measures the fixed cost of the entry. An x needs no JSON escape, so
  // each adds one byte and `json_write(edge)` ends at exactly `kMaxChunkPlain`; an escaped or
  // multi-byte filler would break this sum.
  const size_t room = kMaxChunkPlain - json_write(edge).size();
  edge[0]["data"] = std::string(room, 'x');
  const Json at_limit = sealed_of(edge);
  EXPECT_EQ(outcome(open_sealed_chunk(at_limit, lan_secret(0x31), 2, b)), "ok");
  // Four bytes over when opened, the text still within its limit: the
  // double seals what we would not.
  Json over_list = edge;
  over_list[0]["data"] = std::string(room + 4, 'x');
  const Json over = lan_device_batch(Json::array({{{"op", "sealchunk"}, {"sealKey", lan_hex(lan_secret(0x31))},
                                                    {"version", 2}, {"binding", binding_json(b)},
                                                    {"nonce", lan_hex(nonce_of(8))}, {"entries", over_list}}}))[0];
  // Makes sure the refusal below comes from the opened size: a `ct` over its own limit would be
  // refused as "0 sealed" instead.
  ASSERT_LE(over["ct"].get<std::string>().size(), kMaxChunkCtText);
  EXPECT_EQ(outcome(open_sealed_chunk(over, lan_secret(0x31), 2, b)), "3 chunk-bytes");
}

TEST(LanChunk, ProofNeedsANonceOf32LowerCaseDigits) {
  const ChunkBinding b = push_binding();
  const Json details = Json::array({std::string(64, '3'), 1});
  // One digit short, one too many, and the right length in upper case; the other arguments stay
  // valid, so the message can only come from the nonce.
  for (const std::string& nonce : {std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'A')})
    EXPECT_EQ(lan_reply_proof(lan_secret(1), "push", 1, b.store_id, b.cert_id, b.device_id, nonce, details).message(),
              "bad-nonce");
  // The nonce is good here; the fraction in the details is what is refused, and it gives an error
  // rather than a proof.
  EXPECT_EQ(lan_reply_proof(lan_secret(1), "push", 1, b.store_id, b.cert_id, b.device_id, std::string(32, 'a'),
                            Json::array({1.5}))
                .message(),
            "canonical");
  // The number of entries taken is part of what is proved.
  const auto one = lan_reply_proof(lan_secret(1), "push", 1, b.store_id, b.cert_id, b.device_id, std::string(32, 'a'),
                                   Json::array({std::string(64, '3'), 1}));
  const auto two = lan_reply_proof(lan_secret(1), "push", 1, b.store_id, b.cert_id, b.device_id, std::string(32, 'a'),
                                   Json::array({std::string(64, '3'), 2}));
  ASSERT_TRUE(one && two);
  EXPECT_NE(*one, *two);
}

}  // namespace
}  // namespace qs::lan_sync
