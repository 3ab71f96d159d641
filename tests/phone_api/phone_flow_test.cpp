// The phone wallet's whole road against the simulated node on the main
// chain: a coin read with its proof, a spend signed elsewhere broadcast
// through the route and followed to its block, then a second spend pasted
// as a code, reviewed and sent through the command entry, and refused as
// already known once it is in a block.
#include <gtest/gtest.h>

#include "companion_fixtures.h"

#include "base/clock.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "phone_api/phone_api_commands.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/open_descriptors.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::phone_api::flow_tests {
namespace {

class PhoneFlow : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    env_ = new test::SimEnv(test::main_chain({"-txindex=1", "-addressindex=1", "-assetindex=1", "-simpeers=8"}));
  }
  void SetUp() override {
    test::SimSuite::SetUp();
    auto registry = std::make_shared<Registry>();
    phone_api_subsystem().register_commands(*registry);
    EXPECT_TRUE(registry->problems().empty());
    registry_ = registry;
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  InvokeAnswer call(std::string_view command, Json payload) {
    return shell_.invoke("main", command, std::move(payload)).wait();
  }
  // A spend of output `vout` of `txid` to a fresh wallet address, signed by
  // the node's wallet: what a phone would hand over.
  std::string signed_spend(const std::string& txid, uint32_t vout, const std::string& rvn) {
    const std::string to = env_->result("getnewaddress").get<std::string>();
    const Json raw = env_->result("createrawtransaction", json_write(Json::array(
                                                              {Json::array({Json{{"txid", txid}, {"vout", vout}}}),
                                                               Json{{to, rvn}}})));
    const Json signed_tx = env_->result("signrawtransaction", json_write(Json::array({raw})));
    return signed_tx["hex"].get<std::string>();
  }
  std::shared_ptr<const Registry> registry_;
  HeadlessShell shell_;
};

TEST_F(PhoneFlow, CoinsSendStateThenACodeReviewedAndSent) {
  phone_api_subsystem().add_routes();
  const std::string address = env_->result("getnewaddress").get<std::string>();
  const std::string paid = json_parse(env_->node.receive(address, "3", 1))->get<std::string>();
  shop_server::ServerState s = companion_server_state();
  test::LoopbackShopServer server;
  server.start(s);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  test::RawHttpClient c(server.port());
  auto get = [&](const std::string& target) {
    EXPECT_TRUE(c.send(test::raw_request("GET", target, host)));
    auto a = c.read_answer();
    EXPECT_TRUE(a && a->status == 200) << (a ? a->body : "no answer");
    if (!a) return Json();
    auto body = json_parse(a->body);
    return body ? *body : Json();
  };

  const Json coins = get("/api/chain/coins?address=" + address)["coins"];
  ASSERT_EQ(coins.size(), 1u);
  EXPECT_EQ(coins[0]["txid"], paid);
  EXPECT_EQ(coins[0]["satoshis"], 300'000'000);
  const std::string first = signed_spend(paid, coins[0]["vout"].get<uint32_t>(), "2.99");
  ASSERT_TRUE(c.send(test::raw_request("POST", "/api/chain/send", host, "content-type: application/json\r\n",
                                       R"({"hex":")" + first + R"("})")));
  auto sent = c.read_answer();
  ASSERT_TRUE(sent && sent->status == 200) << (sent ? sent->body : "");
  const std::string first_id = (*json_parse(sent->body))["txid"].get<std::string>();
  EXPECT_EQ(get("/api/chain/transaction?txid=" + first_id)["state"], "mempool");
  env_->node.generate(1);
  EXPECT_EQ(get("/api/chain/transaction?txid=" + first_id)["state"], "confirmed");

  // The second spend comes as a code; the fee is what the node's wallet left.
  const std::string again = json_parse(env_->node.receive(address, "1.5", 1))->get<std::string>();
  const Json vout = env_->result("getrawtransaction", "[\"" + again + "\", true]")["vout"];
  uint32_t n = 0;
  while (n < vout.size() && vout[n]["scriptPubKey"]["addresses"][0] != address) ++n;
  const std::string code = "  quillstone://transaction?hex=" + signed_spend(again, n, "1.4") + "&v=1\n";
  const InvokeAnswer review = call("phone_transaction_review", Json{{"code", code}});
  ASSERT_TRUE(review.error.empty()) << review.error;
  const std::string txid = review.value["txid"].get<std::string>();
  ASSERT_EQ(review.value["outputs"].size(), 1u);
  EXPECT_EQ(json_write(review.value["outputs"][0]).substr(0, 26), R"({"index":0,"addresses":["R)");
  EXPECT_EQ(review.value["outputs"][0]["rvn"], "1.40000000");
  EXPECT_EQ(review.value["outputs"][0]["assetKnown"], true);
  EXPECT_TRUE(review.value["outputs"][0]["asset"].is_null());
  EXPECT_EQ(review.value["fee"], "0.10000000");
  EXPECT_EQ(call("phone_transaction_send", Json{{"code", code}, {"expectedTxid", txid}, {"confirmed", false}}).error,
            "거래 내용을 확인한 뒤 보내기 단추를 눌러 주세요.");
  const InvokeAnswer out = call("phone_transaction_send", Json{{"code", code}, {"expectedTxid", txid}, {"confirmed", true}});
  ASSERT_TRUE(out.error.empty()) << out.error;
  EXPECT_EQ(json_write(out.value), R"({"txid":")" + txid + "\"}");
  EXPECT_EQ(get("/api/chain/transaction?txid=" + txid)["state"], "mempool");
  env_->node.generate(1);
  // Sent again, the node has it: no success, nothing remembered, the node
  // asked again.
  const int broadcasts = env_->calls_of("sendrawtransaction");
  const InvokeAnswer repeat =
      call("phone_transaction_send", Json{{"code", code}, {"expectedTxid", txid}, {"confirmed", true}});
  EXPECT_EQ(repeat.error, "이미 네트워크에 알려진 거래입니다. 거래 ID로 확인하세요.");
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), broadcasts + 1);
  EXPECT_EQ(call("phone_transaction_review", Json{{"code", code}}).error,
            "이미 네트워크에 알려진 거래입니다. 거래 ID로 확인하세요.");
  EXPECT_FALSE(call("phone_transaction_send", Json{{"code", code}, {"expectedTxid", txid}}).error.empty());
}

// A thousand sends from one phone, the node keeping every idle connection
// open: each goes to the node on a fresh connection, and the sockets the
// program holds to the node come back to about as many as before.
TEST_F(PhoneFlow, AThousandSendsLeaveNoConnectionsToTheNodeOpen) {
  phone_api_subsystem().add_routes();
  const std::string address = env_->result("getnewaddress").get<std::string>();
  const std::string paid = json_parse(env_->node.receive(address, "3", 1))->get<std::string>();
  const Json vout = env_->result("getrawtransaction", "[\"" + paid + "\", true]")["vout"];
  uint32_t n = 0;
  while (n < vout.size() && vout[n]["scriptPubKey"]["addresses"][0] != address) ++n;
  const std::string send = R"({"hex":")" + signed_spend(paid, n, "2.9") + R"("})";
  shop_server::ServerState s = companion_server_state();
  test::LoopbackShopServer server;
  server.start(s);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  test::RawHttpClient phone(server.port());
  const int before = test::sockets_to_port(env_->node.port());
  const int broadcasts = env_->calls_of("sendrawtransaction");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(
        phone.send(test::raw_request("POST", "/api/chain/send", host, "content-type: application/json\r\n", send)));
    auto sent = phone.read_answer();
    ASSERT_TRUE(sent) << i;
    // The node answers a transaction it holds in its pool by its id again.
    ASSERT_EQ(sent->status, 200) << i << " " << sent->body;
  }
  EXPECT_EQ(env_->calls_of("sendrawtransaction"), broadcasts + 1000);
  // Kept for later calls: a few threads' own connections and a few more.
  int now = 0;
  EXPECT_TRUE(test::sockets_fall_to(env_->node.port(), before + 20, now))
      << before << " sockets to the node before the sends, " << now << " after";
}

}  // namespace
}  // namespace qs::phone_api::flow_tests
