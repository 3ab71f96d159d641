/*
 * Runs signed requests through the LAN request checks and compares the code or note that comes
 * back. Certificates and revocation lists are signed with a test owner key, and requests are built
 * per route, signed in one batch and then, in many cases, altered so that a particular check has
 * to catch them. The same request goes to the early check and to the full check, whose answers
 * must agree wherever the early one refuses. The last tests cover the key state those checks read:
 * when it counts as ready, and which changes alter its fingerprint.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_requests.h"

namespace qs::lan_sync {
namespace {

using test::lan_device_batch;
using test::lan_hex;
using test::lan_pubkey_hex;
using test::lan_secret;
using test::lan_signed;

// Fixed times in milliseconds. Certificates run from kCertFrom for 100,000 ms and the usual check
// comes 10,000 ms in, so the defaults are valid whatever the real clock says.
constexpr int64_t kCertFrom = 1'760'000'000'000;
constexpr int64_t kCheckAt = kCertFrom + 10'000;
// These numbers pick test keys. The owner's signs certificates and lists, the other two belong to
// devices and sign requests.
constexpr uint8_t kOwner = 7;
constexpr uint8_t kScanner = 9;
constexpr uint8_t kReplica = 10;

std::string req_store() { return std::string(64, 'f'); }

// The owner key signs whatever store is named, so a certificate for another store has a good
// signature and can be refused for its store alone.
Json req_cert(uint8_t device, int64_t serial, const std::string& role, const std::string& store = req_store()) {
  return lan_signed(kCertTag, test::lan_unsigned_cert(store, device, serial, role, kCertFrom, kCertFrom + 100'000),
                    kOwner);
}

// The default issue time is one second before the check, which keeps the list fresh.
Json req_list(int64_t seq, std::vector<std::string> revoked, int64_t issued = kCheckAt - 1000) {
  return lan_signed(kRevokeTag,
                    Json{{"v", 1}, {"storeId", req_store()}, {"seq", seq}, {"revoked", revoked}, {"issuedAt", issued},
                         {"prunedBefore", 0}},
                    kOwner);
}

// The id comes from the store and the serial, so a certificate made with serial 3 is the revoked
// one in these tests.
std::string revoked_id() { return device_cert_id(req_store(), 3); }

// The arguments shape only the list in force. The key list stays fixed: its data key is version 4
// and it was last rotated for list 2, which revoked serial 3. A test can thus set a newer, older,
// longer or stale list against the same keys.
LanKeyState req_state(int64_t list_seq = 2, std::vector<std::string> list_revoked = {revoked_id()},
                      int64_t issued = kCheckAt - 1000) {
  KeyList keys;
  keys.data_key.key = Secret<32>(lan_secret(0x42));
  keys.data_key.version = 4;
  keys.revocation_seq = 2;
  keys.revoked_at_rotation = {revoked_id()};
  keys.revocations = std::make_shared<const Json>(req_list(2, {revoked_id()}));
  return build_lan_key_state(lan_pubkey_hex(kOwner), req_store(), std::move(keys),
                             std::make_shared<const Json>(req_list(list_seq, list_revoked, issued)));
}

// The defaults pass against req_state(): the time is the check's own and version 4 is the current
// data key. Push and pull add members of their own, latest adds none. There is no sig yet;
// sign_all() supplies it.
Json unsigned_request(LanRoute route, const Json& cert, int64_t ts = kCheckAt, int64_t version = 4,
                      const std::string& nonce = std::string(32, '5')) {
  Json r{{"v", 2}, {"cert", cert}, {"keyVersion", version}, {"ts", ts}, {"nonce", nonce}};
  if (route == LanRoute::push) {
    r["chunkId"] = std::string(64, '6');
    r["count"] = 2;
    r["sealed"] = Json{{"v", 1}, {"keyVersion", version}, {"nonce", std::string(48, '0')}, {"ct", "AAAA"}};
  }
  if (route == LanRoute::pull) r["cursor"] = 7;
  return r;
}

// The signer is kept apart from the certificate in the request, so a request can be signed by a
// key its certificate does not name.
struct Signed {
  LanRoute route;
  Json request;
  uint8_t signer;
};

// Signs in one batch, and the answers are used by position: answer i belongs to list[i]. The tests
// index the result, so a new entry goes at the end or the indexes have to be changed with it.
std::vector<Json> sign_all(const std::vector<Signed>& list) {
  Json requests = Json::array();
  for (const auto& s : list)
    requests.push_back({{"op", "request"}, {"route", lan_route_name(s.route)}, {"priv", lan_hex(lan_secret(s.signer))},
                        {"request", s.request}});
  const Json answers = lan_device_batch(requests);
  return std::vector<Json>(answers.begin(), answers.end());
}

// Folds both results into one text: a refusal gives its bare code, a pass gives "ok" with the note
// after it if there is one. A revoked device asking for the latest thus reads "ok revoked", while
// its push reads "revoked".
std::string outcome(const std::variant<CheckedLanRequest, std::string>& r) {
  if (const auto* code = std::get_if<std::string>(&r)) return *code;
  const auto& ok = std::get<CheckedLanRequest>(r);
  return ok.note.empty() ? "ok" : "ok " + ok.note;
}

TEST(LanRequestCheck, EveryRefusalInItsOrder) {
  const Json scanner = req_cert(kScanner, 1, "scanner");
  const Json replica = req_cert(kReplica, 2, "replica");
  const Json revoked = req_cert(kScanner, 3, "scanner");
  const Json foreign = req_cert(kScanner, 4, "scanner", std::string(64, 'b'));
  // Differences that must still be there once the signature has been checked are made before
  // signing: times, key version, certificate, signer. Entries 3 and 4 sit at the time limit:
  // 300,000 ms before the check is accepted, 300,001 ms after it is not.
  const std::vector<Signed> to_sign = {
      {LanRoute::push, unsigned_request(LanRoute::push, scanner), kScanner},                       // 0
      {LanRoute::pull, unsigned_request(LanRoute::pull, scanner), kScanner},                       // 1
      {LanRoute::latest, unsigned_request(LanRoute::latest, scanner, kCheckAt, 0), kScanner},      // 2
      {LanRoute::pull, unsigned_request(LanRoute::pull, scanner, kCheckAt - 300'000), kScanner},   // 3
      {LanRoute::pull, unsigned_request(LanRoute::pull, scanner, kCheckAt + 300'001), kScanner},   // 4
      {LanRoute::push, unsigned_request(LanRoute::push, replica), kReplica},                       // 5
      {LanRoute::push, unsigned_request(LanRoute::push, revoked), kScanner},                       // 6
      {LanRoute::latest, unsigned_request(LanRoute::latest, revoked), kScanner},                   // 7
      {LanRoute::pull, unsigned_request(LanRoute::pull, scanner), kReplica},                       // 8
      {LanRoute::push, unsigned_request(LanRoute::push, scanner, kCheckAt, 3), kScanner},          // 9
      {LanRoute::latest, unsigned_request(LanRoute::latest, foreign), kScanner},                   // 10
      {LanRoute::latest, unsigned_request(LanRoute::latest, scanner, kCertFrom + 100'000), kScanner},  // 11
  };
  const std::vector<Json> s = sign_all(to_sign);
  // Changes a copy after signing, so the signature no longer fits. A changed request that gets
  // another code than bad-request-sig was therefore stopped by a different check first.
  auto with = [](Json r, const std::function<void(Json&)>& change) {
    change(r);
    return r;
  };
  const LanKeyState state = req_state();
  // One millisecond older than the freshness limit. The request and its certificate are good, yet
  // the answer is bad-cert, since an old list vouches for no certificate.
  const LanKeyState stale = req_state(2, {revoked_id()}, kCheckAt - kListFreshnessMs - 1);
  // The defaults mean the usual time, the usual state and an unused nonce, so a case spells out
  // only what differs.
  struct Case {
    const char* name;
    LanRoute route;
    Json request;
    const char* expected;
    int64_t now = kCheckAt;
    const LanKeyState* state = nullptr;
    bool seen = false;
  };
  // A case with a single fault shows that it is caught, one with two faults shows which check
  // comes first. For example, cursor -1 breaks the signature as well but gives shape, while cursor
  // 8 is well formed and gives bad-request-sig. Inside sealed the shape check does not look at
  // members: n = 1.5 gets past it and ends as canonical. The certificate's end is exclusive, so a
  // check at kCertFrom + 100,000 already finds it expired.
  const std::vector<Case> cases = {
      {"push", LanRoute::push, s[0], "ok"},
      {"pull", LanRoute::pull, s[1], "ok"},
      {"latest with version 0", LanRoute::latest, s[2], "ok"},
      {"an array", LanRoute::pull, Json::array({s[1]}), "shape"},
      {"v 1", LanRoute::pull, with(s[1], [](Json& r) { r["v"] = 1; }), "old-protocol"},
      {"v text", LanRoute::pull, with(s[1], [](Json& r) { r["v"] = "2"; }), "old-protocol"},
      {"no v", LanRoute::pull, with(s[1], [](Json& r) { r.erase("v"); }), "old-protocol"},
      {"null cert", LanRoute::pull, with(s[1], [](Json& r) { r["cert"] = nullptr; }), "no-cert"},
      {"no cert before shape", LanRoute::pull,
       with(s[1],
            [](Json& r) {
              r.erase("cert");
              // The unknown member alone would give shape, as the next case shows.
              r["x"] = 1;
            }),
       "no-cert"},
      {"pull with x", LanRoute::pull, with(s[1], [](Json& r) { r["x"] = 1; }), "shape"},
      {"pull as push", LanRoute::push, s[1], "shape"},
      {"cursor -1", LanRoute::pull, with(s[1], [](Json& r) { r["cursor"] = -1; }), "shape"},
      {"cursor 1.5", LanRoute::pull, with(s[1], [](Json& r) { r["cursor"] = 1.5; }), "shape"},
      {"count 0", LanRoute::push, with(s[0], [](Json& r) { r["count"] = 0; }), "shape"},
      {"count 1001", LanRoute::push, with(s[0], [](Json& r) { r["count"] = 1001; }), "shape"},
      {"chunkId of 63", LanRoute::push, with(s[0], [](Json& r) { r["chunkId"] = std::string(63, '6'); }), "shape"},
      {"chunkId upper", LanRoute::push, with(s[0], [](Json& r) { r["chunkId"] = std::string(64, 'A'); }), "shape"},
      {"sealed not an object", LanRoute::push, with(s[0], [](Json& r) { r["sealed"] = "x"; }), "shape"},
      {"push version 0", LanRoute::push, with(s[0], [](Json& r) { r["keyVersion"] = 0; }), "shape"},
      {"nonce upper", LanRoute::pull, with(s[1], [](Json& r) { r["nonce"] = std::string(31, '5') + "A"; }), "shape"},
      {"ts 0", LanRoute::pull, with(s[1], [](Json& r) { r["ts"] = 0; }), "shape"},
      {"sig of 201", LanRoute::pull, with(s[1], [](Json& r) { r["sig"] = std::string(201, 'A'); }), "shape"},
      {"sig of 200", LanRoute::pull, with(s[1], [](Json& r) { r["sig"] = std::string(200, 'A'); }), "bad-request-sig"},
      {"no sig", LanRoute::pull, with(s[1], [](Json& r) { r.erase("sig"); }), "shape"},
      {"clock before 2001", LanRoute::pull, s[1], "request-time", kMinClockTime - 1},
      {"certificate of another store", LanRoute::latest, s[10], "other-store"},
      {"replica pushing", LanRoute::push, s[5], "scope"},
      {"revoked push", LanRoute::push, s[6], "revoked"},
      {"revoked latest", LanRoute::latest, s[7], "ok revoked"},
      {"expired push", LanRoute::push, s[0], "expired", kCertFrom + 100'000},
      {"expired latest", LanRoute::latest, s[11], "ok expired", kCertFrom + 100'000},
      {"stale list", LanRoute::pull, s[1], "bad-cert", kCheckAt, &stale},
      {"cert changed", LanRoute::pull, with(s[1], [](Json& r) { r["cert"]["serial"] = 9; }), "bad-cert"},
      {"signed by another key", LanRoute::pull, s[8], "bad-request-sig"},
      {"member changed after signing", LanRoute::pull, with(s[1], [](Json& r) { r["cursor"] = 8; }), "bad-request-sig"},
      {"sealed changed after signing", LanRoute::push, with(s[0], [](Json& r) { r["sealed"]["ct"] = "AAAB"; }),
       "bad-request-sig"},
      {"sealed with a fraction", LanRoute::push, with(s[0], [](Json& r) { r["sealed"]["n"] = 1.5; }), "canonical"},
      {"5 minutes early", LanRoute::pull, s[3], "ok"},
      {"5 minutes and 1 ms late", LanRoute::pull, s[4], "request-time"},
      {"replay", LanRoute::pull, s[1], "replay", kCheckAt, nullptr, true},
      // The certificate and the signature are checked before the time and
      // the nonce.
      {"cert changed, nonce used", LanRoute::pull, with(s[1], [](Json& r) { r["cert"]["serial"] = 9; }), "bad-cert",
       kCheckAt, nullptr, true},
      {"signature broken, nonce used", LanRoute::pull, with(s[1], [](Json& r) { r["sig"] = std::string(88, 'A'); }),
       "bad-request-sig", kCheckAt, nullptr, true},
      {"signature broken, 5 minutes and 1 ms late", LanRoute::pull,
       with(s[4], [](Json& r) { r["sig"] = std::string(88, 'A'); }), "bad-request-sig"},
      {"old key version", LanRoute::push, s[9], "key-version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool seen = c.seen;
    // Answers yes for the nonce that unsigned_request() writes and for no other, so a replay is
    // found only if the check passes on the request's own nonce.
    const NonceSeen nonce_seen = [seen](std::string_view n) { return seen && n == std::string(32, '5'); };
    EXPECT_EQ(outcome(check_lan_request(c.state ? *c.state : state, std::make_shared<const Json>(c.request), c.route,
                                        c.now, nonce_seen)),
              c.expected);
    // The checks made before a slot refuse nothing the full check takes, and
    // what they refuse they refuse with its code.
    const auto pre = precheck_lan_request(c.state ? *c.state : state, c.request, c.route, c.now, nonce_seen);
    // The early check may let through a request that the full check refuses, so a result without a
    // code proves nothing and is not compared. A code must be the expected one, which also fails
    // the test if a request due to pass is refused early.
    if (const auto* code = std::get_if<std::string>(&pre)) {
      EXPECT_EQ(*code, c.expected);
    }
  }
  // What a passing push gives.
  const auto ok = check_lan_request(state, std::make_shared<const Json>(s[0]), LanRoute::push, kCheckAt, {});
  // std::get below throws when the result is a refusal, so the test has to stop here first.
  ASSERT_EQ(outcome(ok), "ok");
  const auto& push = std::get<CheckedLanRequest>(ok);
  EXPECT_EQ(push.cert.cert_id, device_cert_id(req_store(), 1));
  EXPECT_EQ(push.chunk_id, std::string(64, '6'));
  EXPECT_EQ(push.count, 2);
  // The limit handed on is the certificate's end, not one worked out from the request's time.
  EXPECT_EQ(push.not_after, kCertFrom + 100'000);
  EXPECT_EQ(push.cert_sig, scanner["sig"]);
  EXPECT_EQ(checked_sealed(push), s[0]["sealed"]);
}

// Before any signature: a request sent again, or out of its time, cannot
// pass whatever its signature (the full check names why); a session is held
// only for the certificate the key list took (its id, device and
// signature).
TEST(LanRequestCheck, ChecksBeforeTheSignatureNeedNone) {
  const Json scanner = req_cert(kScanner, 1, "scanner");
  const Json pull = sign_all({{LanRoute::pull, unsigned_request(LanRoute::pull, scanner), kScanner}})[0];
  LanKeyState state = req_state();
  // The session is filed under the id for serial 1 and carries that certificate's device and
  // signature. Changing any of these in a request must lose the session.
  SessionEntry entry;
  entry.key = Secret<32>(lan_secret(3));
  entry.device_id = scanner["deviceId"].get<std::string>();
  entry.cert_sig = scanner["sig"].get<std::string>();
  state.keys.sessions[device_cert_id(req_store(), 1)] = std::move(entry);
  auto with = [](Json r, const std::function<void(Json&)>& change) {
    change(r);
    return r;
  };
  // 88 letters are well formed as a signature, so the shape check lets it through and only
  // verifying would show that it is wrong.
  const Json broken = with(pull, [](Json& r) { r["sig"] = std::string(88, 'A'); });
  const auto seen = [](std::string_view n) { return n == std::string(32, '5'); };
  const auto unseen = [](std::string_view) { return false; };
  struct Case {
    const char* name;
    Json request;
    NonceSeen nonce_seen;
    int64_t now;
    std::string expected;
  };
  // Another serial leads to an id with no session. Another device or signature keeps the id but
  // disagrees with the entry. Both give none, as does a certificate that is no object. A used
  // nonce wins over this: with another certificate as well, the answer is still cannot pass. The
  // late case has the clock 300,001 ms past the request's time, the opposite side of the limit
  // from the test above.
  const std::vector<Case> cases = {
      {"as signed", pull, unseen, kCheckAt, "held"},
      {"signature broken", broken, unseen, kCheckAt, "held"},
      {"sent again, signature broken", broken, seen, kCheckAt, "cannot pass"},
      {"late, signature broken", broken, unseen, kCheckAt + 300'001, "cannot pass"},
      {"sent again, another certificate", with(pull, [](Json& r) { r["cert"]["sig"] = "x"; }), seen, kCheckAt,
       "cannot pass"},
      {"another certificate signature", with(pull, [](Json& r) { r["cert"]["sig"] = "x"; }), unseen, kCheckAt, "none"},
      {"another serial", with(pull, [](Json& r) { r["cert"]["serial"] = 2; }), unseen, kCheckAt, "none"},
      {"another device", with(pull, [](Json& r) { r["cert"]["deviceId"] = std::string(64, '1'); }), unseen, kCheckAt,
       "none"},
      {"another store", with(pull, [](Json& r) { r["cert"]["storeId"] = std::string(64, 'b'); }), unseen, kCheckAt,
       "none"},
      {"certificate not an object", with(pull, [](Json& r) { r["cert"] = "x"; }), unseen, kCheckAt, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pre = precheck_lan_request(state, c.request, LanRoute::pull, c.now, c.nonce_seen);
    // None of the expected words is a refusal code, so a refusal fails here and shows its code in
    // the message.
    if (const auto* code = std::get_if<std::string>(&pre)) {
      EXPECT_EQ(*code, c.expected);
    } else {
      const LanSession session = std::get<LanSession>(pre);
      EXPECT_EQ(session == LanSession::held   ? "held"
                : session == LanSession::none ? "none"
                                              : "cannot pass",
                c.expected);
    }
  }
}

TEST(LanKeyState, ReadyOnlyWhenTheKeyWasRotatedForTheList) {
  struct Case {
    const char* name;
    LanKeyState state;
    bool ready;
  };
  // The keys account for list 2 and serial 3. List 3 with the same ids needs no new key, so its
  // higher number does no harm. List 1 is behind what the keys have already seen. The last list
  // names an id the rotation did not cover, so that device could still hold the current data key.
  const std::vector<Case> cases = {
      {"the list the keys account for", req_state(), true},
      {"a newer list naming no one new", req_state(3, {revoked_id()}), true},
      {"an older list", req_state(1, {revoked_id()}), false},
      {"a list revoking one more", req_state(3, {std::string(64, '0'), revoked_id()}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.state.ready, c.ready);
  }
  // An unreadable list leaves the state ready but fails every certificate.
  LanKeyState bad = req_state();
  // Works on a copy, because the state shares its list as const.
  Json tampered = *bad.revocation_json;
  // The number is covered by the owner's signature, so changing it spoils the list.
  tampered["seq"] = 9;
  // The new state is built in full before it replaces bad, whose keys are moved into it.
  bad = build_lan_key_state(bad.store_key, bad.store_id, std::move(bad.keys), std::make_shared<const Json>(tampered));
  EXPECT_TRUE(bad.ready);
  // A list that fails to verify is present and holds an error, unlike a state built with no list,
  // where revocation is empty.
  ASSERT_TRUE(bad.revocation);
  EXPECT_TRUE(std::holds_alternative<CertError>(*bad.revocation));
}

TEST(LanKeyState, FingerprintFollowsWhatAuthenticationReads) {
  const LanKeyState state = req_state();
  // The same members are put in again from last to first. The fingerprint must not depend on that
  // order.
  Json reordered = Json::object();
  for (auto it = state.revocation_json->crbegin(); it != state.revocation_json->crend(); ++it)
    reordered[it.key()] = it.value();
  // Passing the keys through JSON and back gives equal content in new objects, so the fingerprint
  // has to follow the values and not where they are held.
  KeyList keys = *parse_key_list(key_list_to_json(state.keys));
  const LanKeyState same =
      build_lan_key_state(state.store_key, state.store_id, std::move(keys), std::make_shared<const Json>(reordered));
  EXPECT_EQ(lan_auth_fingerprint(same), lan_auth_fingerprint(state));
  // One added session is enough to change the fingerprint, since it adds a device that can be
  // recognised.
  KeyList more = *parse_key_list(key_list_to_json(state.keys));
  SessionEntry entry;
  entry.key = Secret<32>(lan_secret(3));
  entry.device_id = std::string(64, '1');
  entry.cert_sig = "x";
  more.sessions[std::string(64, '2')] = std::move(entry);
  const LanKeyState bigger =
      build_lan_key_state(state.store_key, state.store_id, std::move(more), state.revocation_json);
  EXPECT_NE(lan_auth_fingerprint(bigger), lan_auth_fingerprint(state));
  // A null list is allowed: the state still counts as ready, but its fingerprint differs from the
  // one with a list, so losing the list is noticed as a change.
  const LanKeyState no_list = build_lan_key_state(state.store_key, state.store_id, state.keys, nullptr);
  EXPECT_NE(lan_auth_fingerprint(no_list), lan_auth_fingerprint(state));
  EXPECT_TRUE(no_list.ready);
  EXPECT_FALSE(no_list.revocation);
}

}  // namespace
}  // namespace qs::lan_sync
