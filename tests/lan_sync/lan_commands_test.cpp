/*
 * Runs the LAN sync commands through a test shell and checks both their answers and the files they
 * leave. The fixture writes the settings and the store record, replaces the clock with a global
 * the tests move, and starts from an empty server state; tests that need a signed revocation list
 * add it themselves. Offers live in the service reached through the server state, so some tests go
 * into that service to place pairing requests or look an offer up. The last test needs none of
 * this and compares key derivation with the second device.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "home/app_lock.h"
#include "keystore/store_key.h"
#include "lan_device.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_offer.h"
#include "lan_sync/lan_pairing.h"
#include "lan_sync/lan_status.h"
#include "lan_sync/lan_store.h"
#include "lan_sync/lan_sync_commands.h"
#include "shop_server/server_state.h"
#include "support/base64url.h"
#include "support/data_home_test.h"

namespace qs::lan_sync {
namespace {

using test::base64url_decode;
using test::lan_pubkey_hex;
using test::lan_signed;

constexpr int64_t kCommandAt = 1'770'000'000'000;
constexpr uint8_t kCommandOwner = 9;
// The clock hook reads this, so a test moves time by assigning to it. It keeps its value between
// tests, hence the reset in `SetUp`.
std::atomic<int64_t> g_command_now{kCommandAt};

std::string command_store_id() { return std::string(64, '6'); }

class LanCommands : public test::DataHomeTest {
 protected:
  void SetUp() override {
    g_command_now = kCommandAt;
    set_lan_clock_for_tests([] { return g_command_now.load(); });
    // The service is reached through the server state; an empty one keeps the offers and loaded
    // keys of an earlier test out of this one.
    shop_server::set_server_state_for_tests(shop_server::empty_server_state());
    put("lan/settings.json", R"({"lanSync": true})");
    put("lan/store.json", json_write(Json{{"v", 1},
                                          {"storeId", command_store_id()},
                                          {"storeKey", lan_pubkey_hex(kCommandOwner)}}));
  }
  void TearDown() override {
    set_lan_clock_for_tests(system_clock_ms);
    shop_server::set_server_state_for_tests(shop_server::empty_server_state());
  }
  // A signed list of seq 3 revoking two certificates.
  void put_list(int64_t issued_at) {
    // Signed with the secret behind `storeKey` in store.json, so the list belongs to this store.
    // It stays in `list_` so that a test can compare its parts or send the very same list again.
    list_ = lan_signed(kRevokeTag,
                       Json{{"v", 1},
                            {"storeId", command_store_id()},
                            {"seq", 3},
                            {"revoked", Json::array({std::string(64, 'a'), std::string(64, 'b')})},
                            {"issuedAt", issued_at},
                            {"prunedBefore", 0}},
                       kCommandOwner);
    put("lan/revocation.json", json_write(list_));
  }
  Json run_value(std::string_view command, const Json& payload = Json::object()) {
    auto a = shell_.run_json(command, payload);
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
  std::string run_error(std::string_view command, const Json& payload) {
    auto a = shell_.run_json(command, payload);
    EXPECT_TRUE(a.is_error()) << json_write(a.value);
    return a.error;
  }
  std::shared_ptr<LanService> service() { return lan_handle_of(shop_server::server_state())->service(); }
  // The offer object inside an offer text.
  static Json offer_of(const Json& answer) {
    const std::string text = answer["offerText"].get<std::string>();
    EXPECT_TRUE(text.starts_with(kOfferPrefix));
    const auto decoded = base64url_decode(text.substr(kOfferPrefix.size()));
    EXPECT_TRUE(decoded);
    auto parsed = json_parse(decoded ? *decoded : "");
    return parsed ? *parsed : Json();
  }

  test::SubsystemShell shell_{lan_sync_subsystem()};
  Json list_;
};

TEST_F(LanCommands, TheFirstOfferMakesTheKeyListAndLaterOnesOnlyTheOffer) {
  // `lanSync` is on in the settings, yet the state is off: it turns on below, once the offer has
  // made the key list.
  const Json off = run_value("lan_sync_status");
  EXPECT_EQ(off["state"], "off");
  EXPECT_EQ(off["on"], false);
  EXPECT_EQ(off["say"], "같은 와이파이 자동 복사가 꺼져 있어요.");
  EXPECT_EQ(off["keys"], Json({{"present", false}, {"lastError", nullptr}}));

  // No signed list yet: nothing is made.
  EXPECT_EQ(run_error("lan_pair_offer", Json{{"storeName", "가게"}}), kKeysNotReadyText);
  EXPECT_FALSE(exists("lan/keys.json"));

  put_list(kCommandAt - 1000);
  const Json first = run_value("lan_pair_offer", Json{{"storeName", " 가게 "}});
  // A list put there without the set-up: the offer makes the key, and the
  // copy is reached without a restart.
  EXPECT_EQ(first["restartNeeded"], false);
  EXPECT_EQ(first["say"], "폰에서 이 QR 을 읽어 주세요. 10분 동안 쓸 수 있어요.");
  EXPECT_EQ(first["expiresAt"], kCommandAt + 600000);
  const Json keys = *json_parse(content("lan/keys.json"));
  EXPECT_EQ(keys["keyVersion"], 1);
  EXPECT_EQ(keys["revocationSeq"], 3);
  EXPECT_EQ(keys["revokedAtRotation"], list_["revoked"]);
  // Equality rather than a test of single bits: any right for group or others fails here.
  EXPECT_EQ(std::filesystem::status(path("lan/keys.json")).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const Json offer = offer_of(first);
  std::vector<std::string> order;
  for (const auto& [k, v] : offer.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"key", "storeId", "storeKey", "storeName", "v"}));
  EXPECT_EQ(offer["v"], 2);
  EXPECT_EQ(offer["storeName"], "가게");
  EXPECT_EQ(offer["storeId"], command_store_id());
  EXPECT_EQ(offer["storeKey"], lan_pubkey_hex(kCommandOwner));
  EXPECT_TRUE(is_lower_hex(offer["key"].get<std::string>(), 64));

  const Json on = run_value("lan_sync_status");
  EXPECT_EQ(on["state"], "on");
  EXPECT_EQ(on["keys"], Json({{"present", true},
                              {"keyVersion", 1},
                              {"sessions", 0},
                              {"revocationSeq", 3},
                              {"gate", "ok"},
                              {"lastError", nullptr},
                              {"say", "기기별 열쇠가 철회 목록과 맞아요."}}));

  // Five milliseconds later the same call makes a new offer with its own key and its own ten
  // minutes, ending at `kCommandAt` + 600005.
  g_command_now = kCommandAt + 5;
  const Json second = run_value("lan_pair_offer", Json{{"storeName", "가게"}});
  EXPECT_EQ(second["restartNeeded"], false);
  EXPECT_EQ(second["say"], "폰에서 이 QR 을 읽어 주세요. 10분 동안 쓸 수 있어요.");
  EXPECT_EQ(second["expiresAt"], kCommandAt + 5 + 600000);
  EXPECT_NE(offer_of(second)["key"], offer["key"]);

  // A refused name still replaces the offer: the last one reads nowhere.
  const auto hello = test::lan_proven_claim(test::lan_offer_key(offer_of(second)["key"].get<std::string>()),
                                            command_store_id(), lan_pubkey_hex(21), "카운터 2");
  EXPECT_NE(
      service()->with_offers([&](PairOffers& o) { return find_pair_offer(o, hello.claim(), g_command_now.load()); }),
      nullptr);
  // Three spaces are an empty name after trimming, and 41 is one over the limit. The first refusal
  // already removes the offer; the second pass finds it still gone.
  for (const std::string& name : {std::string("   "), std::string(41, 'n')}) {
    EXPECT_EQ(run_error("lan_pair_offer", Json{{"storeName", name}}), "가게 이름을 1~40자로 적어 주세요.");
    EXPECT_EQ(
        service()->with_offers([&](PairOffers& o) { return find_pair_offer(o, hello.claim(), g_command_now.load()); }),
        nullptr);
  }

  // A broken key list is never replaced.
  put("lan/keys.json", "[]");
  // Leaves behind the service that had loaded the good keys, so the next command has to go by the
  // file just written.
  shop_server::set_server_state_for_tests(shop_server::empty_server_state());
  EXPECT_EQ(run_error("lan_pair_offer", Json{{"storeName", "가게"}}), kKeysNotReadyText);
  EXPECT_EQ(content("lan/keys.json"), "[]");
}

TEST_F(LanCommands, TheListsFreshnessAtItsBoundaries) {
  put_list(kCommandAt);
  run_value("lan_pair_offer", Json{{"storeName", "가게"}});
  struct Case {
    int64_t now;
    bool stale, rejects_all;
  };
  // A day is 86,400,000 ms and the last of them still counts; one more makes the list stale. A
  // clock behind the issue time is tolerated up to 30,000 ms. At 30,001 all devices are rejected
  // though the list is not stale, so neither flag can stand in for the other.
  const std::vector<Case> cases = {
      {kCommandAt + 86400000, false, false},
      {kCommandAt + 86400001, true, true},
      {kCommandAt - 30000, false, false},
      {kCommandAt - 30001, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now - kCommandAt);
    g_command_now = c.now;
    const Json r = run_value("lan_sync_status")["revocation"];
    EXPECT_EQ(r["present"], true);
    EXPECT_EQ(r["seq"], 3);
    EXPECT_EQ(r["issuedAt"], kCommandAt);
    EXPECT_EQ(r["refreshBy"], kCommandAt + 86400000);
    EXPECT_EQ(r["ageMs"], c.now - kCommandAt);
    EXPECT_EQ(r["stale"], c.stale);
    EXPECT_EQ(r["rejectsAll"], c.rejects_all);
    EXPECT_EQ(r["autoRefresh"], false);
    EXPECT_EQ(r["say"],
              c.rejects_all
                  ? "기기 확인 목록이 하루가 지나 모든 기기를 막고 있어요. 「목록 새로 만들기」를 눌러 주세요."
                  : "기기 확인 목록이 최신이에요.");
  }
}

TEST_F(LanCommands, RevocationUpdateTakesAnyValueAndAnswersWhatBecameOfIt) {
  // A payload without `list` is an error of the command itself, while a `list` of null gets a
  // normal answer with `ok` false and the reason, and the try is recorded.
  EXPECT_FALSE(run_error("lan_revocation_update", Json::object()).empty());
  const Json refused = run_value("lan_revocation_update", Json{{"list", nullptr}});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "shape");
  EXPECT_EQ(refused["revocation"]["lastResult"], "failed");
  EXPECT_EQ(refused["revocation"]["lastTryAt"], kCommandAt);
  put_list(kCommandAt);
  const Json taken = run_value("lan_revocation_update", Json{{"list", list_}});
  std::vector<std::string> order;
  for (const auto& [k, v] : taken.items()) order.push_back(k);
  // revocation.json holds it already: kept, no key status.
  EXPECT_EQ(order, (std::vector<std::string>{"ok", "changed", "revocation"}));
  EXPECT_EQ(taken["changed"], false);
  EXPECT_EQ(taken["revocation"]["lastResult"], "kept-current");
  EXPECT_EQ(taken["revocation"]["lastError"], nullptr);
}

TEST_F(LanCommands, PendingListsTheDevicesOfALiveOfferOnly) {
  EXPECT_EQ(run_value("lan_pair_pending"), Json::array());
  put_list(kCommandAt);
  const Json offer = offer_of(run_value("lan_pair_offer", Json{{"storeName", "가게"}}));
  const Secret<32> key = test::lan_offer_key(offer["key"].get<std::string>());
  const std::string good = lan_pubkey_hex(21);
  service()->with_offers([&](PairOffers& o) {
    EXPECT_TRUE(std::holds_alternative<std::string>(
        pair_hello(o, test::lan_proven_claim(key, command_store_id(), good, "카운터 2").claim(), kCommandAt)));
    // Pushed straight into the offer, since 02zz is no valid public key and has no fingerprint.
    // The listing must still show it, with an empty fingerprint and, lacking a grant, `approved`
    // false.
    o.current->requests.push_back(LanPairRequest{"02zz", "폰", "000042", nullptr});
    set_pair_grant(o, good, std::make_shared<const Json>(Json::object()));
  });
  const Json expected = Json::array(
      {Json{{"name", "카운터 2"},
            {"code", pairing_code(key, good)},
            {"fingerprint", nostr::encode_pubkey_fingerprint(good)->substr(0, 8)},
            {"approved", true},
            {"devicePubKey", good}},
       Json{{"name", "폰"}, {"code", "000042"}, {"fingerprint", ""}, {"approved", false}, {"devicePubKey", "02zz"}}});
  // At 600,000 ms the offer is still alive and at 600,001 it is over. A clock one millisecond
  // before the offer was made hides it as well, so the window is bounded on both sides.
  g_command_now = kCommandAt + 600000;
  EXPECT_EQ(run_value("lan_pair_pending"), expected);
  g_command_now = kCommandAt + 600001;
  EXPECT_EQ(run_value("lan_pair_pending"), Json::array());
  g_command_now = kCommandAt - 1;
  EXPECT_EQ(run_value("lan_pair_pending"), Json::array());
}

TEST_F(LanCommands, StoreSetRefusesBeforeAskingForTheWords) {
  struct Case {
    bool locked;
    std::string id;
    std::string_view text;
  };
  // The first case is both locked and given a 63-digit id; the lock's text must win, so the lock
  // is checked before the shape. The other two miss the shape by one digit and by letter case.
  const std::vector<Case> cases = {
      {true, std::string(63, 'a'), kAppLockedStoreText},
      {false, std::string(63, 'a'), kStoreIdShapeText},
      {false, std::string(64, 'A'), kStoreIdShapeText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The unary plus turns the lambda into a plain function pointer, which gives both branches of
    // the conditional one type.
    set_app_lock_probe(c.locked ? +[] { return true; } : nullptr);
    EXPECT_EQ(run_error("lan_store_set", Json{{"storeId", c.id}}), c.text);
  }
  // The fixture does not reset the probe, so it is cleared here, before an id of the right shape
  // has to get as far as fetching the words.
  set_app_lock_probe(nullptr);
  // No node answers: the words fetch's own text, and store.json untouched.
  const std::string before = content("lan/store.json");
  EXPECT_TRUE(run_error("lan_store_set", Json{{"storeId", std::string(64, 'c')}}).starts_with("[SEED_"));
  EXPECT_EQ(content("lan/store.json"), before);
}

TEST(LanStoreKey, TheSecondDeviceDerivesTheSameKeyAndFingerprint) {
  const std::string twelve = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
  // The double derives from the same words and passphrase, and its `storeId` is the fingerprint of
  // the key. The id handed to `store_key_record` below, all d, is not that fingerprint, and the
  // record is made all the same.
  const Json theirs = test::lan_device_batch(Json::array({Json{{"op", "storekey"}, {"words", twelve}, {"passphrase", "TREZOR"}}}))[0];
  SecretText words(twelve.begin(), twelve.end()), passphrase("TREZOR");
  const auto record = store_key_record(words, passphrase, std::string(64, 'd'));
  ASSERT_TRUE(record) << record.message();
  // Both secrets are taken by reference and emptied, so the caller is left without a copy in these
  // variables.
  EXPECT_TRUE(words.empty());
  EXPECT_TRUE(passphrase.empty());
  EXPECT_EQ(record.value().store_key, theirs["pub"]);
  EXPECT_EQ(keystore::store_key_fingerprint(record.value().store_key), theirs["storeId"]);

  const std::string eleven = twelve.substr(0, twelve.rfind(' '));
  struct Case {
    std::string words, id;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {eleven, std::string(64, 'd'), keystore::kStoreKeyFailedText},
      {twelve, std::string(64, 'D'), kStoreIdShapeText},
  };
  for (const auto& c : cases) {
    SecretText w(c.words.begin(), c.words.end()), p;
    const auto refused = store_key_record(w, p, c.id);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), c.text);
    // The words are emptied on refusal too, even when only the store id was wrong: the second case
    // has twelve good words and an upper-case id.
    EXPECT_TRUE(w.empty());
  }
}

}  // namespace
}  // namespace qs::lan_sync
