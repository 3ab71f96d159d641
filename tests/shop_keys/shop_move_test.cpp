// Moving the shop's announced signboard key from a random key to the words
// key, end to end against the simulated node (an encrypted wallet made from
// words, a shop asset whose metadata lies in the IPFS stand-in).
#include <gtest/gtest.h>

#include <cctype>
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
#include "support/json_text.h"
#include "support/sim_node.h"
#include "support/waiting.h"
#include "support/wallet_test_support.h"
#include "wallet/address_checks.h"
#include "wallet/words_fetch.h"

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
  // Past any count an asset can hold: the same refusal, not the decoder's.
  EXPECT_EQ(run("shop_key_move", {{"qty", 1e30}}),
            "error: 너무 많습니다. 지금 넣을 수 있는 최대는 20999999000개입니다 — 이미 있는 것까지 더하면 상한(210억)을 넘습니다.");
  // A ninth decimal is the node's to refuse, in its words, never rounded
  // into a reissue; nothing is pinned for it.
  test::take_calls(*env_);
  EXPECT_EQ(run("shop_key_move", {{"qty", 1.000000001}}), "error: reissue: Invalid amount");
  for (const std::string& call : test::take_calls(*env_)) EXPECT_FALSE(call.starts_with("reissue")) << call;
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
  test::take_calls(*env_);

  // Two moves at once: the second is refused while the first waits on the node.
  env_->result("sim_fault", R"([{"method":"getassetdata","kind":"hold","seconds":20}])");
  const int asked = env_->calls_of("getassetdata");  // the node's count since it started
  auto first = std::async(std::launch::async, [&] { return run("shop_key_move", {{"qty", 0}, {"passphrase", std::string(test::kPassphrase)}}); });
  test::wait_until([&] { return env_->calls_of("getassetdata") > asked; });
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

// The reissue that announces the new key mints to a fresh address only once
// the node confirms it a receive address of this wallet: a change address
// the node answers as new moves nothing.
TEST_F(KeyMove, NoMoveToAnAddressTheNodeDoesNotConfirmAsReceiving) {
  open_wallet(600);
  // The asset as it stands before any move (the plan's read and the move's).
  const Json record = {{"name", "QS.S.CAFE"}, {"amount", 1000}, {"units", 0},
                       {"reissuable", 1},     {"has_ipfs", 1},  {"ipfs_hash", metadata_cid_}};
  const std::string change = env_->result("getrawchangeaddress").get<std::string>();
  for (const Json& fault : {Json{{"method", "getassetdata"}, {"kind", "result"}, {"count", 2}, {"result", record}},
                            Json{{"method", "getnewaddress"}, {"kind", "result"}, {"result", change}}})
    env_->result("sim_fault", json_write(Json::array({fault})));
  test::take_calls(*env_);
  EXPECT_EQ(run("shop_key_move", {{"qty", 0}, {"passphrase", std::string(test::kPassphrase)}}),
            "error: " + std::string(wallet::kNotReceiveAddressText));
  for (const std::string& m : test::take_methods(*env_)) EXPECT_NE(m, "reissue");
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
  EXPECT_EQ(json_parse(run("shopkey_origin"))->at("from"), "random");
  env_->result("sim_clear_faults");
}

// The plan at the edges of the supply cap, for a locked asset, a locked
// wallet and odd metadata; the node's asset record is canned per case.
TEST_F(KeyMove, PlanTableAndTheMoveAtTheCap) {
  auto add = [](const std::string& text) {
    auto r = ipfs::ipfs_add_pinned("shop.json", text);
    return r ? r->cid : std::string();
  };
  std::string upper = seed_pub();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string upper_cid = add(R"({"nostr_pubkey":")" + upper + R"("})");
  const std::string array_cid = add(R"(["가게"])");
  const std::string bare_cid = add(R"({"name":"가게","v":1})");
  ASSERT_EQ(upper_cid.size(), 46u);
  ASSERT_EQ(array_cid.size(), 46u);
  ASSERT_EQ(bare_cid.size(), 46u);
  // The next `calls` getassetdata answers, as the node gives them.
  auto asset_record = [&](double amount, bool reissuable, const std::string& cid, int calls) {
    env_->result("sim_clear_faults");
    const Json record = {{"name", "QS.S.CAFE"}, {"amount", amount},         {"units", 0},
                         {"reissuable", reissuable ? 1 : 0}, {"has_ipfs", 1}, {"ipfs_hash", cid}};
    env_->result("sim_fault", json_write(Json::array({Json{
                                  {"method", "getassetdata"}, {"kind", "result"}, {"count", calls}, {"result", record}}})));
  };
  const std::string random_pub = xonly_hex(*SecretKey::from(*hex_decode(kRandomSk)));
  const std::string locked_asset = "이 자산은 재발행이 잠겨 있습니다. 간판 열쇠를 바꿀 수 없습니다.";
  const std::string seed_locked = wallet::seed_error_text(wallet::WordsFetchError::Locked);
  struct Case {
    double amount;
    bool reissuable;
    std::string cid;
    bool wallet_open;
    std::string max_add, now_pubkey, new_pubkey, blocked;  // "null" for null
  } cases[] = {
      {21e9, true, metadata_cid_, true, "0.0", random_pub, seed_pub(), "null"},
      {20999999999.5, true, metadata_cid_, true, "0.5", random_pub, seed_pub(), "null"},
      {1000, false, metadata_cid_, true, "20999999000.0", random_pub, seed_pub(), locked_asset},
      {1000, false, metadata_cid_, false, "20999999000.0", random_pub, "null", locked_asset},
      {1000, true, metadata_cid_, false, "20999999000.0", random_pub, "null", seed_locked},
      // The same key in upper case is another text: a move is offered.
      {1000, true, upper_cid, true, "20999999000.0", upper, seed_pub(), "null"},
      {1000, true, array_cid, true, "20999999000.0", "", seed_pub(), "null"},
  };
  auto text_or_null = [](const std::string& s) { return s == "null" ? Json(nullptr) : Json(s); };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.amount) + " " + c.cid + (c.wallet_open ? " open" : " locked");
    env_->result("sim_wallet", c.wallet_open ? R"([{"unlock":600}])" : R"([{"lock":true}])");
    asset_record(c.amount, c.reissuable, c.cid, 1);
    const auto plan = json_parse(run("shop_key_move_plan"));
    ASSERT_TRUE(plan && plan->is_object()) << label;
    EXPECT_EQ(test::json_keys(*plan), (std::vector<std::string>{"asset", "cid", "amount", "reissuable", "max_add",
                                                                "now_pubkey", "new_pubkey", "blocked", "burn", "note"}))
        << label;
    EXPECT_EQ((*plan)["cid"], c.cid) << label;
    EXPECT_EQ((*plan)["reissuable"], c.reissuable) << label;
    EXPECT_EQ(json_write((*plan)["max_add"]), c.max_add) << label;
    EXPECT_EQ((*plan)["now_pubkey"], c.now_pubkey) << label;
    EXPECT_EQ((*plan)["new_pubkey"], text_or_null(c.new_pubkey)) << label;
    EXPECT_EQ((*plan)["blocked"], text_or_null(c.blocked)) << label;
  }

  open_wallet(600);
  const std::string too_many = "error: 너무 많습니다. 지금 넣을 수 있는 최대는 0개입니다 — 이미 있는 것까지 더하면 상한(210억)을 넘습니다.";
  asset_record(20999999999.5, true, metadata_cid_, 1);
  EXPECT_EQ(run("shop_key_move", {{"qty", 1}}), too_many);
  asset_record(21e9, true, metadata_cid_, 1);
  EXPECT_EQ(run("shop_key_move", {{"qty", 1}}), too_many);
  asset_record(1000, true, array_cid, 2);
  EXPECT_EQ(run("shop_key_move", {{"qty", 0}}), "error: 가게 정보의 모양이 다릅니다.");
  EXPECT_EQ(key_files(), std::set<std::string>{"shopkey.json"});
  test::take_calls(*env_);

  // At the cap, 0 more units still moves the key; metadata without a key
  // gets it as its last member.
  asset_record(21e9, true, bare_cid, 2);
  const std::string answer = run("shop_key_move", {{"qty", 0}, {"passphrase", std::string(test::kPassphrase)}});
  const auto moved = json_parse(answer);
  ASSERT_TRUE(moved && moved->is_object()) << answer;
  EXPECT_EQ((*moved)["qty"], 0.0);
  int reissues = 0;
  for (const std::string& m : test::take_methods(*env_)) reissues += m == "reissue";
  EXPECT_EQ(reissues, 1);
  const auto meta = json_parse(
      test::http_request(ipfs_->port(), "POST", "/api/v0/cat?arg=" + (*moved)["cid"].get<std::string>(), "").body);
  ASSERT_TRUE(meta);
  EXPECT_EQ(json_write(*meta), R"({"name":"가게","v":1,"nostr_pubkey":")" + seed_pub() + R"("})");
  EXPECT_EQ(json_parse(run("shopkey_origin"))->at("from"), "seed");
}

}  // namespace
}  // namespace qs::shop_keys
