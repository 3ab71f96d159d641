// The phone pages in headless Chromium: the shop server with every route the
// program registers, on a loopback port, against the simulated node, a
// temporary data home and set prices; the page flows are the Node test
// files beside this one (run_browser_suite.mjs runs them with one browser).
// The flows reach the server's own state through a small control server:
// the shop profile, prices, the web wallet's address, the node, the
// published offers, the photo double's paths, and stopping and starting the
// shop server, the Nostr relays. The computer's IPFS node is the daemon
// stand-in (API and gateway on one block store); photos are kept from the
// HTTPS photo double, which a resolver passes off as a public host. Each
// page file runs as a test suite of its own (PhoneBrowser<Name>).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/usage_counters.h"
#include "base/amounts.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "home/paths.h"
#include "home/public_relays.h"
#include "ipfs/ipfs_gateway.h"
#include "ipfs/keep_url.h"
#include "keystore/credential_backend.h"
#include "net/http_server.h"
#include "net/router.h"
#include "node/node_process.h"
#include "orders/claims.h"
#include "phone_api/gate.h"
#include "phone_pages/phone_pages_commands.h"
#include "phone_pages/phone_settings.h"
#include "platform/process.h"
#include "program/subsystems.h"
#include "refunds/order_refund_book.h"
#include "shop/price_source.h"
#include "shop_server/routes.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"
#include "support/ai_sim.h"
#include "support/app_test_env.h"
#include "support/fake_credential_store.h"
#include "support/loopback_server.h"
#include "support/node_sim_env.h"
#include "support/photo_sim.h"
#include "update/problem_reports.h"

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
  Result<shop::PriceAnswer> rvn_price_in(std::string_view currency) override {
    std::lock_guard lock(mu_);
    const auto it = rates_.find(std::string(currency));
    if (it == rates_.end()) return fail("시세를 가져오지 못했습니다 (" + std::string(currency) + ")");
    return shop::PriceAnswer{Json{{"currency", it->first},
                                  {"symbol", ""},
                                  {"rate", it->second},
                                  {"sources", 2},
                                  {"unstable", false},
                                  {"direct", true}},
                             now_unix()};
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
  // The IPFS and photo doubles start side by side (each is a Python start,
  // slow on a busy machine); the node after them, as it sets the data home
  // in the environment that their starts read.
  static void SetUpTestSuite() {
    ipfs_ = new test::SimService();
    photos_ = new test::PhotoServer();
    auto ipfs_started = std::async(std::launch::async, [] {
      if (!ipfs_->start("ipfs-sim", {"serve"})) return 0;
      auto gateway = json_parse(test::http_request(ipfs_->port(), "POST", "/sim/gateway", "{}").body);
      return gateway.value_or(Json::object()).value("port", 0);
    });
    photos_ok_ = photos_->start();
    ipfs_gateway_port_ = ipfs_started.get();
    env_ = new test::SimEnv(test::main_chain({"-addressindex"}));
  }
  static void TearDownTestSuite() {
    delete ai_;
    ai_ = nullptr;
    delete photos_;
    photos_ = nullptr;
    delete ipfs_;
    ipfs_ = nullptr;
    test::SimSuite::TearDownTestSuite();
  }
  void SetUp() override {
    test::SimSuite::SetUp();
    if (!fs::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    ASSERT_GT(ipfs_gateway_port_, 0) << "the IPFS stand-in did not start";
    ASSERT_TRUE(photos_ok_) << "the photo double did not start (it needs the openssl command)";
    node::set_ipfs_api_root_for_tests("http://127.0.0.1:" + std::to_string(ipfs_->port()));
    ipfs::set_ipfs_gateway_base("http://127.0.0.1:" + std::to_string(ipfs_gateway_port_));
    // Checked as public, never dialled: the photo double answers for them.
    resolver_ = std::make_shared<test::ScriptedResolver>();
    resolver_->answer("photos.test", {"151.101.1.69", "2606:4700::6810:84e5"});
    resolver_->answer("lan.photos.test", {"151.101.1.69", "192.168.0.5"});
    photos_->point_fetch(resolver_);
    for (const Subsystem& s : program::program_subsystems())
      if (s.install) s.install();
    for (const Subsystem& s : program::program_subsystems())
      if (s.add_routes) s.add_routes();
    rates_ = std::make_shared<PhoneRates>();
    rates_->set({{"KRW", 20}, {"USD", 0.015}});
    shop::set_price_source(rates_);
    state_ = shop_server::build_server_state();
    state_.shop_profile->set(phone_default_profile());
    // The desk's own steps (an owner's refund) work on the till the server
    // answers from, as in the program.
    shop_server::register_server_state(state_);
    ASSERT_EQ(start_shop(0), "");
    control_ = std::make_unique<testing::LoopbackServer>([this](testing::Connection& c) { control(c); });
    // The control server stands in for the product service the phones'
    // reports are relayed to.
    update::set_report_settings({.origin = "http://127.0.0.1:" + std::to_string(control_->port())});
  }
  void TearDown() override {
    set_companion_limit(std::nullopt);
    update::set_report_settings({});
    control_.reset();
    stop_shop();
    shop::set_price_source(nullptr);
    phone_pages::set_web_wallet_url("");
    set_public_relays({});
    if (photos_) photos_->control("release");
    ipfs::reset_photo_fetch_for_tests();
    node::set_ipfs_api_root_for_tests("");
    ipfs::set_ipfs_gateway_base(std::string(ipfs::kDefaultIpfsGatewayBase));
    ai::set_ai_service_settings({});
    ai::set_ai_usage_clock_for_tests({});
  }

  // The companion gate's time limit (its own when none is given): a node
  // that answers late meets the gate's refusal without a long wait.
  static void set_companion_limit(std::optional<std::chrono::milliseconds> limit) {
    phone_api::CompanionSettings settings = phone_api::companion_settings();
    settings.time_limit = limit.value_or(phone_api::CompanionSettings{}.time_limit);
    phone_api::set_companion_settings(std::move(settings));
  }

  // Starts the server unless it runs; the error text when it cannot.
  std::string start_shop(uint16_t port) {
    std::lock_guard lock(shop_mu_);
    if (shop_) return {};
    HttpListener listener = HttpListener::bind("127.0.0.1", port);
    if (!listener.ok()) return listener.error_text();
    port_ = listener.port();
    shop_ = HttpServer::serve(std::move(listener), std::make_shared<const Router>(shop_server::build_router(state_)));
    // As the program's own start does: the payment pass's timer runs while
    // the server does.
    shop_server::set_server_served_for_tests(true);
    return {};
  }
  // The shop's port, which the control server's thread sets again at a
  // restart.
  uint16_t shop_port() {
    std::lock_guard lock(shop_mu_);
    return port_;
  }
  void stop_shop() {
    std::lock_guard lock(shop_mu_);
    if (shop_) shop_->stop();
    shop_.reset();
    shop_server::set_server_served_for_tests(false);
  }

  // The AI the shop answers with: the AI double (started on first use,
  // scripted with {path: answers}), a key for each named provider in the
  // secret store in memory, the usage clock held still (so the customers'
  // spacing always holds) and the shop's choice.
  Json ai_control(const Json& body) {
    if (!ai_) {
      ai_ = new test::AiSim();
      if (!ai_->start()) {
        delete ai_;
        ai_ = nullptr;
        return Json{{"error", "the AI double did not start"}};
      }
    }
    ai_->reset();
    ai_->point_settings();
    const Json scripted = body.value("answers", Json::object());
    for (const auto& [path, answers] : scripted.items()) ai_->answer(path, answers);
    const Json keys = body.value("keys", Json::array());
    for (const Json& id : keys)
      keys_->put(keystore::ai_credential_service(), id.get<std::string>(), "sk-phone-" + id.get<std::string>() + "-0123456789");
    const int64_t still = now_unix();
    ai::set_ai_usage_clock_for_tests([still] { return still; });
    state_.ai_provider->set(body.value("provider", ""));
    return Json::object();
  }

  // A file of the data home by its plain name: {name, text} writes it,
  // {name} reads it back ({text}, null while missing).
  Json home_file(const Json& body) {
    const std::string name = body.value("name", "");
    if (name.empty() || name.find('/') != std::string::npos || name.starts_with("."))
      return Json{{"error", "a plain file name"}};
    if (body.contains("text") && body.at("text").is_string()) {
      Status written = write_file_atomic(app_home_path(name), body.at("text").get<std::string>());
      return written ? Json::object() : Json{{"error", written.message()}};
    }
    return Json{{"text", read_file(app_home_path(name), kBookMost)
                             .match([](const std::string& bytes) { return Json(bytes); }, [] { return Json(nullptr); },
                                    [](const std::string&) { return Json(nullptr); })}};
  }

  // One control request: POST /profile, /rates, /web-wallet, /relays, /node,
  // /offer ({id, offer} as the desk publishes it; a null offer withdraws it),
  // /photo ({path, ...entry} of the photo double), /ai, /home-file,
  // /refund ({order, to, txid, rvn, void_passes}: the owner's refund of an
  // order as its booking leaves it once the money went out),
  // /companion-limit (milliseconds, null for the gate's own), /stop,
  // /start (a no-op while the server runs), /reports (the problem reports the
  // product service got at /api/bug-reports); each answers JSON.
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
        set_public_relays(std::move(relays));
      } else if (req->target == "/node") {
        const test::HttpReply r =
            env_->node.call(body->value("method", ""), json_write(body->value("params", Json::array())));
        status = r.status == 0 ? 502 : 200;
        auto parsed = json_parse(r.body);
        answer = parsed ? *parsed : Json{{"error", r.body}};
      } else if (req->target == "/offer") {
        const std::string id = body->is_object() ? body->value("id", "") : "";
        const Json offer = body->is_object() ? body->value("offer", Json()) : Json();
        if (offer.is_null())
          orders::withdraw_offer(state_, id);
        else
          orders::publish_offer(state_, id, offer);
      } else if (req->target == "/photo") {
        const std::string path = body->is_object() ? body->value("path", "") : "";
        if (!photos_->set(path, *body)) {
          status = 502;
          answer = Json{{"error", "the photo double refused " + path}};
        }
      } else if (req->target == "/ai" || req->target == "/home-file") {
        answer = !body->is_object()       ? Json{{"error", "an object"}}
                 : req->target == "/ai" ? ai_control(*body)
                                        : home_file(*body);
        if (answer.contains("error")) status = 502;
      } else if (req->target == "/api/bug-reports") {
        std::lock_guard lock(reports_mu_);
        reports_.push_back(*body);
        answer = Json{{"ok", true}};
      } else if (req->target == "/reports") {
        std::lock_guard lock(reports_mu_);
        answer = reports_;
      } else if (req->target == "/refund") {
        const Json rvn = body->is_object() ? body->value("rvn", Json()) : Json();
        const std::optional<Amount> amount = rvn.is_number() ? amount_from_rvn(rvn.get<double>()) : std::nullopt;
        if (!amount) {
          status = 400;
          answer = Json{{"error", "an object with rvn"}};
        } else {
          const std::string txid = body->value("txid", "");
          refunds::book_order_refund(body->value("order", ""), "control-" + txid, body->value("to", ""), txid, *amount,
                                     "", body->value("void_passes", false), now_unix());
        }
      } else if (req->target == "/companion-limit") {
        if (body->is_number_unsigned())
          set_companion_limit(std::chrono::milliseconds(body->get<uint64_t>()));
        else
          set_companion_limit(std::nullopt);
      } else if (req->target == "/stop") {
        stop_shop();
      } else if (req->target == "/start") {
        if (std::string failed = start_shop(shop_port()); !failed.empty()) {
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
  std::mutex reports_mu_;
  Json reports_ = Json::array();
  shop_server::ServerState state_;
  std::mutex shop_mu_;
  std::shared_ptr<HttpServer> shop_;
  uint16_t port_ = 0;
  std::unique_ptr<testing::LoopbackServer> control_;
  std::shared_ptr<test::ScriptedResolver> resolver_;
  test::ScopedFakeCredentialStore keys_;

  static inline test::SimService* ipfs_ = nullptr;
  static inline int ipfs_gateway_port_ = 0;
  static inline test::PhotoServer* photos_ = nullptr;
  static inline bool photos_ok_ = false;
  static inline test::AiSim* ai_ = nullptr;
};

// Runs the page files whose names match `only` (a pattern) under Node's test
// runner with one browser (run_browser_suite.mjs).
// The runner's settings go to its own environment through env(1): the
// server's threads start processes meanwhile, so this process's own
// environment is never changed under them.
void run_pages(const std::string& only, int port, int control_port, int ipfs_port) {
  RunOptions o;
  o.limit = 300s;
  o.capture_err = true;
  auto r = run_collect(
      "/usr/bin/env",
      {"QS_PHONE_BASE=http://127.0.0.1:" + std::to_string(port),
       "QS_PHONE_CONTROL=http://127.0.0.1:" + std::to_string(control_port),
       std::string("QS_PHONE_TOOLS=") + QS_PHONE_TOOLS, "QS_PHONE_IPFS=http://127.0.0.1:" + std::to_string(ipfs_port),
       "QS_PHONE_ONLY=" + only, QS_NODE_PROGRAM, (fs::path(QS_PHONE_TESTS) / "run_browser_suite.mjs").string()},
      o);
  ASSERT_TRUE(r.ok()) << r.message();
  EXPECT_FALSE(r->timed_out);
  EXPECT_TRUE(r->status && r->status->success()) << r->out << r->err;
  // A pattern that matched no file would pass with nothing run.
  EXPECT_NE(r->out.find("# pass "), std::string::npos) << "no page test ran for " << only << "\n" << r->out;
  EXPECT_EQ(r->out.find("# pass 0\n"), std::string::npos) << "no page test ran for " << only << "\n" << r->out;
  std::cout << r->out;
}

// One page file (tests/phone/<name>.test.mjs) with its own server, node and
// browser.
class PageFile final : public PhoneBrowser {
 public:
  explicit PageFile(std::string file) : file_(std::move(file)) {}
  void TestBody() override {
    std::string only = "^";
    for (char c : file_) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') only += '\\';
      only += c;
    }
    run_pages(only + "$", shop_port(), control_->port(), ipfs_->port());
  }

 private:
  std::string file_;
};

// "buy_more" -> "PhoneBrowserBuyMore".
std::string page_suite(std::string_view stem) {
  std::string out = "PhoneBrowser";
  bool start = true;
  for (char c : stem) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      start = true;
      continue;
    }
    out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    start = false;
  }
  return out;
}

// Each page file is a test suite of its own, PhoneBrowser<Name>, and so one
// CTest test that starts the program and the browser once: a new file gets
// its test without a line here.
[[maybe_unused]] const bool kPageFilesRegistered = [] {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(QS_PHONE_TESTS, ec)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".test.mjs") && !name.ends_with(".unit.test.mjs")) files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  for (const std::string& name : files) {
    const std::string suite = page_suite(std::string_view(name).substr(0, name.size() - std::string_view(".test.mjs").size()));
    ::testing::RegisterTest(suite.c_str(), "PassesInChromium", nullptr, nullptr, __FILE__, __LINE__,
                            [name]() -> PhoneBrowser* { return new PageFile(name); });
  }
  return true;
}();

// CTest lists only suite names of letters, digits and "_".
TEST(PhoneBrowserSuites, AFileNameBecomesASuiteNameCTestLists) {
  EXPECT_EQ(page_suite("customer"), "PhoneBrowserCustomer");
  EXPECT_EQ(page_suite("buy_more"), "PhoneBrowserBuyMore");
  EXPECT_EQ(page_suite("keep-photo.v2"), "PhoneBrowserKeepPhotoV2");
}

}  // namespace
}  // namespace qs
