// The owner's list renewal and the copy's switch through the commands: the
// first list made and signed on this computer after the owner's yes, the
// day-old list renewed so that approvals work again, a disconnection's
// revocations kept across renewals, and the switch writing settings.json.
#include <gtest/gtest.h>

#include "lan_owner.h"
#include "lan_sync/lan_pairing.h"
#include "lan_sync/lan_service.h"

namespace qs::lan_sync {
namespace {

const std::string kRenewFirstBox =
    "기기 확인 목록 서명|기기 확인 목록을 처음 만들어 가게 열쇠로 서명해요\n\n맞으면 「확인」을 눌러 주세요.";

class LanRenewal : public test_owner::LanOwner {
 protected:
  // The list in revocation.json as this store's signed list.
  RevocationListParts stored_list() const {
    // A missing or unreadable file turns into an empty Json here, so the parse below fails too and
    // the failure message shows the file's text. EXPECT is used because gtest's ASSERT macros
    // return without a value and cannot stand in a method that returns one.
    const auto list = json_parse(text_of("revocation.json"));
    EXPECT_TRUE(list);
    const auto read = parse_revocation_list(list ? *list : Json(), store_key_, store_id_);
    EXPECT_TRUE(std::holds_alternative<RevocationListParts>(read)) << text_of("revocation.json");
    return std::holds_alternative<RevocationListParts>(read) ? std::get<RevocationListParts>(read)
                                                             : RevocationListParts{};
  }
  Json renew() {
    // Exactly one yes is queued and exactly one box must have been shown. Reading dialogs() also
    // empties the record, so a test has to read the boxes of its earlier commands before it calls
    // this, or the count is not 1.
    shell_.answer_dialogs_for_tests({true});
    const Json out = ok("lan_list_renew");
    EXPECT_EQ(dialogs().size(), 1u);
    return out;
  }
  static Json approve_args(const std::string& pub) {
    return Json{{"devicePubKey", pub}, {"role", "staff-pc"}, {"knownCerts", Json::array()}};
  }
};

TEST_F(LanRenewal, TheFirstListIsMadeHereAfterTheOwnersYesAndTheFirstOfferWorks) {
  open_wallet(600);
  // No store number yet: refused before any box.
  EXPECT_EQ(error("lan_list_renew", Json::object()), "가게 번호를 먼저 만들어 주세요.");
  EXPECT_TRUE(dialogs().empty());

  ASSERT_EQ(ok("lan_store_set", Json{{"storeId", store_id_}})["fingerprint"], store_id_);
  // Cancel: nothing signed, nothing written.
  EXPECT_EQ(error("lan_list_renew", Json::object()), "사장님이 서명을 허락하지 않았어요.");
  // No answer has been queued in this test yet, and the box counts as cancelled. Reading it here
  // also clears the record for the count in renew().
  EXPECT_EQ(dialogs(), std::vector<std::string>{kRenewFirstBox});
  EXPECT_FALSE(std::filesystem::exists(lan_dir() / "revocation.json"));

  const Json made = renew();
  EXPECT_EQ(made["ok"], true);
  EXPECT_EQ(made["changed"], true);
  const RevocationListParts first = stored_list();
  // Numbering starts at 1. The cancelled try above used up no number.
  EXPECT_EQ(first.seq, 1);
  EXPECT_TRUE(first.revoked.empty());
  // The list takes its time from the test clock, so moving now_ is enough to make it old.
  EXPECT_EQ(first.issued_at, now_.load());

  const Json offer = ok("lan_pair_offer", Json{{"storeName", "카페 본점"}});
  EXPECT_EQ(offer["restartNeeded"], false);
  EXPECT_EQ(ok("lan_sync_status")["revocation"]["say"], "기기 확인 목록이 최신이에요.");
}

TEST_F(LanRenewal, ADayOldListIsRenewedAndApprovalWorksAgain) {
  open_wallet(600);
  ASSERT_EQ(ok("lan_store_set", Json{{"storeId", store_id_}})["fingerprint"], store_id_);
  renew();
  ok("lan_pair_offer", Json{{"storeName", "카페 본점"}});
  // A day is 24 * 60 * 60 * 1000 = 86,400,000 ms, so this is the first millisecond past it.
  now_ += 86'400'001;
  EXPECT_EQ(ok("lan_sync_status")["revocation"]["rejectsAll"], true);
  // An offer still succeeds under the old list. It is the approval further down that the list's
  // age stops.
  ok("lan_pair_offer", Json{{"storeName", "카페 본점"}});
  const std::string pub = hello(21, "주방");
  // The yes is queued so that the refusal can come from the list's age and not from a cancelled
  // box.
  shell_.answer_dialogs_for_tests({true});
  EXPECT_EQ(error("lan_pair_approve", approve_args(pub)),
            "기기 확인 목록이 하루가 지났어요. 「목록 새로 만들기」를 누른 뒤 다시 허락해 주세요.");
  // Drops whatever boxes the refused approval left, since renew() counts from an empty record.
  dialogs();

  const Json renewed = renew();
  EXPECT_EQ(renewed["revocation"]["seq"], 2);
  EXPECT_EQ(renewed["revocation"]["rejectsAll"], false);
  EXPECT_EQ(stored_list().seq, 2);
  shell_.answer_dialogs_for_tests({true});
  // The same key is approved without a second hello, so the refusal and the renewal must leave the
  // waiting device in place.
  EXPECT_EQ(ok("lan_pair_approve", approve_args(pub))["ok"], true);
  dialogs();
}

TEST_F(LanRenewal, ADisconnectedDeviceStaysRevokedAcrossRenewals) {
  open_wallet(600);
  ASSERT_EQ(ok("lan_store_set", Json{{"storeId", store_id_}})["fingerprint"], store_id_);
  renew();
  ok("lan_pair_offer", Json{{"storeName", "카페 본점"}});
  shell_.answer_dialogs_for_tests({true});
  const Json cert = ok("lan_pair_approve", approve_args(hello(21, "카운터")))["cert"];
  dialogs();
  shell_.answer_dialogs_for_tests({true});
  const Json gone = ok("lan_device_disconnect", Json{{"deviceId", cert["deviceId"]},
                                                     {"deviceName", "카운터"},
                                                     {"knownCerts", Json::array()},
                                                     {"knownList", nullptr}});
  dialogs();
  // The disconnection signs a list of its own, number 2 after the first. The number 3 expected
  // below rests on this, hence ASSERT.
  ASSERT_EQ(gone["list"]["seq"], 2);

  // One second leaves list 2 well within its day: a renewal does not have to wait until the list
  // is old.
  now_ += 1000;
  shell_.answer_dialogs_for_tests({true});
  const Json renewed = ok("lan_list_renew");
  // The box names the number about to be signed, 2 + 1 = 3, and how many devices stay blocked, so
  // the owner sees both before saying yes. The text is compared here, which is why renew() is not
  // used.
  EXPECT_EQ(dialogs(),
            std::vector<std::string>{"기기 확인 목록 서명|기기 확인 목록을 3번으로 새로 만들어 가게 열쇠로 "
                                     "서명해요 (끊은 기기 1대는 그대로 막아요)\n\n맞으면 「확인」을 눌러 주세요."});
  EXPECT_EQ(renewed["ok"], true) << json_write(renewed);
  const RevocationListParts third = stored_list();
  EXPECT_EQ(third.seq, 3);
  // Compared as a whole with the list the disconnection returned, so a lost, added or reordered id
  // fails.
  EXPECT_EQ(Json(third.revoked), gone["list"]["revoked"]);
}

TEST_F(LanRenewal, WordsOfAnotherStoreCannotSignForThisOne) {
  open_wallet(600);
  // store.json names another key than the wallet's words give.
  put("store.json", json_write(Json{{"v", 1}, {"storeId", store_id_}, {"storeKey", test::lan_pubkey_hex(5)}}));
  // With a yes waiting, a refusal here is owed to the key that does not match and not to the
  // owner.
  shell_.answer_dialogs_for_tests({true});
  EXPECT_EQ(error("lan_list_renew", Json::object()),
            "이 지갑의 가게 열쇠가 저장한 가게 번호의 것과 달라요. 가게 번호를 다시 저장해 주세요.");
  EXPECT_FALSE(std::filesystem::exists(lan_dir() / "revocation.json"));
  dialogs();
}

using LanSwitch = test_owner::LanOwner;

TEST_F(LanSwitch, TheSwitchWritesOnlyItsMemberAndLeavesAnUnreadableFileAlone) {
  // port is there to show that a member the switch does not own survives the rewrite.
  put("settings.json", R"({"lanSync": false, "port": 4100})");
  // No store has been set up, so nothing can run yet, but the choice is saved all the same.
  EXPECT_EQ(ok("lan_sync_switch", Json{{"on", true}})["state"], "no-store");
  EXPECT_EQ(*json_parse(text_of("settings.json")), Json({{"lanSync", true}, {"port", 4100}}));
  EXPECT_TRUE(lan_sync_enabled(lan_dir()));

  const Json off = ok("lan_sync_switch", Json{{"on", false}});
  EXPECT_EQ(off["state"], "off");
  EXPECT_EQ(off["say"], "같은 와이파이 자동 복사가 꺼져 있어요.");
  EXPECT_FALSE(lan_sync_enabled(lan_dir()));

  // A file that does not exist is no error: the switch creates it with its one member. The damaged
  // files below are treated differently.
  std::filesystem::remove(lan_dir() / "settings.json");
  ok("lan_sync_switch", Json{{"on", true}});
  EXPECT_EQ(*json_parse(text_of("settings.json")), Json({{"lanSync", true}}));

  // The first text is not JSON, the second is valid JSON but not an object. Both must be refused
  // with the text left as it was, because writing would destroy settings that could not be read.
  for (const std::string damaged : {"{", "[true]"}) {
    put("settings.json", damaged);
    EXPECT_EQ(error("lan_sync_switch", Json{{"on", true}}), "파일을 읽지 못해 저장하지 않았습니다.");
    EXPECT_EQ(text_of("settings.json"), damaged);
  }
}

}  // namespace
}  // namespace qs::lan_sync
