// The phone pages in headless Chromium: the shop server with every route the
// program registers, on a loopback port, against the simulated node, a
// temporary data home and set prices; the page flows are the Node test
// files beside this one (run_browser_suite.mjs runs them with one browser).
// The flows reach the server's own state through a small control server:
// the shop profile, prices, the web wallet's address, the node, and
// stopping and starting the shop server, the Nostr relays.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/json.h"
#include "net/http_server.h"
#include "net/router.h"
#include "phone_pages/phone_pages_commands.h"
#include "phone_pages/phone_settings.h"
#include "platform/process.h"
#include "program/subsystems.h"
#include "shop/price_source.h"
#include "shop_server/routes.h"
#include "shop_server/server_state.h"
#include "support/app_test_env.h"
#include "support/loopback_server.h"
#include "support/node_sim_env.h"

namespace qs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// "rate" is the price of 1 RVN in the currency; a currency without a rate
// fails as an unreachable price source does.
class PhoneRates final : public shop::PriceSource {
 public:
  void set(std::map<std::string, double> rates) {
    std::lock_guard lock(mu_);
    rates_ = std::move(rates);
  }
  Result<Json> rvn_price_in(std::string_view currency) override {
    std::lock_guard lock(mu_);
    const auto it = rates_.find(std::string(currency));
    if (it == rates_.end()) return fail("시세를 가져오지 못했습니다 (" + std::string(currency) + ")");
    return Json{{"currency", it->first}, {"symbol", ""}, {"rate", it->second},
                {"sources", 2},          {"unstable", false}, {"direct", true}};
  }

 private:
  std::mutex mu_;
  std::map<std::string, double> rates_;
};

Json phone_default_profile() {
  return Json{{"name", "별빛 카페"},
              {"currency", "KRW"},
              {"menu", Json::array({Json{{"name", "아메리카노"}, {"price", 4500}}, Json{{"name", "라떼"}, {"price", 3000}}})}};
}

class PhoneBrowser : public test::SimSuite {
 protected:
  // The wallet page reads balances through the node's address index.
  static void SetUpTestSuite() { env_ = new test::SimEnv(test::main_chain({"-addressindex"})); }
  void SetUp() override {
    test::SimSuite::SetUp();
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    for (const Subsystem& s : program::program_subsystems())
      if (s.install) s.install();
    phone_pages::phone_pages_subsystem().install();
    rates_ = std::make_shared<PhoneRates>();
    rates_->set({{"KRW", 20}, {"USD", 0.015}});
    shop::set_price_source(rates_);
    state_ = shop_server::build_server_state();
    state_.shop_profile->set(phone_default_profile());
    ASSERT_EQ(start_shop(0), "");
    control_ = std::make_unique<testing::LoopbackServer>([this](testing::Connection& c) { control(c); });
  }
  void TearDown() override {
    control_.reset();
    stop_shop();
    shop::set_price_source(nullptr);
    phone_pages::set_web_wallet_url("");
    phone_pages::set_nostr_relays({});
  }

  // Starts the server unless it runs; the error text when it cannot.
  std::string start_shop(uint16_t port) {
    std::lock_guard lock(shop_mu_);
    if (shop_) return {};
    HttpListener listener = HttpListener::bind("127.0.0.1", port);
    if (!listener.ok()) return listener.error_text();
    port_ = listener.port();
    shop_ = HttpServer::serve(std::move(listener), std::make_shared<const Router>(shop_server::build_router(state_)));
    return {};
  }
  void stop_shop() {
    std::lock_guard lock(shop_mu_);
    if (shop_) shop_->stop();
    shop_.reset();
  }

  // One control request: POST /profile, /rates, /web-wallet, /relays, /node, /stop,
  // /start (a no-op while the server runs); each answers JSON.
  void control(testing::Connection& c) {
    while (auto req = c.read_request()) {
      int status = 200;
      Json answer = Json::object();
      auto body = json_parse(req->body.empty() ? "null" : req->body);
      if (!body) {
        status = 400;
        answer = Json{{"error", "not JSON"}};
      } else if (req->target == "/profile") {
        state_.shop_profile->set(body->is_null() ? phone_default_profile() : *body);
      } else if (req->target == "/rates") {
        std::map<std::string, double> rates;
        for (const auto& [k, v] : body->items()) rates[k] = v.get<double>();
        rates_->set(std::move(rates));
      } else if (req->target == "/web-wallet") {
        phone_pages::set_web_wallet_url(body->is_string() ? body->get<std::string>() : "");
      } else if (req->target == "/relays") {
        std::vector<std::string> relays;
        if (body->is_array())
          for (const Json& r : *body)
            if (r.is_string()) relays.push_back(r.get<std::string>());
        phone_pages::set_nostr_relays(std::move(relays));
      } else if (req->target == "/node") {
        const test::HttpReply r =
            env_->node.call(body->value("method", ""), json_write(body->value("params", Json::array())));
        status = r.status == 0 ? 502 : 200;
        auto parsed = json_parse(r.body);
        answer = parsed ? *parsed : Json{{"error", r.body}};
      } else if (req->target == "/stop") {
        stop_shop();
      } else if (req->target == "/start") {
        if (std::string failed = start_shop(port_); !failed.empty()) {
          status = 500;
          answer = Json{{"error", failed}};
        }
      } else {
        status = 404;
        answer = Json{{"error", "no such control"}};
      }
      c.write(testing::http_answer(status, json_write(answer), "Content-Type: application/json\r\n"));
    }
  }

  std::shared_ptr<PhoneRates> rates_;
  shop_server::ServerState state_;
  std::mutex shop_mu_;
  std::shared_ptr<HttpServer> shop_;
  uint16_t port_ = 0;
  std::unique_ptr<testing::LoopbackServer> control_;
};

TEST_F(PhoneBrowser, PageFlowsPassInChromium) {
  test::ScopedEnv base("QS_PHONE_BASE", "http://127.0.0.1:" + std::to_string(port_));
  test::ScopedEnv control("QS_PHONE_CONTROL", "http://127.0.0.1:" + std::to_string(control_->port()));
  test::ScopedEnv tools("QS_PHONE_TOOLS", QS_PHONE_TOOLS);
  RunOptions o;
  o.limit = 900s;
  o.capture_err = true;
  auto r = run_collect(QS_NODE_PROGRAM, {(fs::path(QS_PHONE_TESTS) / "run_browser_suite.mjs").string()}, o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->timed_out);
  EXPECT_TRUE(r->status && r->status->success()) << r->out << r->err;
  std::cout << r->out;
}

}  // namespace
}  // namespace qs
