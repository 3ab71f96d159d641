// Approving and disconnecting devices through the commands, against the
// simulated node's words and a headless shell whose dialogs the test
// answers: what is refused before the dialog, after it, and what a success
// leaves in the "lan" folder.
#include <gtest/gtest.h>

#include <set>

#include "lan_owner.h"
#include "lan_sync/lan_pairing.h"
#include "lan_sync/lan_service.h"
#include "runtime/runtime.h"
#include "wallet/words_fetch.h"

namespace qs::lan_sync {
namespace {

using test::lan_signed;
using test_owner::kOwnerPassphrase;
using test_owner::kOwnerWords;

// The tests compare whole answers with these texts, so a changed wording fails here just as a
// wrong branch does. kRefused also stands for a dialog that got no queued answer.
const std::string kNoWaiting = "확인 번호를 맞춘 기기가 없어요. 폰에서 QR 을 다시 읽어 주세요.";
const std::string kRefused = "사장님이 서명을 허락하지 않았어요.";
const std::string kLocked = "지갑이 잠겨 있어요. 잠금을 푼 뒤 다시 해 주세요.";
const std::string kNotApproved = "새 기기를 허락하지 못했어요. 아무것도 바뀌지 않았어요.";
const std::string kDayOld = "기기 확인 목록이 하루가 지났어요. 「목록 새로 만들기」를 누른 뒤 다시 허락해 주세요.";
const std::string kHistoryUnsaved = "기기 이력을 저장하지 못했어요.";
const std::string kNotThisStore = "기기 이력이 이 가게 것이 아니에요.";
const std::string kNoList = "기기 확인 목록이 없어요. 「목록 새로 만들기」를 눌러 주세요.";
const std::string kNotMine = "이 컴퓨터가 연결해 준 기기가 아니에요. 기기 목록을 다시 확인해 주세요.";
const std::string kNotDisconnected = "끊지 못했어요. 아무것도 바뀌지 않았어요. 다시 해 주세요.";

// The lock probe is a plain function and can hold no state of its own, so its answer comes from
// this global, which the tests flip between calls.
bool g_app_locked = false;
bool app_locked_probe() { return g_app_locked; }

class LanDeviceSteps : public test_owner::LanOwner {
 protected:
  // The flag outlives a test. Without the reset, a test that stopped while it was true would start
  // the next one locked.
  void SetUp() override {
    LanOwner::SetUp();
    g_app_locked = false;
  }
  // The id follows from the public key of the given fill, so a test can name a device by the same
  // number it used for the hello. The result is dereferenced unchecked, which suits the
  // well-formed test keys passed here.
  static std::string device_id(uint8_t fill) { return *nostr::encode_pubkey_fingerprint(test::lan_pubkey_hex(fill)); }
  static Json approve_args(const std::string& pub, const std::string& role = "staff-pc", Json known = Json::array()) {
    return Json{{"devicePubKey", pub}, {"role", role}, {"knownCerts", std::move(known)}};
  }
  // Runs one whole approval: the hello leaves a waiting request, the answer is queued before the
  // command needs it, and the command must succeed. Reading dialogs() also empties it, so the call
  // before the return keeps this box out of the caller's next check.
  Json approve(uint8_t fill, const std::string& name) {
    const std::string pub = hello(fill, name);
    shell_.answer_dialogs_for_tests({true});
    const Json out = ok("lan_pair_approve", approve_args(pub));
    dialogs();
    return out;
  }
  // A certificate of this store signed with the store key, outside devices.json.
  Json store_cert(uint8_t fill, int64_t serial) const {
    // The batch takes a list of operations; one goes in, so [0] is its answer. The certificate was
    // issued a second ago and runs for another day (86,400,000 ms), so its age gives no reason to
    // refuse it.
    return test::lan_device_batch(Json::array({Json{
        {"op", "storesign"},
        {"words", kOwnerWords},
        {"passphrase", kOwnerPassphrase},
        {"tag", kCertTag},
        {"record", test::lan_unsigned_cert(store_id_, fill, serial, "replica", now_ - 1000, now_ + 86'400'000)}}}))[0];
  }
  // Without a known list the argument is sent as JSON null, not left out. A caller that has
  // already disconnected a device passes the list from that answer instead.
  static Json disconnect_args(uint8_t fill, const std::string& name, Json known_list = nullptr) {
    return Json{
        {"deviceId", device_id(fill)}, {"deviceName", name}, {"knownCerts", Json::array()}, {"knownList", known_list}};
  }
};

using LanApproval = LanDeviceSteps;

// Works through the refusals in the order the command meets them. The text of keys.json is taken
// after binding, so the comparison at the end shows that none of these attempts wrote to it.
TEST_F(LanApproval, RefusedBeforeTheDialogAndAfterIt) {
  open_wallet(600);
  bind_store_and_offer(now_);
  const std::string keys_before = text_of("keys.json");
  const std::string pub = hello(21, "계산대 옆 태블릿 두 번째 것입니다");

  // Before any dialog.
  put("devices.json", R"({"v": 2, "certs": []})");
  struct Early {
    const char* name;
    Json args;
    std::string text;
  };
  // The record names the right store and only its signature is foreign, so the refusal must come
  // from checking the signature and not from comparing storeId.
  const Json foreign = lan_signed(kCertTag, test::lan_unsigned_cert(store_id_, 30, 4, "replica", now_, now_ + 1000), 8);
  // Both rows run with the damaged devices.json in place. The first still answers that nobody is
  // waiting, so the waiting request is looked up before the history is read.
  const std::vector<Early> early = {
      {"a device that never said hello", approve_args(test::lan_pubkey_hex(29)), kNoWaiting},
      {"a damaged devices.json", approve_args(pub), kHistoryUnsaved},
  };
  for (const auto& c : early) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error("lan_pair_approve", c.args), c.text);
  }
  EXPECT_EQ(text_of("devices.json"), R"({"v": 2, "certs": []})");  // never replaced
  // With the damaged file gone the history reads as empty, and the next refusal can only come from
  // the foreign certificate.
  std::filesystem::remove(lan_dir() / "devices.json");
  EXPECT_EQ(error("lan_pair_approve", approve_args(pub, "staff-pc", Json::array({foreign}))), kNotThisStore);
  // Arguments are decoded before the body runs.
  Json no_role = approve_args(pub);
  no_role.erase("role");
  // The decoder's own wording is left open here; the error just has to name the missing member.
  EXPECT_NE(error("lan_pair_approve", no_role).find("role"), std::string::npos);
  set_app_lock_probe(&app_locked_probe);
  g_app_locked = true;
  EXPECT_EQ(error("lan_pair_approve", approve_args(pub)), kLocked);
  g_app_locked = false;
  // Five refusals so far, and none of them asked the owner anything.
  EXPECT_TRUE(dialogs().empty());

  // Cancel; the name cut to 16 characters.
  EXPECT_EQ(error("lan_pair_approve", approve_args(pub)), kRefused);
  // The confirmation number depends on the key of the current offer, so it is worked out again
  // from that key and the device's public key instead of being written here.
  EXPECT_EQ(dialogs(),
            std::vector<std::string>{
                "새 기기 연결 확인|새 기기 「계산대 옆 태블릿 두 번째 것」 연결 허락 (확인 번호 " +
                handle()->service()->with_offers([&](PairOffers& o) { return pairing_code(o.current->key, pub); }) +
                ") — 서명 2번을 한 번에 해요\n\n맞으면 「확인」을 눌러 주세요."});

  // After OK: the words cannot be read, or the issuing refuses.
  const test::TempDir no_node("qs-no-node");
  struct Late {
    const char* name;
    std::function<void()> before;
    std::string role;
    std::string text;
  };
  // In these cases the owner agrees first and the failure comes afterwards. They share one hello:
  // a failed approval leaves the request waiting, otherwise the second case would answer
  // kNoWaiting.
  const std::vector<Late> late = {
      {"wallet locked", [] { env_->result("sim_wallet", R"([{"lock":true}])"); }, "staff-pc",
       wallet::seed_error_text(wallet::WordsFetchError::Locked)},
      {"no words in the wallet",
       [] { env_->node.fault("error", "getmywords", 0, 1, R"("code":-4,"message":"Wallet doesn't have 12 words.")"); },
       "staff-pc", wallet::seed_error_text(wallet::WordsFetchError::NotMnemonic)},
      {"a node too slow",
       [] {
         // The limit has to be shorter than the node's delay, so that the fetch gives up by itself
         // and ends as Other instead of Unavailable.
         wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(200));
         env_->node.fault("delay", "getmywords", 2);
       },
       "staff-pc", wallet::seed_error_text(wallet::WordsFetchError::Other)},
      {"no node", [&] { env_->home->point_at(no_node.path()); }, "staff-pc",
       wallet::seed_error_text(wallet::WordsFetchError::Unavailable)},
      {"a role of none", [] {}, "admin", kNotApproved},
  };
  for (const auto& c : late) {
    SCOPED_TRACE(c.name);
    c.before();
    shell_.answer_dialogs_for_tests({true});
    EXPECT_EQ(error("lan_pair_approve", approve_args(pub, c.role)), c.text);
    EXPECT_EQ(dialogs().size(), 1u);
    // A words fetch given up on ends before the node is changed under it.
    EXPECT_TRUE(rt_wait_idle_for_tests(std::chrono::seconds(30)));
    // A case may have moved the data directory, set a fault, shortened the limit or locked the
    // wallet. These are reset after each case so that the next one fails for its own reason.
    env_->home->point_at(env_->node.datadir());
    env_->node.clear_faults();
    wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(0));
    open_wallet(600);
  }
  // Agreeing in the dialog is not enough to leave a trace: neither the history nor the key record
  // may change unless the whole approval succeeds.
  EXPECT_FALSE(std::filesystem::exists(lan_dir() / "devices.json"));
  EXPECT_EQ(text_of("keys.json"), keys_before);
}

TEST_F(LanApproval, AListADayOldIsRefusedAfterTheOwnerAgreed) {
  open_wallet(600);
  // A day is 86,400,000 ms, so this list is one millisecond too old. The box is still shown once,
  // which places the age check after the owner's answer.
  bind_store_and_offer(now_ - 86'400'001);
  const std::string pub = hello(21, "주방");
  shell_.answer_dialogs_for_tests({true});
  EXPECT_EQ(error("lan_pair_approve", approve_args(pub)), kDayOld);
  EXPECT_EQ(dialogs().size(), 1u);
}

TEST_F(LanApproval, OtherCommandsAnswerWhileTheBoxIsOpenAndTwoApprovalsGetTheirOwnSerials) {
  open_wallet(600);
  bind_store_and_offer(now_);
  const std::string a = hello(21, "카운터");
  // Two more put beside it by hand (a hello waits while it does), so that
  // two approvals run at once and keep their serials apart.
  const std::string b = test::lan_pubkey_hex(22), c = test::lan_pubkey_hex(23);
  // pair_hello is tried first with a valid claim for b, to show that the place is taken while a
  // waits. The requests of b and c are then added directly to the current offer.
  handle()->service()->with_offers([&](PairOffers& offers) {
    const auto refused =
        pair_hello(offers, test::lan_proven_claim(offers.current->key, store_id_, b, "주방").claim(), now_.load());
    EXPECT_EQ(std::get<PairRefusal>(refused).code, "pair-full");
    for (const auto& [pub, name] : {std::pair{b, "주방"}, std::pair{c, "창고"}})
      offers.current->requests.push_back(LanPairRequest{pub, name, pairing_code(offers.current->key, pub), nullptr});
  });

  // A box left open holds only its own step.
  dialogs();
  // The ticket is kept and not waited for, so the command stays at its dialog. The calls were
  // emptied just before, so a call seen now belongs to this box.
  InvokeTicket open_box = shell_.invoke("main", "lan_pair_approve", approve_args(a));
  ASSERT_TRUE(test::eventually([&] { return !shell_.calls().empty(); }));
  // Answered here and now, without letting the shell deliver the box's answer.
  EXPECT_EQ(shell_.invoke("main", "lan_sync_status", Json::object()).wait().value["state"], "on");
  EXPECT_EQ(shell_.invoke("main", "lan_pair_pending", Json::object()).wait().value.size(), 3u);
  // Two other commands have been answered meanwhile, and the approval is still open because
  // nothing has pumped the shell.
  EXPECT_FALSE(open_box.answered());
  // Pumping delivers the box's answer. None was queued, so the command ends as refused and the
  // request of a stays for the next step.
  ASSERT_TRUE(test::eventually([&] {
    shell_.pump();
    return open_box.answered();
  }));
  EXPECT_EQ(open_box.wait().error, kRefused);
  dialogs();

  // Two at once, both agreed.
  shell_.answer_dialogs_for_tests({true, true});
  InvokeTicket first = shell_.invoke("main", "lan_pair_approve", approve_args(a));
  InvokeTicket second = shell_.invoke("main", "lan_pair_approve", approve_args(b));
  ASSERT_TRUE(test::eventually([&] {
    shell_.pump();
    return first.answered() && second.answered();
  }));
  std::set<int64_t> serials;
  // Which approval gets which serial is not fixed, so the serials go into a set. If both had taken
  // the same one, the set would hold a single member and the comparison below would fail. Both
  // report key version 1: adding a device does not change the data key.
  for (InvokeTicket* t : {&first, &second}) {
    const InvokeAnswer answer = t->wait();
    ASSERT_FALSE(answer.is_error()) << answer.error;
    EXPECT_EQ(answer.value["keyVersion"], 1);
    serials.insert(answer.value["cert"]["serial"].get<int64_t>());
  }
  EXPECT_EQ(serials, (std::set<int64_t>{1, 2}));

  // Known certificates count for the serial but stay out of devices.json;
  // the device collects the same certificate the command answered.
  const Json known = store_cert(40, 7);
  shell_.answer_dialogs_for_tests({true});
  const Json third = ok("lan_pair_approve", approve_args(c, "replica", Json::array({known})));
  EXPECT_EQ(third["cert"]["serial"], 8);
  EXPECT_EQ(third["cert"]["scopes"], Json::array({"read", "replicate"}));
  const Json history = *json_parse(text_of("devices.json"));
  // Three entries, with serials 1, 2 and 8. The known 7 is missing from the file, and the new
  // certificate stands last.
  ASSERT_EQ(history["certs"].size(), 3u);
  EXPECT_EQ(history["certs"][2], third["cert"]);
  EXPECT_EQ(json_parse(text_of("keys.json"))->at("sessions").size(), 3u);
  // Asks as the device would, with a freshly proven claim, and must receive the certificate the
  // command returned.
  const auto grant = handle()->service()->with_offers([&](PairOffers& offers) {
    return pair_grant_lookup(offers, test::lan_proven_claim(offers.current->key, store_id_, c).claim(), now_.load());
  });
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const Json>>(grant));
  EXPECT_EQ(*std::get<std::shared_ptr<const Json>>(grant), third["cert"]);
  // Approved already: no waiting request of it any more.
  EXPECT_EQ(error("lan_pair_approve", approve_args(c)), kNoWaiting);
  // With the copy switched off, nothing is looked at.
  put("settings.json", R"({"lanSync": false})");
  // The setting was changed on disk behind the service's back, so the handle has to load the
  // folder again before it knows.
  load_lan_key_state(*handle(), lan_dir());
  // The device with fill 29 never said hello, yet the answer is about the switch, so the switch is
  // checked before the waiting requests.
  EXPECT_EQ(error("lan_pair_approve", approve_args(test::lan_pubkey_hex(29))),
            "같은 와이파이 자동 복사가 꺼져 있어요.");
}

using LanDisconnect = LanDeviceSteps;

// Goes from an empty folder to one without a revocation list. Having no data key is a success with
// noDataKey, since there is nothing to replace; a record that is present but unreadable is an
// error.
TEST_F(LanDisconnect, NothingToDisconnectOrDamagedFilesNeedNoDialog) {
  const Json none{{"ok", true}, {"noDataKey", true}};
  EXPECT_EQ(ok("lan_device_disconnect", disconnect_args(21, "주방")), none);
  // Knowing the store changes nothing as long as there is no key record: the answer is the same as
  // for the empty folder.
  put("store.json", json_write(Json{{"v", 1}, {"storeId", store_id_}, {"storeKey", store_key_}}));
  EXPECT_EQ(ok("lan_device_disconnect", disconnect_args(21, "주방")), none);
  put("keys.json", "{");
  EXPECT_EQ(error("lan_device_disconnect", disconnect_args(21, "주방")), "데이터 열쇠 기록이 망가져 있어요.");

  open_wallet(600);
  // The damaged key record has to go before binding, so that the next refusal is about the device
  // history.
  std::filesystem::remove(lan_dir() / "keys.json");
  bind_store_and_offer(now_);
  put("devices.json", "[]");
  EXPECT_EQ(error("lan_device_disconnect", disconnect_args(21, "주방")), kNotDisconnected);
  EXPECT_EQ(text_of("devices.json"), "[]");
  // No list in force anywhere (the copy off, revocation.json gone).
  std::filesystem::remove(lan_dir() / "devices.json");
  put("settings.json", R"({"lanSync": false})");
  // With the server state emptied and the file removed, the command finds no list that the next
  // one could follow, and it stops instead of starting a new one.
  shop_server::set_server_state_for_tests(shop_server::empty_server_state());
  std::filesystem::remove(lan_dir() / "revocation.json");
  EXPECT_EQ(error("lan_device_disconnect", disconnect_args(21, "주방")), kNoList);
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(LanDisconnect, TheOthersAreCountedAndGetTheNextKey) {
  open_wallet(600);
  bind_store_and_offer(now_);
  const Json first = approve(21, "카운터");
  approve(22, "주방");
  approve(23, "창고");

  // Three devices were approved, so two remain after this one. The signatures are one more than
  // the devices left: one for the new revocation list and one for each sealed key, here 1 + 2 = 3.
  EXPECT_EQ(error("lan_device_disconnect", disconnect_args(21, "카운터")), kRefused);
  EXPECT_EQ(dialogs(), std::vector<std::string>{
                           "기기 끊기 확인|「카운터」 연결 끊기 — 남은 기기 2대에 새 열쇠를 나눠요 (서명 3번을 "
                           "한 번에 해요)\n\n맞으면 「확인」을 눌러 주세요."});
  set_app_lock_probe(&app_locked_probe);
  g_app_locked = true;
  EXPECT_EQ(error("lan_device_disconnect", disconnect_args(21, "카운터")), kLocked);
  g_app_locked = false;
  EXPECT_TRUE(dialogs().empty());
  shell_.answer_dialogs_for_tests({true});
  Json stranger = disconnect_args(21, "모르는 기기");
  // A well-formed id that belongs to no certificate in the history. The box appears once all the
  // same, so the device is looked up after the owner has agreed.
  stranger["deviceId"] = std::string(64, 'c');
  EXPECT_EQ(error("lan_device_disconnect", stranger), kNotMine);
  EXPECT_EQ(dialogs().size(), 1u);

  // Switched off: the folder alone is enough.
  put("settings.json", R"({"lanSync": false})");
  load_lan_key_state(*handle(), lan_dir());
  const std::string history_before = text_of("devices.json");
  shell_.answer_dialogs_for_tests({true});
  const Json gone = ok("lan_device_disconnect", disconnect_args(21, "카운터"));
  EXPECT_EQ(gone["rotated"], true);
  // Disconnecting replaces the data key: version 1 becomes 2, and the new key is sealed for the
  // two devices that stay. The revoked device has no session under it.
  EXPECT_EQ(gone["keyVersion"], 2);
  EXPECT_EQ(gone["sealed"], 2);
  EXPECT_EQ(gone["list"]["seq"], 2);
  // The revoked id is derived from the store id and the serial, so it can be worked out from the
  // certificate that the approval returned.
  EXPECT_EQ(gone["list"]["revoked"], Json::array({device_cert_id(store_id_, first["cert"]["serial"].get<int64_t>())}));
  EXPECT_EQ(gone["say"], "기기를 끊고 새 열쇠로 바꿨어요. 남은 기기는 같은 와이파이에서 앱을 열면 새 열쇠를 받아요.");
  EXPECT_EQ(*json_parse(text_of("revocation.json")), gone["list"]);
  const Json keys = *json_parse(text_of("keys.json"));
  EXPECT_EQ(keys["keyVersion"], 2);
  EXPECT_EQ(keys["sessions"].size(), 2u);
  EXPECT_EQ(text_of("devices.json"), history_before);  // the revoked certificate stays in the history
  dialogs();

  // The revoked one is not counted any more.
  shell_.answer_dialogs_for_tests({true});
  // The history still holds three certificates. One is already revoked and one is leaving now, so
  // one device remains and two signatures are announced.
  const Json next = ok("lan_device_disconnect", disconnect_args(22, "주방", gone["list"]));
  EXPECT_EQ(dialogs(),
            std::vector<std::string>{"기기 끊기 확인|「주방」 연결 끊기 — 남은 기기 1대에 새 열쇠를 나눠요 (서명 2번을 "
                                     "한 번에 해요)\n\n맞으면 「확인」을 눌러 주세요."});
  EXPECT_EQ(next["keyVersion"], 3);
  EXPECT_EQ(next["sealed"], 1);
  // The new list keeps the first device's id and adds the second; an id that fell out would let
  // its certificate count again.
  EXPECT_EQ(next["list"]["revoked"].size(), 2u);
}

}  // namespace
}  // namespace qs::lan_sync
