/*
 * Checks the record that holds a store's data key and one sealed session for each device. Lists
 * are built with really signed certificates and envelopes, then written, read, damaged or
 * compared. The tests go from form to meaning: the order of members and the fingerprint, refusal
 * of malformed text, agreement with the signed revocation list inside the record, and whether a
 * newer list may take the place of the one in use. Passing one stage does not imply the next,
 * since parsing alone verifies no signatures.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "lan_device.h"
#include "lan_sync/lan_key_list.h"

namespace qs::lan_sync {
namespace {

using test::lan_hex;
using test::lan_pubkey_hex;
using test::lan_secret;
using test::lan_signed;

constexpr int64_t kListAt = 1'760'000'000'000;
// The fill of the store's test key. Records signed with another fill, such as 8, count as foreign.
constexpr uint8_t kShopKey = 7;

std::string list_store() { return std::string(64, 'd'); }

Json list_cert(uint8_t device_fill, int64_t serial) {
  return lan_signed(kCertTag,
                    test::lan_unsigned_cert(list_store(), device_fill, serial, "staff-pc", kListAt, kListAt + 1000,
                                            Json::array({"read"})),
                    kShopKey);
}

Json signed_list(int64_t seq, std::vector<std::string> revoked) {
  return lan_signed(kRevokeTag,
                    Json{{"v", 1}, {"storeId", list_store()}, {"seq", seq}, {"revoked", revoked},
                         {"issuedAt", kListAt}, {"prunedBefore", 0}},
                    kShopKey);
}

// Two keys with the same version but different fills let a test tell a changed key from a changed
// version.
DataKey list_data_key(int64_t version, uint8_t fill = 0x42) {
  DataKey k;
  k.key = Secret<32>(lan_secret(fill));
  k.version = version;
  return k;
}

// A session for the certificate of `serial`, sealed under `key`.
void add_session(KeyList& list, const DataKey& key, int64_t serial, uint8_t device_fill) {
  // Sealing needs the finished certificate, signature included, so that is made first. The entry
  // then takes its device id and signature from the same certificate, which keeps the three in
  // agreement.
  const Json cert = list_cert(device_fill, serial);
  auto sealed = seal_data_key_for_device(key, cert, lan_pubkey_hex(kShopKey), test::lan_signer(kShopKey));
  // ASSERT can only be used in a function that returns nothing, so the helper fills in the list it
  // is given instead of returning an entry.
  ASSERT_TRUE(std::holds_alternative<SealedEnvelope>(sealed));
  auto& s = std::get<SealedEnvelope>(sealed);
  SessionEntry entry;
  entry.key = std::move(s.session_key);
  entry.device_id = cert["deviceId"].get<std::string>();
  entry.cert_sig = cert["sig"].get<std::string>();
  entry.envelope = s.envelope;
  list.sessions[device_cert_id(list_store(), serial)] = std::move(entry);
}

// The revoked ids and the seq go both into the record and into the signed list, so the two agree
// from the start. A test then breaks one side. The data key has version 4, and serials 1 and 2
// belong to the devices with fills 9 and 10.
KeyList two_device_list(const std::vector<std::string>& revoked = {}, int64_t seq = 1) {
  KeyList list;
  list.data_key = list_data_key(4);
  list.revocation_seq = seq;
  list.revoked_at_rotation = revoked;
  list.revocations = std::make_shared<const Json>(signed_list(seq, revoked));
  add_session(list, list.data_key, 1, 9);
  add_session(list, list.data_key, 2, 10);
  return list;
}

// Gives a separate list with the same content, which a test can change without touching the first.
// If reading fails, the expectation reports it and an empty list keeps the test running.
KeyList reread(const KeyList& list) {
  auto again = parse_key_list(key_list_to_json(list));
  EXPECT_TRUE(again);
  return again ? std::move(*again) : KeyList{};
}

TEST(LanKeyList, WritesItsMembersInOrderAndReadsThemBack) {
  const KeyList list = two_device_list();
  const Json form = key_list_to_json(list);
  // The order of members is compared as well as their names, for the record and then for a
  // session.
  std::vector<std::string> names;
  for (auto it = form.begin(); it != form.end(); ++it) names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"v", "keyVersion", "dataKey", "sessions", "revocationSeq",
                                             "revokedAtRotation", "revocations"}));
  EXPECT_EQ(form["dataKey"], lan_hex(lan_secret(0x42)));
  const Json& first = form["sessions"].begin().value();
  std::vector<std::string> session_names;
  for (auto it = first.begin(); it != first.end(); ++it) session_names.push_back(it.key());
  EXPECT_EQ(session_names, (std::vector<std::string>{"key", "deviceId", "certSig", "envelope"}));
  // Writing, reading and writing again gives the same JSON, so nothing is lost on the way.
  EXPECT_EQ(key_list_to_json(reread(list)), form);

  // Another order of members and sessions in the stored text: the same fingerprint.
  Json reordered = Json::object();
  // Walks the members backwards, and the sessions too, so the text differs while the content stays
  // the same.
  for (auto it = form.crbegin(); it != form.crend(); ++it) reordered[it.key()] = it.value();
  Json sessions = Json::object();
  for (auto it = form["sessions"].crbegin(); it != form["sessions"].crend(); ++it) sessions[it.key()] = it.value();
  reordered["sessions"] = sessions;
  auto from_reordered = parse_key_list(reordered);
  ASSERT_TRUE(from_reordered);
  // The fingerprint depends on content, not on the order in a file; otherwise a file that was
  // merely rearranged would look like a changed list.
  EXPECT_EQ(key_list_fingerprint(*from_reordered), key_list_fingerprint(list));

  // Any change of key, session or envelope changes it.
  KeyList without_envelope = reread(list);
  without_envelope.sessions.begin()->second.envelope.reset();
  EXPECT_NE(key_list_fingerprint(without_envelope), key_list_fingerprint(list));
  // A missing envelope is left out of the text and not written as null, which the reader would
  // refuse.
  EXPECT_FALSE(key_list_to_json(without_envelope)["sessions"].begin().value().contains("envelope"));
  KeyList other_seq = reread(list);
  other_seq.revocation_seq = 2;
  EXPECT_NE(key_list_fingerprint(other_seq), key_list_fingerprint(list));
}

TEST(LanKeyList, ReadingRefusesEveryMalformedRecord) {
  // Each row changes a copy of this valid record in one place, so a refusal can be put down to
  // that change.
  const Json good = key_list_to_json(two_device_list());
  const std::string first_id = good["sessions"].begin().key();
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // Among the limits: 2^53 is one above 9007199254740991, the largest whole number up to which a
  // double holds each one exactly. The row with the upper-case session name moves an intact
  // session to a new name, so the name is all that is wrong. A certSig of 201 characters is too
  // long, and an empty one is refused too.
  const std::vector<Case> cases = {
      {"v 1", [](Json& k) { k["v"] = 1; }},
      {"missing member", [](Json& k) { k.erase("revocations"); }},
      {"extra member", [](Json& k) { k["x"] = 1; }},
      {"keyVersion 0", [](Json& k) { k["keyVersion"] = 0; }},
      {"zero data key", [](Json& k) { k["dataKey"] = std::string(64, '0'); }},
      {"upper-case data key", [](Json& k) { k["dataKey"] = std::string(64, 'A'); }},
      {"revocationSeq 2^53", [](Json& k) { k["revocationSeq"] = 9007199254740992ULL; }},
      {"revoked id upper-case", [](Json& k) { k["revokedAtRotation"] = Json::array({std::string(64, 'A')}); }},
      {"revocations not an object", [](Json& k) { k["revocations"] = Json::array(); }},
      {"session name upper-case", [&](Json& k) {
         Json s = k["sessions"][first_id];
         k["sessions"].erase(first_id);
         k["sessions"][to_upper_unicode(first_id)] = s;
       }},
      {"fifth session member", [&](Json& k) { k["sessions"][first_id]["note"] = "x"; }},
      {"null envelope", [&](Json& k) { k["sessions"][first_id]["envelope"] = nullptr; }},
      {"zero session key", [&](Json& k) { k["sessions"][first_id]["key"] = std::string(64, '0'); }},
      {"empty certSig", [&](Json& k) { k["sessions"][first_id]["certSig"] = ""; }},
      {"certSig of 201", [&](Json& k) { k["sessions"][first_id]["certSig"] = std::string(201, 'A'); }},
      {"bad deviceId", [&](Json& k) { k["sessions"][first_id]["deviceId"] = "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json k = good;
    c.change(k);
    EXPECT_FALSE(parse_key_list(k));
  }
  // The envelope is the one optional member of a session: absent is accepted, while null is
  // refused above.
  Json no_envelope = good;
  no_envelope["sessions"][first_id].erase("envelope");
  EXPECT_TRUE(parse_key_list(no_envelope));
}

TEST(LanKeyList, StandsAgainstItsOwnRevocationList) {
  const std::string a(64, '1'), b(64, '2');
  const std::string key = lan_pubkey_hex(kShopKey);
  struct Case {
    const char* name;
    KeyList list;
    const char* expected;  // nullptr: passes
  };
  std::vector<Case> cases;
  cases.push_back({"consistent", two_device_list({a, b}, 3), nullptr});
  {
    KeyList l = two_device_list({a, b}, 3);
    // The content still matches the record; the signature alone is from another key. It fails as
    // keys-list, before the contents are compared.
    l.revocations = std::make_shared<const Json>(lan_signed(kRevokeTag, *l.revocations, 8));
    cases.push_back({"list signed by another key", std::move(l), "keys-list"});
  }
  {
    KeyList l = two_device_list({a, b}, 3);
    // The record now says 2 while the signed list inside it says 3.
    l.revocation_seq = 2;
    cases.push_back({"other seq", std::move(l), "keys-meta"});
  }
  {
    KeyList l = two_device_list({a, b}, 3);
    // The ids must match the signed list in order too, not just as a set.
    l.revoked_at_rotation = {b, a};
    cases.push_back({"same ids in another order", std::move(l), "keys-meta"});
  }
  {
    // Revokes serial 1 while its session stays in the record. The id is computed, so it is sorted
    // in with a to keep the list ascending like the others here.
    const std::string own = device_cert_id(list_store(), 1);
    std::vector<std::string> ids = {a, own};
    std::sort(ids.begin(), ids.end());
    cases.push_back({"session of a revoked certificate", two_device_list(ids, 3), "keys-revoked-session"});
  }
  {
    KeyList l = two_device_list({}, 1);
    l.data_key.version = 5;  // envelopes sealed for version 4
    cases.push_back({"envelope of the version before", std::move(l), "keys-envelope"});
  }
  {
    KeyList l = two_device_list({}, 1);
    Json changed = *l.sessions.begin()->second.envelope;
    // The envelope still has its form, but its content no longer fits the signature over it.
    changed["nonce"] = std::string(48, '0');
    l.sessions.begin()->second.envelope = std::make_shared<const Json>(changed);
    cases.push_back({"envelope changed after signing", std::move(l), "keys-envelope"});
  }
  {
    KeyList l = two_device_list({}, 1);
    // Both envelopes are genuine and correctly signed, each for the other device. An envelope must
    // belong to the certificate under which it is filed.
    std::swap(l.sessions.begin()->second.envelope, std::next(l.sessions.begin())->second.envelope);
    cases.push_back({"envelopes of each other", std::move(l), "keys-envelope"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto error = check_key_list_revocations(c.list, key, list_store());
    if (c.expected == nullptr) {
      // The error is printed by name, because a consistent list that fails says nothing else about
      // the cause.
      EXPECT_FALSE(error) << key_list_error_name(*error);
    } else {
      ASSERT_TRUE(error);
      EXPECT_EQ(key_list_error_name(*error), c.expected);
    }
  }
}

TEST(LanKeyList, ANewerListContainsTheOneInUse) {
  // The list in use has key version 4, seq 2 and two sessions; the rows below are measured against
  // these.
  const KeyList in_use = two_device_list({}, 2);
  struct Case {
    const char* name;
    std::function<void(KeyList&)> change;
    bool contains;
  };
  // At the same version, a list contains the old one if it has the same key, keeps each old
  // session unchanged and has no lower seq. With a higher version these demands fall away: the
  // rotation to 5 passes although it has no sessions and its seq went from 2 to 1. A lower
  // version, 3 against 4, is refused.
  const std::vector<Case> cases = {
      {"the same", [](KeyList&) {}, true},
      {"one more certificate", [](KeyList& l) { add_session(l, l.data_key, 3, 11); }, true},
      {"a newer revocation list", [](KeyList& l) { l.revocation_seq = 3; }, true},
      {"an older revocation list", [](KeyList& l) { l.revocation_seq = 1; }, false},
      {"a session dropped", [](KeyList& l) { l.sessions.erase(l.sessions.begin()); }, false},
      {"an envelope changed", [](KeyList& l) { l.sessions.begin()->second.envelope.reset(); }, false},
      {"a session key changed",
       [](KeyList& l) { l.sessions.begin()->second.key = Secret<32>(lan_secret(0x55)); }, false},
      {"another certSig", [](KeyList& l) { l.sessions.begin()->second.cert_sig = "x"; }, false},
      {"the same version, another key", [](KeyList& l) { l.data_key = list_data_key(4, 0x43); }, false},
      {"a rotation", [](KeyList& l) {
         l.data_key = list_data_key(5, 0x43);
         l.sessions.clear();
         l.revocation_seq = 1;
       }, true},
      {"an older version", [](KeyList& l) { l.data_key = list_data_key(3); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a list read anew, with envelopes of its own. The row without changes
    // therefore passes only if envelopes are compared by content.
    KeyList candidate = reread(in_use);
    c.change(candidate);
    EXPECT_EQ(key_list_contains(candidate, in_use), c.contains);
  }
}

}  // namespace
}  // namespace qs::lan_sync
