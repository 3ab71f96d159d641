#pragma once
// The shop server with the public routes, started on a free loopback port
// against the simulated node and the IPFS stand-in's gateway, and the bare
// requests the tests send it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "ipfs/ipfs_gateway.h"
#include "net/http_server.h"
#include "net/router.h"
#include "orders/order_intake.h"
#include "shop_public/public_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/raw_http_client.h"
#include "support/sim_node.h"
#include "support/shop_server_loopback.h"

namespace qs::shop_public::test {

using qs::test::RawAnswer;

using qs::test::json_keys;

class PublicServer : public qs::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    qs::test::SimSuite::SetUpTestSuite();
    gateway_ = new qs::test::SimService();
    gateway_ok_ = gateway_->start("ipfs-sim", {"serve"});
    if (gateway_ok_)
      gateway_port_ = json_parse(gateway_control("gateway").body).value_or(Json::object()).value("port", 0);
    register_public_routes();
  }
  static void TearDownTestSuite() {
    delete gateway_;
    gateway_ = nullptr;
    qs::test::SimSuite::TearDownTestSuite();
  }
  void SetUp() override {
    qs::test::SimSuite::SetUp();
    ASSERT_TRUE(gateway_ok_);
    EXPECT_EQ(gateway_control("reset").status, 200);
    ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(gateway_port_));
    state_ = shop_server::empty_server_state();
    orders::refresh_shop_ready_for_tests();
    server_.start(state_);
    port_ = server_.port();
  }
  void TearDown() override {
    server_.stop();
    clear_test_clock();
    ipfs::set_ipfs_gateway_base(std::string(ipfs::kDefaultIpfsGatewayBase));
  }

  // One GET (or HEAD) on a fresh connection from the shop's own network.
  RawAnswer get(const std::string& target, const char* method = "GET") {
    qs::test::RawHttpClient client(port_);
    EXPECT_TRUE(client.send(qs::test::raw_request(method, target, "127.0.0.1:" + std::to_string(port_))));
    auto answer = client.read_answer(std::string(method) == "HEAD");
    EXPECT_TRUE(answer) << target;
    return answer ? *answer : RawAnswer{};
  }
  Json get_json(const std::string& target, int expect_status = 200) {
    RawAnswer a = get(target);
    EXPECT_EQ(a.status, expect_status) << target << ": " << a.body;
    auto parsed = json_parse(a.body);
    EXPECT_TRUE(parsed) << target << ": " << a.body;
    return parsed ? *parsed : Json();
  }

  static qs::test::HttpReply gateway_control(const std::string& what, const std::string& body = "{}") {
    return qs::test::http_request(gateway_->port(), "POST", "/sim/" + what, body);
  }
  // What the gateway answers for "<cid>[/<path>]", whatever the store holds.
  void serve_files(const Json& files) { EXPECT_EQ(gateway_control("answers", json_write(files)).status, 200); }
  // The gateway paths asked so far (query included), in order.
  std::vector<std::string> gateway_paths() {
    std::vector<std::string> out;
    auto r = json_parse(gateway_control("requests").body);
    if (!r) return out;
    for (const Json& q : *r)
      if (q.contains("target")) out.push_back(q["target"].get<std::string>());
    return out;
  }
  // Answers the next node call of `method` with the JSON value.
  void node_answers(const std::string& method, const std::string& result_json) {
    env_->node.fault("result", method, 0, 1, "\"result\":" + result_json);
  }

  static inline qs::test::SimService* gateway_ = nullptr;
  static inline bool gateway_ok_ = false;
  static inline int gateway_port_ = 0;
  shop_server::ServerState state_;
  qs::test::LoopbackShopServer server_;
  uint16_t port_ = 0;
};

}  // namespace qs::shop_public::test
