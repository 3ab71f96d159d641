// The copy's set-up through the commands, as the owner makes it on the
// device connection screen: the status follows each file as it is written,
// the first list brings the data key, the phone server already running
// reaches the new copy, and what was saved is read back at the next start.
#include <gtest/gtest.h>

#include "lan_owner.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"
#include "support/shop_server_loopback.h"

namespace qs::lan_sync {
namespace {

class LanSetUp : public test_owner::LanOwner {
 protected:
  void bind_and_sign_first_list() {
    ASSERT_EQ(ok("lan_store_set", Json{{"storeId", store_id_}})["fingerprint"], store_id_);
    shell_.answer_dialogs_for_tests({true});
    EXPECT_EQ(ok("lan_list_renew")["ok"], true);
    EXPECT_EQ(dialogs().size(), 1u);
  }
  // The program started again on the same data folder.
  void restart() {
    state_ = shop_server::empty_server_state();
    shop_server::set_server_state_for_tests(state_);
    if (const auto start = lan_sync_subsystem().setup_task) start();
  }
};

TEST_F(LanSetUp, EachStepShowsInTheStatusAndTheRunningServerReachesTheCopy) {
  open_wallet(600);
  // The phone server was started before the set-up.
  lan_sync_subsystem().install();
  lan_sync_subsystem().add_routes();
  shop_server::server_start_slots().load_lan_key_state(state_);
  test::LoopbackShopServer server;
  server.start(state_);

  EXPECT_EQ(ok("lan_sync_switch", Json{{"on", true}})["state"], "no-store");
  ASSERT_EQ(ok("lan_store_set", Json{{"storeId", store_id_}})["fingerprint"], store_id_);
  Json status = ok("lan_sync_status");
  EXPECT_EQ(status["state"], "no-data-key");
  EXPECT_EQ(status["say"],
            "기기끼리 나눌 데이터 열쇠가 아직 없어요. 「목록 새로 만들기」를 누르면 목록과 함께 만들어요.");
  EXPECT_EQ(status["storeId"], store_id_);
  EXPECT_EQ(status["revocation"]["say"],
            "기기 확인 목록이 없어 모든 기기를 막고 있어요. 「목록 새로 만들기」를 눌러 주세요.");

  shell_.answer_dialogs_for_tests({true});
  EXPECT_EQ(ok("lan_list_renew")["ok"], true);
  EXPECT_EQ(dialogs().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(lan_dir() / "keys.json"));
  status = ok("lan_sync_status");
  EXPECT_EQ(status["state"], "on");
  EXPECT_EQ(status["keys"]["keyVersion"], 1);
  EXPECT_EQ(status["keys"]["revocationSeq"], 1);
  EXPECT_EQ(status["revocation"]["say"], "기기 확인 목록이 최신이에요.");

  const Json offer = ok("lan_pair_offer", Json{{"storeName", "카페 본점"}});
  EXPECT_EQ(offer["restartNeeded"], false);
  EXPECT_EQ(offer["say"], "폰에서 이 QR 을 읽어 주세요. 10분 동안 쓸 수 있어요.");
  // A device says hello to the server that has run all along.
  test::LanDevices devices;
  devices.one({{"op", "dev.new"}, {"device", "counter"}, {"priv", test::lan_hex(test::lan_secret(31))}});
  const Json hello = devices.one({{"op", "dev.hello"},
                                  {"device", "counter"},
                                  {"port", server.port()},
                                  {"offer", offer["offerText"]},
                                  {"name", "카운터 2"}});
  EXPECT_EQ(hello["status"], 200) << hello;
  EXPECT_EQ(ok("lan_pair_pending").size(), 1u);
}

TEST_F(LanSetUp, WhatWasSavedIsReadBackAtTheNextStart) {
  open_wallet(600);
  bind_and_sign_first_list();
  const auto read_back = [&](const std::string& state) {
    const Json status = ok("lan_sync_status");
    EXPECT_EQ(status["state"], state);
    EXPECT_EQ(status["storeId"], store_id_);
    EXPECT_EQ(status["revocation"]["present"], true);
    EXPECT_EQ(status["revocation"]["seq"], 1);
    EXPECT_EQ(status["revocation"]["say"], "기기 확인 목록이 최신이에요.");
    return status;
  };
  restart();
  EXPECT_EQ(read_back("on")["keys"]["keyVersion"], 1);

  // A folder set up before the list brought the data key: the start makes it.
  std::filesystem::remove(lan_dir() / "keys.json");
  restart();
  EXPECT_EQ(read_back("on")["keys"]["keyVersion"], 1);
  EXPECT_TRUE(std::filesystem::exists(lan_dir() / "keys.json"));

  // Switched off, the status still shows what is saved.
  put("settings.json", R"({"lanSync": false})");
  restart();
  EXPECT_EQ(read_back("off")["keys"]["present"], false);
}

}  // namespace
}  // namespace qs::lan_sync
