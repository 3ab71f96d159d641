#pragma once
// The owner's side of the store copy against the simulated node: a wallet
// made from recovery words (so the store key comes from them), the LAN
// commands behind a headless shell whose dialogs the test answers, and the
// shop server's state they and the routes share. The second device plays
// the owner's interface where it signs revocation lists with the store key
// it derives itself from the same words.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "commands/registry.h"
#include "home/app_lock.h"
#include "home/paths.h"
#include "lan_device.h"
#include "lan_sync/lan_handle.h"
#include "lan_sync/lan_load.h"
#include "lan_sync/lan_pairing.h"
#include "lan_sync/lan_records.h"
#include "lan_sync/lan_service.h"
#include "lan_sync/lan_sync_commands.h"
#include "platform/headless_shell.h"
#include "shop_server/server_state.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"
#include "wallet/words_fetch.h"

namespace qs::lan_sync::test_owner {

inline constexpr const char* kOwnerWords =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kOwnerPassphrase = "창고열쇠-7";

class LanOwner : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    start_encrypted(test::main_chain(
        {std::string("-mnemonic=") + kOwnerWords, std::string("-mnemonicpassphrase=") + kOwnerPassphrase}));
  }
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    std::filesystem::remove_all(lan_dir());
    put("settings.json", R"({"lanSync": true})");
    state_ = shop_server::empty_server_state();
    shop_server::set_server_state_for_tests(state_);
    set_app_lock_probe(nullptr);
    wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(0));
    now_ = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count();
    set_lan_clock_for_tests([] { return now_.load(); });
    auto registry = std::make_shared<Registry>();
    lan_sync_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
    const Json key = test::lan_device_batch(
        Json::array({Json{{"op", "storekey"}, {"words", kOwnerWords}, {"passphrase", kOwnerPassphrase}}}))[0];
    store_key_ = key["pub"];
    store_id_ = key["storeId"];
  }
  void TearDown() override {
    set_lan_clock_for_tests(system_clock_ms);
    set_app_lock_probe(nullptr);
    wallet::set_words_fetch_limit_for_tests(std::chrono::milliseconds(0));
    shop_server::set_server_state_for_tests(shop_server::empty_server_state());
  }

  static std::filesystem::path lan_dir() { return app_home_dir() / "lan"; }
  static void put(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(lan_dir());
    std::ofstream(lan_dir() / name, std::ios::binary | std::ios::trunc) << text;
  }
  static std::string text_of(const std::string& name) {
    std::ifstream in(lan_dir() / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::shared_ptr<LanHandle> handle() const { return lan_handle_of(state_); }

  // A command to its answer; the dialogs it opens take the answers given
  // before (Cancel without one), delivered as the owner's click would be.
  InvokeAnswer run(std::string_view command, const Json& payload = Json::object()) {
    InvokeTicket t = shell_.invoke("main", command, payload);
    EXPECT_TRUE(test::eventually([&] {
      shell_.pump();
      return t.answered();
    }));
    return t.wait();
  }
  Json ok(std::string_view command, const Json& payload = Json::object()) {
    const InvokeAnswer a = run(command, payload);
    EXPECT_FALSE(a.is_error()) << command << ": " << a.error;
    return a.value;
  }
  std::string error(std::string_view command, const Json& payload) {
    const InvokeAnswer a = run(command, payload);
    EXPECT_TRUE(a.is_error()) << command << ": " << json_write(a.value);
    return a.error;
  }
  // The dialogs shown since the last look: "title|text".
  std::vector<std::string> dialogs() { return qs::test::take_dialogs(shell_); }

  // A revocation list signed with the store key of the owner's words.
  Json store_list(int64_t seq, const Json& revoked, int64_t issued_at, int64_t pruned_before = 0) const {
    const Json record{{"v", 1},
                      {"storeId", store_id_},
                      {"seq", seq},
                      {"revoked", revoked},
                      {"issuedAt", issued_at},
                      {"prunedBefore", pruned_before}};
    return test::lan_device_batch(Json::array({Json{{"op", "storesign"},
                                                    {"words", kOwnerWords},
                                                    {"passphrase", kOwnerPassphrase},
                                                    {"tag", kRevokeTag},
                                                    {"record", record}}}))[0];
  }
  // store.json through the command, a first list in force and the first
  // offer (which makes the key list and starts the copy).
  std::string bind_store_and_offer(int64_t now) {
    EXPECT_EQ(ok("lan_store_set", Json{{"storeId", store_id_}})["fingerprint"], store_id_);
    EXPECT_EQ(ok("lan_revocation_update", Json{{"list", store_list(1, Json::array(), now)}})["ok"], true);
    return ok("lan_pair_offer", Json{{"storeName", "카페 본점"}})["offerText"];
  }

  // A device that said hello under the current offer.
  std::string hello(uint8_t fill, const std::string& name) {
    const std::string pub = test::lan_pubkey_hex(fill);
    handle()->service()->with_offers([&](PairOffers& offers) {
      const auto hello = test::lan_proven_claim(offers.current->key, store_id_, pub, name);
      EXPECT_TRUE(std::holds_alternative<std::string>(pair_hello(offers, hello.claim(), now_.load())));
    });
    return pub;
  }

  // The copy's clock: the wall clock at the test's start unless moved.
  static inline std::atomic<int64_t> now_{0};
  shop_server::ServerState state_;
  HeadlessShell shell_;
  std::string store_key_, store_id_;
};

}  // namespace qs::lan_sync::test_owner
