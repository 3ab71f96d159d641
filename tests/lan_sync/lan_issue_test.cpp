/*
 * Checks the issuing of a device certificate together with the key list that goes with it. An
 * IssueInput carries the store, its revocation list, the history, the device and a signer;
 * issue_device_cert answers with an IssuedCert or the name of a refusal. The first test changes
 * one input at a time and compares the outcome. The second feeds one result into the next issue,
 * as happens when a store adds another device.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_issue.h"

namespace qs::lan_sync {
namespace {

using test::lan_pubkey_hex;
using test::lan_signed;

constexpr int64_t kIssueAt = 1'760'000'000'000;

std::string issue_store() { return std::string(64, '9'); }

// By default issued a second before the certificate, so it is fresh, and signed with key 7 even
// when another store is named.
Json issue_list(std::vector<std::string> revoked = {}, int64_t issued = kIssueAt - 1000,
                const std::string& store = issue_store()) {
  return lan_signed(kRevokeTag,
                    Json{{"v", 1}, {"storeId", store}, {"seq", 3}, {"revoked", revoked}, {"issuedAt", issued},
                         {"prunedBefore", 0}},
                    7);
}

Json old_cert(int64_t serial, const std::string& store = issue_store(), uint8_t signer = 7) {
  return lan_signed(kCertTag, test::lan_unsigned_cert(store, 20, serial, "replica", kIssueAt - 5000, kIssueAt + 1000),
                    signer);
}

// The input keeps a pointer to the list, not a copy, so the list must outlive the issuing. That is
// why the tests hold their lists in named variables.
IssueInput issue_input(const Json& list, std::vector<Json> history = {}) {
  IssueInput in;
  in.store_key = lan_pubkey_hex(7);
  in.store_id = issue_store();
  in.revocation_list = &list;
  in.history = std::move(history);
  in.device_pubkey = lan_pubkey_hex(9);
  in.role = "staff-pc";
  in.issued_at = kIssueAt;
  in.signer = test::lan_signer(7);
  return in;
}

// Turns either result into text, so successes and refusals fit in the same column.
std::string outcome(const std::variant<IssuedCert, std::string>& r) {
  if (const auto* e = std::get_if<std::string>(&r)) return *e;
  return "serial " + std::to_string((*std::get<IssuedCert>(r).cert)["serial"].get<int64_t>());
}

TEST(LanIssue, SerialsAndEveryRefusal) {
  const Json list = issue_list();
  // One millisecond past the allowed age.
  const Json stale = issue_list({}, kIssueAt - kListFreshnessMs - 1);
  const Json foreign = issue_list({}, kIssueAt - 1000, std::string(64, '8'));
  // Revokes the id of serial 6 before any such certificate exists, for the row whose history ends
  // at 5.
  const Json names_six = issue_list({device_cert_id(issue_store(), 6)});
  struct Case {
    const char* name;
    IssueInput input;
    const char* expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty history", issue_input(list), "serial 1"});
  // The next serial is the highest one plus one: 5 + 1 = 6. The unused 3 and 4 are not filled in.
  cases.push_back({"after 1, 2 and 5", issue_input(list, {old_cert(1), old_cert(2), old_cert(5)}), "serial 6"});
  cases.push_back({"history of another store", issue_input(list, {old_cert(1), old_cert(2, std::string(64, '8'))}),
                   "history"});
  cases.push_back({"history wrongly signed", issue_input(list, {old_cert(1, issue_store(), 8)}), "history"});
  {
    auto in = issue_input(list);
    // The longest lifetime is itself allowed, so the row goes one millisecond beyond it.
    in.validity_ms = kMaxCertLifetimeMs + 1;
    cases.push_back({"validity of 30 days and 1 ms", std::move(in), "cert-shape"});
  }
  {
    auto in = issue_input(list);
    in.validity_ms = 0;
    cases.push_back({"validity 0", std::move(in), "cert-shape"});
  }
  {
    auto in = issue_input(list);
    in.role = "admin";
    cases.push_back({"role admin", std::move(in), "cert-shape"});
  }
  {
    auto in = issue_input(list);
    // Only the first two digits change; the length stays right, so the prefix must be what is
    // refused.
    in.device_pubkey = "04" + lan_pubkey_hex(9).substr(2);
    cases.push_back({"no device key", std::move(in), "cert-shape"});
  }
  cases.push_back({"stale list", issue_input(stale), "stale-revocation-list"});
  cases.push_back({"list of another store", issue_input(foreign), "list"});
  // The history leads to serial 6, and that id is already revoked. Issuing stops there and does
  // not skip ahead to 7.
  cases.push_back({"serial 6 listed", issue_input(names_six, {old_cert(1), old_cert(5)}), "revoked"});
  {
    auto in = issue_input(list);
    // The store key in the input stays that of 7, so a signature made by 8 does not match it.
    in.signer = test::lan_signer(8);
    cases.push_back({"signer of another key", std::move(in), "sign"});
  }
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(issue_device_cert(std::move(c.input))), c.expected);
  }
}

TEST(LanIssue, FirstKeyListStandsAndALaterOneContainsTheOld) {
  // The list revokes one id that belongs to no device here, so the new key list has something to
  // copy.
  const Json list = issue_list({std::string(64, '0')});
  auto first = issue_device_cert(issue_input(list));
  ASSERT_TRUE(std::holds_alternative<IssuedCert>(first)) << outcome(first);
  auto& issued = std::get<IssuedCert>(first);
  EXPECT_EQ(issued.keys.data_key.version, 1);
  // The seq and the revoked ids are taken over from the list given in, and the check below passes
  // only if they agree with it.
  EXPECT_EQ(issued.keys.revocation_seq, 3);
  EXPECT_EQ(issued.keys.revoked_at_rotation, (std::vector<std::string>{std::string(64, '0')}));
  EXPECT_EQ(check_key_list_revocations(issued.keys, lan_pubkey_hex(7), issue_store()), std::nullopt);
  const auto cert_id = device_cert_id(issue_store(), 1);
  // Sessions are filed under the certificate id, here that of serial 1. The stored signature ties
  // the session to this very certificate.
  ASSERT_TRUE(issued.keys.sessions.contains(cert_id));
  EXPECT_EQ(issued.keys.sessions.at(cert_id).cert_sig, (*issued.cert)["sig"]);
  // The order of the members is part of the expected form, so the names are collected in the order
  // they are written.
  std::vector<std::string> names;
  for (auto it = issued.cert->begin(); it != issued.cert->end(); ++it) names.push_back(it.key());
  EXPECT_EQ(names, (std::vector<std::string>{"v", "storeId", "deviceId", "devicePubKey", "role", "scopes", "issuedAt",
                                             "notAfter", "serial", "sig"}));
  EXPECT_EQ((*issued.cert)["notAfter"], kIssueAt + kApprovalValidityMs);

  // The first certificate becomes the history, so the second device gets serial 2 and a session of
  // its own.
  auto in = issue_input(list, {*issued.cert});
  in.device_pubkey = lan_pubkey_hex(10);
  // The keys go through their JSON form, as they would if loaded from disk between two approvals.
  in.keys = *parse_key_list(key_list_to_json(issued.keys));
  auto second = issue_device_cert(std::move(in));
  ASSERT_TRUE(std::holds_alternative<IssuedCert>(second)) << outcome(second);
  // Adding a device may not disturb the first one: its session must still be there, unchanged.
  EXPECT_TRUE(key_list_contains(std::get<IssuedCert>(second).keys, issued.keys));
  EXPECT_EQ(std::get<IssuedCert>(second).keys.sessions.size(), 2u);
}

}  // namespace
}  // namespace qs::lan_sync
