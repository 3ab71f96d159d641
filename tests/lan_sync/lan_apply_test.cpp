#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_apply.h"
#include "lan_sync/lan_issue.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_rotation.h"
#include "support/data_home_test.h"

namespace qs::lan_sync {
namespace {

using test::lan_pubkey_hex;
using test::lan_signed;

constexpr int64_t kApplyAt = 1'765'000'000'000;
constexpr uint8_t kApplyOwner = 7;

std::string apply_store() { return std::string(64, '5'); }
std::string cert_a() { return std::string(64, 'a'); }
std::string cert_b() { return std::string(64, 'b'); }

Json apply_list(int64_t seq, std::vector<std::string> revoked, int64_t issued_at = kApplyAt, int64_t pruned = 0,
                const std::string& store = apply_store()) {
  return lan_signed(kRevokeTag,
                    Json{{"v", 1},
                         {"storeId", store},
                         {"seq", seq},
                         {"revoked", revoked},
                         {"issuedAt", issued_at},
                         {"prunedBefore", pruned}},
                    kApplyOwner);
}

// A key list of data key 1 and no devices, accounting for `list`.
KeyList first_keys(const Json& list) {
  KeyList keys;
  keys.data_key.key = Secret<32>(test::lan_secret(0x51));
  keys.data_key.version = 1;
  keys.revocation_seq = list["seq"].get<int64_t>();
  keys.revoked_at_rotation = list["revoked"].get<std::vector<std::string>>();
  keys.revocations = std::make_shared<const Json>(list);
  return keys;
}

class LanApply : public test::DataHomeTest {
 protected:
  void SetUp() override {
    DataHomeTest::SetUp();
    put("lan/settings.json", R"({"lanSync": true})");
    put("lan/store.json",
        json_write(Json{{"v", 1}, {"storeId", apply_store()}, {"storeKey", lan_pubkey_hex(kApplyOwner)}}));
  }
  LanStatus load() {
    return load_lan_key_state(handle_, lan_folder(), [] { return kApplyAt; });
  }
  LanFiles files() const { return LanFiles(lan_folder()); }
  // The key list with a session for device `fill` issued against `list`.
  std::pair<KeyList, Json> with_device(const KeyList& keys, uint8_t fill, const Json& list,
                                       std::vector<Json> history = {}) const {
    IssueInput in;
    in.store_key = lan_pubkey_hex(kApplyOwner);
    in.store_id = apply_store();
    in.revocation_list = &list;
    in.history = std::move(history);
    in.device_pubkey = lan_pubkey_hex(fill);
    in.role = "staff-pc";
    in.keys = keys;
    in.issued_at = kApplyAt;
    in.signer = test::lan_signer(kApplyOwner);
    auto out = issue_device_cert(std::move(in));
    EXPECT_TRUE(std::holds_alternative<IssuedCert>(out));
    auto& issued = std::get<IssuedCert>(out);
    return {std::move(issued.keys), *issued.cert};
  }
  std::string applied_error(const KeyList& keys) {
    const auto out = apply_key_list(handle_, files(), key_list_to_json(keys));
    return std::holds_alternative<std::string>(out) ? std::get<std::string>(out) : "";
  }

  LanHandle handle_;
};

TEST_F(LanApply, KeyListsOfAnApprovalAndARotationButNeverAnOlderOne) {
  const Json own = apply_list(1, {});
  const Json newer = apply_list(2, {}, kApplyAt + 5);
  const KeyList keys = first_keys(own);
  put("lan/keys.json", json_write(key_list_to_json(keys)));
  put("lan/revocation.json", json_write(newer));
  ASSERT_EQ(load(), LanStatus::on);

  // An approval: one more device; the newer list in force stays, untouched.
  const auto [approved, cert] = with_device(keys, 9, newer);
  const std::string list_text = content("lan/revocation.json");
  const auto out = apply_key_list(handle_, files(), key_list_to_json(approved));
  ASSERT_TRUE(std::holds_alternative<KeyListApplied>(out)) << std::get<std::string>(out);
  const auto& a = std::get<KeyListApplied>(out);
  EXPECT_EQ(a.key_version, 1);
  EXPECT_EQ(a.sessions, 1);
  EXPECT_TRUE(a.list_saved);
  EXPECT_TRUE(a.applied);
  EXPECT_EQ(content("lan/revocation.json"), list_text);
  EXPECT_EQ(*json_parse(content("lan/keys.json")), key_list_to_json(approved));
  EXPECT_EQ(handle_.service()->key_state_snapshot()->keys.sessions.size(), 1u);
  EXPECT_EQ(handle_.revocation_status().seq, 2);

  // Going back: the list without the device.
  const std::string keys_text = content("lan/keys.json");
  EXPECT_EQ(applied_error(keys), "keys-rollback");
  EXPECT_EQ(content("lan/keys.json"), keys_text);

  // A list in force revoking a certificate the key was not rotated for: a
  // device added now would stand on it, so it waits for a rotation.
  const Json revoking = apply_list(3, {cert_a()}, kApplyAt + 6);
  put("lan/revocation.json", json_write(revoking));
  ASSERT_EQ(load(), LanStatus::on);
  EXPECT_FALSE(handle_.service()->key_state_snapshot()->ready);
  const auto [two, cert2] = with_device(approved, 10, newer, {cert});
  EXPECT_EQ(applied_error(two), "rotation-required");
  EXPECT_EQ(content("lan/keys.json"), keys_text);

  // The disconnection's rotation brings its own list, which is written and
  // put in force; handing the same list in again keeps it.
  RotationInput in;
  in.store_key = lan_pubkey_hex(kApplyOwner);
  in.store_id = apply_store();
  in.keys = approved;
  in.revocation_list = &revoking;
  in.history = {cert};
  in.device_id = *nostr::encode_pubkey_fingerprint(lan_pubkey_hex(9));
  in.now_ms = kApplyAt + 10;
  in.signer = test::lan_signer(kApplyOwner);
  auto rotated = rotate_lan_keys(std::move(in));
  ASSERT_TRUE(std::holds_alternative<Rotation>(rotated)) << std::get<std::string>(rotated);
  const auto& r = std::get<Rotation>(rotated);
  const auto after = apply_key_list(handle_, files(), key_list_to_json(*r.keys));
  ASSERT_TRUE(std::holds_alternative<KeyListApplied>(after)) << std::get<std::string>(after);
  EXPECT_EQ(std::get<KeyListApplied>(after).key_version, 2);
  EXPECT_EQ(*json_parse(content("lan/revocation.json")), *r.revocation_list);
  EXPECT_TRUE(handle_.service()->key_state_snapshot()->ready);
  const RevocationUpdate same = apply_revocation_list(handle_, files(), *r.revocation_list, kApplyAt + 20);
  EXPECT_TRUE(same.ok);
  EXPECT_EQ(same.changed, false);
  EXPECT_EQ(same.revocation.last_result, "kept-current");
  EXPECT_FALSE(same.keys);

  EXPECT_EQ(applied_error(KeyList{}), "keys-shape");
  std::filesystem::remove(lan_folder() / "store.json");
  EXPECT_EQ(applied_error(*r.keys), "no-store");
}

TEST_F(LanApply, RevocationListsTakenOnlyWhenNewerConsistentAndCovered) {
  const Json in_use = apply_list(1, {cert_a()});
  const Json next = apply_list(2, {cert_a()}, kApplyAt + 100);
  struct Case {
    const char* name;
    Json list;
    bool keys_file;
    const char* error;  // nullptr: put in force
  };
  const std::vector<Case> cases = {
      {"newer", next, true, nullptr},
      {"29 s ahead", apply_list(2, {cert_a()}, kApplyAt + 29'000), true, nullptr},
      {"31 s ahead", apply_list(2, {cert_a()}, kApplyAt + 31'000), true, "not-yet"},
      {"an id dropped", apply_list(2, {}, kApplyAt + 100), true, "shrunk"},
      {"dated earlier", apply_list(2, {cert_a()}, kApplyAt - 1), true, "rollback"},
      {"an id dropped under a raised prunedBefore", apply_list(2, {}, kApplyAt + 100, kApplyAt), true, nullptr},
      {"a device the key was not rotated for", apply_list(2, {cert_a(), cert_b()}, kApplyAt + 100), true,
       "rotation-required"},
      {"the same, no key list to cover", apply_list(2, {cert_a(), cert_b()}, kApplyAt + 100), false, nullptr},
      {"another store", apply_list(2, {cert_a()}, kApplyAt + 100, 0, std::string(64, '6')), true, "other-store"},
      {"signed by another key",
       lan_signed(
           kRevokeTag,
           [&] {
             Json j = next;
             j.erase("sig");
             return j;
           }(),
           8),
       true, "signature"},
      {"null", Json(), true, "shape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LanHandle handle;
    put("lan/revocation.json", json_write(in_use));
    std::filesystem::remove(lan_folder() / "keys.json");
    if (c.keys_file) put("lan/keys.json", json_write(key_list_to_json(first_keys(in_use))));
    const RevocationUpdate out = apply_revocation_list(handle, files(), c.list, kApplyAt);
    EXPECT_EQ(out.revocation.last_try_at, kApplyAt);
    if (c.error) {
      EXPECT_FALSE(out.ok);
      EXPECT_EQ(out.error, c.error);
      EXPECT_EQ(*json_parse(content("lan/revocation.json")), in_use);
      EXPECT_EQ(out.revocation.last_result, "failed");
      EXPECT_EQ(out.revocation.last_error, c.error);
      EXPECT_FALSE(out.keys);
    } else {
      EXPECT_TRUE(out.ok);
      EXPECT_EQ(out.changed, true);
      EXPECT_EQ(*json_parse(content("lan/revocation.json")), c.list);
      EXPECT_EQ(out.revocation.present, true);
      EXPECT_EQ(out.revocation.seq, 2);
      EXPECT_EQ(out.revocation.last_ok_at, kApplyAt);
      EXPECT_EQ(out.revocation.last_result, "updated");
      EXPECT_EQ(out.revocation.last_error, std::nullopt);
      EXPECT_TRUE(out.keys);
    }
  }
}

TEST_F(LanApply, ARunningCopyTakesTheListAndTheNewestListIsChosen) {
  const Json five = apply_list(5, {}, kApplyAt + 5);
  put("lan/keys.json", json_write(key_list_to_json(first_keys(five))));
  ASSERT_EQ(load(), LanStatus::on);
  // The running list wins over an unreadable file and an older caller's.
  put("lan/revocation.json", "{");
  const Json four = apply_list(4, {}, kApplyAt + 4);
  const auto newest = newest_revocation_list(handle_, files(), apply_store(), lan_pubkey_hex(kApplyOwner), &four);
  ASSERT_TRUE(newest);
  EXPECT_EQ(*newest, five);
  const Json six = apply_list(6, {}, kApplyAt + 6);
  EXPECT_EQ(*newest_revocation_list(handle_, files(), apply_store(), lan_pubkey_hex(kApplyOwner), &six), six);

  const RevocationUpdate out = apply_revocation_list(handle_, files(), six, kApplyAt + 10);
  ASSERT_TRUE(out.ok) << out.error.value_or("");
  EXPECT_EQ(*handle_.service()->current_revocation_list(), six);
  EXPECT_EQ(out.keys->gate, "ok");
  EXPECT_EQ(out.revocation.seq, 6);
}

}  // namespace
}  // namespace qs::lan_sync
