// Moving the shop's announced signboard key from a random key to the words
// key, end to end against the simulated node (an encrypted wallet made from
// words, a shop asset whose metadata lies in the IPFS stand-in).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "base/text.h"
#include "home/paths.h"
#include "ipfs/daemon_client.h"
#include "ipfs/ipfs_gateway.h"
#include "node/node_process.h"
#include "nostr/events.h"
#include "shop_keys/shop_key.h"
#include "shop_keys/shop_keys_commands.h"
#include "shop_keys/shop_move.h"
#include "support/data_home_test.h"
#include "support/sim_node.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"

namespace qs::shop_keys {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMoveWords = "legal winner thank year wave sausage worth useful legal winner thank yellow";
// 32 bytes of 0x05: the shop's random signboard key.
const std::string kRandomSk(32 * 2, '5');

std::string xonly_hex(const SecretKey& k) {
  auto pair = nostr::keypair_from_secret(k);
  return hex_encode(std::string_view(reinterpret_cast<const char*>(pair->xonly.data()), 32));
}

class KeyMove : public test::EncryptedWalletSuite {
 protected:
  static void SetUpTestSuite() {
    ipfs_ = new test::SimService();
    if (!ipfs_->start("ipfs-sim", {"serve"})) return;
    const int gateway = json_parse(test::http_request(ipfs_->port(), "POST", "/sim/gateway", "{}").body)->value("port", 0);
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(ipfs_->port()));
    ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(gateway));
    set_key_move_gateways("", "");
    const std::string random_pub = xonly_hex(*SecretKey::from(*hex_decode(kRandomSk)));
    auto meta = ipfs::ipfs_add_pinned("shop.json", R"({"name":"가게","nostr_pubkey":")" + random_pub + R"(","v":1})");
    if (!meta) return;
    metadata_cid_ = meta->cid;
    start_encrypted(test::main_chain({std::string("-mnemonic=") + kMoveWords}), [](test::SimEnv& env) {
      env.node.receive(test::fresh_address(env), "3000", 1);
      env.result("issue", R"(["QS.S.CAFE",1000,"","",0,true,true,")" + metadata_cid_ + R"("])");
      env.node.generate(1);
    });
  }
  static void TearDownTestSuite() {
    EncryptedWalletSuite::TearDownTestSuite();
    delete ipfs_;
    ipfs_ = nullptr;
    node::set_ipfs_api_root_for_tests("");
    ipfs::set_ipfs_gateway_base(std::string(ipfs::kDefaultIpfsGatewayBase));
  }
  void SetUp() override {
    ASSERT_EQ(metadata_cid_.size(), 46u);
    EncryptedWalletSuite::SetUp();
    for (const auto& e : fs::directory_iterator(app_home_dir()))
      if (e.path().filename().string().starts_with("shopkey")) fs::remove(e.path());
    std::ofstream(app_home_dir() / "shopkey.json") << R"({"sk":")" + kRandomSk + R"(","from":"random"})";
  }
  std::string run(std::string_view command, const Json& payload = Json::object()) {
    const InvokeAnswer a = shell_.run_json(command, payload);
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  static std::string seed_pub() { return xonly_hex(*mnemonic_to_seed(kShopKeyLabel, kMoveWords, "")); }
  static std::set<std::string> key_files() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(app_home_dir()))
      if (e.path().filename().string().starts_with("shopkey")) out.insert(e.path().filename().string());
    return out;
  }
  test::SubsystemShell shell_{shop_keys_subsystem()};
  static inline test::SimService* ipfs_ = nullptr;
  static inline std::string metadata_cid_;
};

TEST_F(KeyMove, PlanThenOneMoveThenNothingLeftToMove) {
  const std::string random_pub = xonly_hex(*SecretKey::from(*hex_decode(kRandomSk)));
  // Locked: the words cannot be read, the plan says why.
  const Json locked = *json_parse(run("shop_key_move_plan"));
  EXPECT_EQ(locked["new_pubkey"], nullptr);
  EXPECT_TRUE(locked["blocked"].get<std::string>().starts_with("[SEED_LOCKED]"));
  EXPECT_TRUE(run("shop_key_move", {{"qty", 0}, {"passphrase", nullptr}}).starts_with("error: [SEED_LOCKED]"));

  open_wallet(600);
  EXPECT_EQ(run("shop_key_move_plan"),
            R"({"asset":"QS.S.CAFE","cid":")" + metadata_cid_ + R"(","amount":1000.0,"reissuable":true,"max_add":20999999000.0,)"
            R"("now_pubkey":")" + random_pub + R"(","new_pubkey":")" + seed_pub() +
                R"(","blocked":null,"burn":100.0,"note":"수량은 안 늘려도 됩니다(0). 늘리면 그만큼 단골에게 나눠 줄 수 있습니다 — 값은 어느 쪽이든 100 RVN 한 번입니다."})");
  EXPECT_EQ(run("shop_key_move", {{"qty", -0.5}}), "error: 수량은 0보다 작을 수 없습니다.");
  EXPECT_EQ(run("shop_key_move", {{"qty", 21e9}}),
            "error: 너무 많습니다. 지금 넣을 수 있는 최대는 20999999000개입니다 — 이미 있는 것까지 더하면 상한(210억)을 넘습니다.");
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
  test::take_calls(*env_);

  // Two moves at once: the second is refused while the first waits on the node.
  env_->result("sim_fault", R"([{"method":"getassetdata","kind":"hold","seconds":20}])");
  auto first = std::async(std::launch::async, [&] { return run("shop_key_move", {{"qty", 0}, {"passphrase", std::string(test::kPassphrase)}}); });
  test::wait_until([&] { return env_->calls_of("getassetdata") > 0; });
  EXPECT_EQ(run("shop_key_move", {{"qty", 0}}), "error: 이미 옮기는 중입니다.");
  env_->result("sim_release");
  const std::string moved = first.get();
  const auto answer = json_parse(moved);
  ASSERT_TRUE(answer && answer->is_object()) << moved;
  EXPECT_EQ(test::json_keys(*answer), (std::vector<std::string>{"txid", "asset", "qty", "cid", "pubkey", "owner_pinned", "note"}));
  EXPECT_EQ((*answer)["pubkey"], seed_pub());
  EXPECT_EQ((*answer)["asset"], "QS.S.CAFE");
  EXPECT_EQ((*answer)["txid"].get<std::string>().size(), 64u);
  int reissues = 0;
  for (const std::string& m : test::take_methods(*env_)) reissues += m == "reissue";
  EXPECT_EQ(reissues, 1);

  // The new metadata carries the new key last-in-place; the key file switched, the old one kept.
  auto meta = json_parse(test::http_request(ipfs_->port(), "POST", "/api/v0/cat?arg=" + (*answer)["cid"].get<std::string>(), "").body);
  ASSERT_TRUE(meta);
  EXPECT_EQ(json_write(*meta), R"({"name":"가게","nostr_pubkey":")" + seed_pub() + R"(","v":1})");
  EXPECT_EQ(json_parse(run("shopkey_origin"))->at("from"), "seed");
  EXPECT_EQ(run("shop_pubkey"), json_write(Json(seed_pub())));
  EXPECT_EQ(key_files().size(), 2u);

  env_->node.generate(1);
  EXPECT_EQ(json_parse(run("shop_key_move_plan"))->at("blocked"), "이미 12단어에서 나온 열쇠를 쓰고 있습니다. 바꿀 것이 없습니다.");
}

}  // namespace
}  // namespace qs::shop_keys
