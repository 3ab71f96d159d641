/*
 * Revokes one of two issued devices, checks the signed list and the key list that come back, and
 * then walks through inputs that must be refused. TwoDevices issues devices 9 and 10 through the
 * real issuing, handing the key list of the first issue on to the second, and its input() builds a
 * fresh rotation request from the result. Each refusal case changes one thing in such a request
 * and expects a short reason text in place of a Rotation. The sentences shown to the owner are
 * compared last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_issue.h"
#include "lan_sync/lan_rotation.h"

namespace qs::lan_sync {
namespace {

using test::lan_pubkey_hex;
using test::lan_signed;

constexpr int64_t kRotateAt = 1'760'000'000'000;

std::string rotate_store() { return std::string(64, 'b'); }

// Signed by key 7, the store's owner here. It has seq 2 and revokes nothing, so the rotation must
// answer with seq 3; by default it is 6 seconds older than the rotation's clock.
Json rotate_list(int64_t issued = kRotateAt - 1000) {
  return lan_signed(kRevokeTag,
                    Json{{"v", 1}, {"storeId", rotate_store()}, {"seq", 2}, {"revoked", Json::array()},
                         {"issuedAt", issued}, {"prunedBefore", 0}},
                    7);
}

// Two devices issued through the real issuing: 9 (serial 1), 10 (serial 2).
struct TwoDevices {
  Json list = rotate_list();
  std::vector<Json> history;
  KeyList keys;
  TwoDevices() {
    std::optional<KeyList> held;
    // The first issue gets no key list and returns one; the second continues it, so both sessions
    // end up under one data key.
    for (uint8_t device : {9, 10}) {
      IssueInput in;
      in.store_key = lan_pubkey_hex(7);
      in.store_id = rotate_store();
      in.revocation_list = &list;
      in.history = history;
      in.device_pubkey = lan_pubkey_hex(device);
      in.role = "replica";
      in.keys = std::move(held);
      in.issued_at = kRotateAt;
      in.signer = test::lan_signer(7);
      auto out = issue_device_cert(std::move(in));
      // If the issuing refuses, std::get throws and the test fails here instead of going on with
      // half a fixture.
      auto& issued = std::get<IssuedCert>(out);
      // The next issue sees this certificate in its history, which is how device 10 comes to
      // serial 2.
      history.push_back(*issued.cert);
      held = std::move(issued.keys);
    }
    keys = std::move(*held);
  }
  RotationInput input(uint8_t device) const {
    RotationInput in;
    in.store_key = lan_pubkey_hex(7);
    in.store_id = rotate_store();
    // Writing the key list to JSON and reading it back gives the input a list of its own, so a
    // case can change or drop it without touching keys.
    in.keys = *parse_key_list(key_list_to_json(keys));
    // This points into the fixture, so the TwoDevices object must outlive the input.
    in.revocation_list = &list;
    in.history = history;
    in.device_id = *nostr::encode_pubkey_fingerprint(lan_pubkey_hex(device));
    in.now_ms = kRotateAt + 5000;
    in.signer = test::lan_signer(7);
    return in;
  }
};

TEST(LanRotation, TheDeviceIsRevokedAndTheOthersGetANewKey) {
  const TwoDevices two;
  auto out = rotate_lan_keys(two.input(9));
  // The streamed std::get runs only when the assertion fails, and then the variant does hold the
  // text.
  ASSERT_TRUE(std::holds_alternative<Rotation>(out)) << std::get<std::string>(out);
  const Rotation& r = std::get<Rotation>(out);
  const std::string gone = device_cert_id(rotate_store(), 1);
  const Json& list = *r.revocation_list;
  EXPECT_EQ(list["seq"], 3);
  EXPECT_EQ(list["revoked"], Json::array({gone}));
  EXPECT_EQ(list["issuedAt"], kRotateAt + 5000);
  EXPECT_TRUE(std::holds_alternative<RevocationListParts>(parse_revocation_list(list, lan_pubkey_hex(7), rotate_store())));
  ASSERT_TRUE(r.keys);
  EXPECT_EQ(r.sealed, 1);
  // The key version goes up by one, the disconnected device's session is dropped and device 10
  // keeps its own.
  EXPECT_EQ(r.keys->data_key.version, two.keys.data_key.version + 1);
  EXPECT_FALSE(r.keys->sessions.contains(gone));
  EXPECT_TRUE(r.keys->sessions.contains(device_cert_id(rotate_store(), 2)));
  EXPECT_EQ(check_key_list_revocations(*r.keys, lan_pubkey_hex(7), rotate_store()), std::nullopt);
  EXPECT_TRUE(key_list_contains(*r.keys, two.keys));  // a higher version
  // Without a key list only the list comes back.
  auto in = two.input(9);
  in.keys.reset();
  auto list_only = rotate_lan_keys(std::move(in));
  ASSERT_TRUE(std::holds_alternative<Rotation>(list_only));
  EXPECT_FALSE(std::get<Rotation>(list_only).keys);
}

TEST(LanRotation, RefusalsAndTexts) {
  const TwoDevices two;
  // The rotation's clock reads kRotateAt + 5000, so this list is one millisecond beyond the
  // allowed skew.
  const Json early = rotate_list(kRotateAt + 5000 + kClockSkewMs + 1);
  struct Case {
    const char* name;
    std::function<void(RotationInput&)> change;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"upper-case device id", [](RotationInput& in) { in.device_id = std::string(64, 'A'); }, "rotation"},
      {"a device never issued", [](RotationInput& in) { in.device_id = std::string(64, 'c'); }, "unknown-device"},
      {"no list", [](RotationInput& in) { in.revocation_list = nullptr; }, "list"},
      {"list from the future", [&](RotationInput& in) { in.revocation_list = &early; }, "list-time"},
      {"a foreign certificate", [](RotationInput& in) {
         in.history.push_back(lan_signed(kCertTag,
                                         test::lan_unsigned_cert(std::string(64, 'd'), 11, 3, "replica", kRotateAt,
                                                                 kRotateAt + 1000),
                                         7));
       }, "history"},
      {"the same key drawn again", [](RotationInput& in) {
         // The random source hands back the current data key, so the "new" key equals the old one.
         // The key is copied out first because the input is moved into the call.
         const Secret<32> old = in.keys->data_key.key;
         in.random = [old](std::span<uint8_t> out) { std::copy(old.data(), old.data() + out.size(), out.begin()); };
       }, "repeated-rng"},
      {"signer of another key", [](RotationInput& in) { in.signer = test::lan_signer(8); }, "sign"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto in = two.input(9);
    c.change(in);
    const auto out = rotate_lan_keys(std::move(in));
    ASSERT_TRUE(std::holds_alternative<std::string>(out));
    EXPECT_EQ(std::get<std::string>(out), c.expected);
  }
  // The name has 19 characters and is cut to 16. The cut counts characters, not bytes: those 16
  // take 38 bytes in UTF-8.
  EXPECT_EQ(disconnect_prompt_text("계산대 옆 태블릿 두 번째 것입니다", 0),
            "「계산대 옆 태블릿 두 번째 것」 연결 끊기 — 남은 기기가 없어요 (서명 2번을 한 번에 해요)");
  EXPECT_EQ(disconnect_prompt_text("주방", 2), "「주방」 연결 끊기 — 남은 기기 2대에 새 열쇠를 나눠요 (서명 3번을 한 번에 해요)");
  EXPECT_EQ(disconnect_error_text("declined"), "끊지 않았어요. 사장님이 허락하지 않았어요.");
  EXPECT_EQ(disconnect_error_text("history"), "끊지 못했어요. 아무것도 바뀌지 않았어요. 다시 해 주세요.");
}

}  // namespace
}  // namespace qs::lan_sync
