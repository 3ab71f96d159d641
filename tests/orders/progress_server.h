/*
 * Gives each test an empty shop state and a running loopback server, then turns requests into
 * answers the test can check. Routes are registered once for the suite, before SetUp first starts
 * the server. The shorthands for GET and POST both pass through one sender, which makes a new
 * client per request. A suite that overrides SetUp has to call this one first, or the port stays
 * 0.
 */
#pragma once
// The shop server with the order-following routes, served on a free
// loopback port against the simulated node, and the bare requests the
// tests send it from the shop's own network.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "net/http_server.h"
#include "net/router.h"
#include "orders/progress_routes.h"
#include "orders/wait_routes.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"

namespace qs::orders::test_progress {

using qs::test::RawAnswer;

using qs::test::json_keys;

// {"error": text}.
inline Json error_json(const std::string& text) { return Json{{"error", text}}; }

class ProgressServer : public qs::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    qs::test::SimSuite::SetUpTestSuite();
    register_progress_routes();
  }
  void SetUp() override {
    qs::test::SimSuite::SetUp();
    // The joins are counted outside state_, so a new state alone would leave one test's joins
    // counting against the next.
    reset_wait_joins_for_tests();
    state_ = shop_server::empty_server_state();
    server_.start(state_);
    port_ = server_.port();
  }
  void TearDown() override {
    server_.stop();
    // A test may have set the clock; the next one must not inherit that time.
    clear_test_clock();
  }

  RawAnswer send(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& content_type = "application/json") {
    qs::test::RawHttpClient client(port_);
    const std::string headers = method == "POST" ? "content-type: " + content_type + "\r\n" : "";
    EXPECT_TRUE(client.send(
        qs::test::raw_request(method, target, "127.0.0.1:" + std::to_string(port_), headers, body)));
    auto answer = client.read_answer();
    EXPECT_TRUE(answer) << method << " " << target;
    // A missing answer is already recorded as a failure; the empty one lets the caller's own
    // checks run without dereferencing nothing.
    return answer ? *answer : RawAnswer{};
  }
  RawAnswer get(const std::string& target) { return send("GET", target); }
  RawAnswer post(const std::string& target, const Json& body) { return send("POST", target, json_write(body)); }
  // The answer's body as JSON, its status checked.
  Json json_of(const RawAnswer& a, int status) {
    EXPECT_EQ(a.status, status) << a.body;
    auto parsed = json_parse(a.body);
    EXPECT_TRUE(parsed) << a.body;
    return parsed ? *parsed : Json();
  }
  std::string new_address(const std::string& label) {
    return env_->result("getnewaddress", json_write(Json::array({label}))).get<std::string>();
  }

  // WaitRoutes sets shop_profile through this after the start, and the running server answers from
  // the new menu.
  shop_server::ServerState state_;
  qs::test::LoopbackShopServer server_;
  uint16_t port_ = 0;
};

}  // namespace qs::orders::test_progress
