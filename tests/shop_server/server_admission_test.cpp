// The shop server's admission under strangers' slow reads, over loopback
// sockets through the program's route table and gates, with the node double
// holding every `validateaddress`: 1,000 address checks from 256 addresses
// take a bounded part of the workers and of the node's permits, and the
// staff's sealed request and the owner's own node calls are answered
// meanwhile as they are without the load. The reads past their share are
// told to come back, and every one waiting is answered once the node is.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "chain/tx_walk.h"
#include "home/public_relays.h"
#include "net/http_server.h"
#include "node_rpc/node_rpc.h"
#include "nostr/relay_list.h"
#include "phone_api/gate.h"
#include "runtime/fair_semaphore.h"
#include "shop_server/routes.h"
#include "shop_server/sealed_route.h"
#include "shop_server/server_start.h"
#include "shop_server/server_state.h"
#include "shop_server/shop_seal.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/program_routes.h"
#include "support/raw_http_client.h"
#include "support/relay_sim.h"
#include "support/server_threads.h"
#include "support/shop_sealer.h"
#include "support/waiting.h"

namespace qs::shop_server {
namespace {

using test::raw_request;
using test::RawHttpClient;

class ServerAdmission : public test::SimSuite {
 protected:
  static inline const std::string kStaff = std::string(64, 'b');
  static inline const std::string kOwner = std::string(64, 'a');
  // A well-formed main-chain address; the node double is asked about it.
  static inline const std::string kAddress = "RXq3FsN4SJpK7Mu5ZyHjL8hZbHWWFbXKvq";

  void SetUp() override {
    test::SimSuite::SetUp();
    test::add_program_routes_once();
    register_sealed_route();
    state_.owner_token->set(kOwner);
    state_.role_tokens->set({{"staff", kStaff}});
    state_.expires_at->set(std::numeric_limits<int64_t>::max() / 2000);
    auto desk = shop_seal_public_key();
    ASSERT_TRUE(desk) << desk.message();
    desk_ = hex_encode(*desk);
    HttpListener listener = HttpListener::bind("127.0.0.1", 0);
    ASSERT_TRUE(listener.ok()) << listener.error_text();
    port_ = listener.port();
    server_ = HttpServer::serve(std::move(listener), std::make_shared<const Router>(build_router(state_)),
                                shop_server_limits());
  }
  void TearDown() override {
    let_the_node_answer();
    if (server_) server_->stop();
  }
  // The calls held at the node go on, and no more are held (a release
  // left over would let the next test's held calls through).
  void let_the_node_answer() const {
    env_->node.clear_faults();
    const int held = env_->result("sim_stats")["in_flight"].get<int>();
    if (held > 0) env_->node.result("sim_release", "[" + std::to_string(held) + "]");
  }

  // The staff's sealed call from a phone of the shop's network: its outer
  // and inner status.
  std::pair<int, int> staff_call() const {
    const test::SealedCall call{"POST", "/api/scan/check", Json{{"query", "nothing-here"}}, 0, ""};
    const test::SealedRequest sealed = test::seal_call(desk_, kStaff, call);
    RawHttpClient phone(port_, "127.0.30.7");
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    if (!phone.send(
            raw_request("POST", "/api/scan/sealed", host, "Content-Type: application/json\r\n", sealed.envelope)))
      return {0, 0};
    const auto answer = phone.read_answer();
    if (!answer) return {0, 0};
    const auto inner = sealed.open(answer->body);
    return {answer->status, inner ? inner->status : 0};
  }
  std::string check_request() const {
    return raw_request("GET", "/api/check-address?a=" + kAddress, "127.0.0.1:" + std::to_string(port_));
  }

  ServerState state_ = empty_server_state();
  std::string desk_;
  uint16_t port_ = 0;
  std::shared_ptr<HttpServer> server_;
};

TEST_F(ServerAdmission, TheShopsOwnAreAnsweredBesideAThousandSlowPublicReads) {
  const auto unloaded_staff = staff_call();
  ASSERT_EQ(unloaded_staff.first, 200);
  ASSERT_NE(unloaded_staff.second, 0);
  const NodeAnswer unloaded_desk = node_rpc_request("getblockchaininfo", Json::array());
  ASSERT_TRUE(unloaded_desk.result) << unloaded_desk.error;

  env_->node.fault("hold", "validateaddress", 120, -1);
  std::vector<std::unique_ptr<RawHttpClient>> readers;
  for (int i = 0; i < 1000; ++i) {
    const int a = i % 256;
    readers.push_back(std::make_unique<RawHttpClient>(
        port_, "127.0." + std::to_string(40 + a / 200) + "." + std::to_string(1 + a % 200)));
    ASSERT_TRUE(readers.back()->send(check_request())) << i;
  }
  // The node holds the strangers' part of its permits, no more.
  ASSERT_TRUE(test::eventually([&] { return env_->result("sim_stats")["in_flight"] == 2; }));

  // Answered as without the load, while every slow read still waits.
  EXPECT_EQ(staff_call(), unloaded_staff);
  for (const char* method : {"getblockchaininfo", "getbalance"}) {
    const NodeAnswer desk = node_rpc_request(method, Json::array());
    EXPECT_TRUE(desk.result) << method << ": " << desk.error;
  }
  EXPECT_EQ(env_->result("sim_stats")["in_flight"], 2);

  let_the_node_answer();
  // Each read is answered, told to come back, or had its place taken by a
  // newer connection (past the server's places, from the address holding most).
  size_t served = 0, told = 0, shed = 0;
  for (auto& r : readers) {
    const auto a = r->read_answer(false, std::chrono::seconds(60));
    if (!a) {
      EXPECT_TRUE(r->closed_now());
      ++shed;
    } else if (a->status == 503) {
      EXPECT_EQ(a->header("retry-after"), std::optional<std::string>("1"));
      EXPECT_EQ(a->body, "Server busy; retry shortly.");
      ++told;
    } else {
      EXPECT_EQ(a->status, 200) << a->body;
      ++served;
    }
  }
  EXPECT_GT(served, 0u);
  EXPECT_GT(told, 0u);
  EXPECT_EQ(served + told + shed, readers.size());
}

// A stranger's read waiting for its part of the node's permits stops
// waiting once its client goes, well before the call's own limit.
TEST_F(ServerAdmission, AStrangersWaitForTheNodeEndsWhenItsClientGoes) {
  env_->node.fault("hold", "validateaddress", 120, -1);
  std::vector<std::unique_ptr<RawHttpClient>> readers;
  for (int i = 0; i < 12; ++i) {
    readers.push_back(std::make_unique<RawHttpClient>(port_, "127.0.50." + std::to_string(1 + i)));
    ASSERT_TRUE(readers.back()->send(check_request())) << i;
  }
  FairSemaphore& share = open_request_slots_for_tests();
  ASSERT_TRUE(test::eventually([&] {
    return env_->result("sim_stats")["in_flight"] == 2 && share.waiting() == readers.size() - 2;
  })) << json_write(env_->result("sim_stats"))
      << " " << share.waiting() << " " << share.available();
  readers.clear();
  EXPECT_TRUE(test::eventually([&] { return share.waiting() == 0; }, std::chrono::seconds(kNodeReadSeconds) / 2));
}

// An honest customer orders while 1,000 strangers' address checks wait on
// the node, from 32, 64 or 256 addresses or a fresh one each: the order runs on the
// workers and the node's permits kept for orders, behind no read, and is
// taken; the reads still wait.
TEST_F(ServerAdmission, AnHonestOrderIsTakenWhileStrangersReadsWaitOnTheNode) {
  state_.shop_profile->set(test::parse(R"({"name":"별빛 카페","currency":"RVN","menu":[{"name":"커피","price":5}]})"));
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::string order = R"({"items":[{"name":"커피","qty":1}],"total":5,"currency":"RVN"})";
  // The phone wallet's chain reads are admitted with the address check
  // (EachRouteIsAdmittedUnderItsClass); the node double holds the check.
  const int addresses[] = {32, 64, 256, 1000};
  int customer = 0;
  for (const int from : addresses) {
    SCOPED_TRACE(std::to_string(from) + " addresses");
    // Only the strangers' address is held: the order checks its own.
    env_->node.fault("hold", "validateaddress", 120, -1, R"("params":[")" + kAddress + R"("])");
    std::vector<std::unique_ptr<RawHttpClient>> readers;
    for (int i = 0; i < 1000; ++i) {
      const int a = i % from;
      readers.push_back(std::make_unique<RawHttpClient>(
          port_, "127.0." + std::to_string(40 + a / 250) + "." + std::to_string(1 + a % 250)));
      ASSERT_TRUE(readers.back()->send(check_request())) << i;
    }
    ASSERT_TRUE(test::eventually([&] { return env_->result("sim_stats")["in_flight"] == 2; }));

    RawHttpClient phone(port_, "127.0.30." + std::to_string(++customer));
    ASSERT_TRUE(phone.send(raw_request("POST", "/api/order", host, "content-type: application/json\r\n", order)));
    const auto taken = phone.read_answer(false, std::chrono::seconds(30));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->status, 200) << taken->body;
    EXPECT_TRUE(test::parse(taken->body)["address"].is_string()) << taken->body;
    EXPECT_EQ(env_->result("sim_stats")["in_flight"], 2);

    let_the_node_answer();
    readers.clear();
  }
}

// Phone-wallet coin reads, 40 from 8 addresses, while the node double holds
// every address call until it is let go: the gate answers each within its
// limit while the tasks it gave up on still wait on the node, and all the
// while, and after the node lets them go, an honest customer's order is
// answered while those reads are held, so it waited behind none of them,
// and the program lives on.
TEST_F(ServerAdmission, SlowPhoneReadsLeaveTheProgramAliveAndOrdersAnsweredAtOnce) {
  state_.shop_profile->set(test::parse(R"({"name":"별빛 카페","currency":"RVN","menu":[{"name":"커피","price":5}]})"));
  phone_api::CompanionSettings limits;
  limits.time_limit = std::chrono::milliseconds(1500);
  limits.queue_wait = std::chrono::milliseconds(1000);
  phone_api::set_companion_settings(limits);
  struct Restore {
    ~Restore() { phone_api::set_companion_settings({}); }
  } restore;
  env_->node.generate(1);  // past the initial download, as the reads ask
  // With a peer too: only a node that can know the chain is read.
  env_->node.set_peers(8);
  // Held until let go (at most a minute), not for a time: an order answered
  // meanwhile however busy the machine is waited behind none of them.
  for (const char* method : {"getaddressbalance", "getaddressutxos"}) env_->node.fault("hold", method, 0, -1);
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const std::array<uint8_t, 20> key_hash{7};
  const std::string coins = raw_request("GET", "/api/chain/coins?address=" + chain::p2pkh_address(key_hash), host);
  std::vector<std::unique_ptr<RawHttpClient>> readers;
  for (int i = 0; i < 40; ++i) {
    readers.push_back(std::make_unique<RawHttpClient>(port_, "127.0.60." + std::to_string(1 + i % 8)));
    ASSERT_TRUE(readers.back()->send(coins)) << i;
  }
  const auto node_calls = [&] { return env_->result("sim_stats")["in_flight"].get<int>(); };
  ASSERT_TRUE(test::eventually([&] { return node_calls() > 0; }));

  const std::string order = R"({"items":[{"name":"커피","qty":1}],"total":5,"currency":"RVN"})";
  int customer = 0;
  const auto order_answered = [&] {
    // Back to back, past the shop's bound of orders a minute.
    state_.recent_order_times->set({});
    state_.recent_orders_by_client->set({});
    RawHttpClient phone(port_, "127.0.31." + std::to_string(++customer));
    if (!phone.send(raw_request("POST", "/api/order", host, "content-type: application/json\r\n", order)))
      return ::testing::AssertionFailure() << "order " << customer << " not sent";
    const auto taken = phone.read_answer(false, std::chrono::seconds(30));
    if (!taken) return ::testing::AssertionFailure() << "order " << customer << " unanswered";
    if (taken->status != 200) return ::testing::AssertionFailure() << taken->status << " " << taken->body;
    return ::testing::AssertionSuccess();
  };
  // An order beside each read until the gate has answered every one: each
  // read was answered by the gate (too long or busy), or had its place
  // taken by a newer connection of its address, while the node held them.
  for (auto& r : readers) {
    ASSERT_TRUE(order_answered());
    const auto a = r->read_answer(false, std::chrono::seconds(30));
    if (!a) {
      EXPECT_TRUE(r->closed_now());
      continue;
    }
    EXPECT_TRUE(a->status == 503 || a->status == 429 || a->status == 200) << a->status << " " << a->body;
  }
  // The tasks the gate gave up on are let go by the node, orders beside
  // them as they end, and one after.
  let_the_node_answer();
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(order_answered());
  EXPECT_TRUE(test::eventually([&] { return node_calls() == 0; })) << node_calls();
  EXPECT_TRUE(order_answered());
}

// Strangers' queries of the public relays, 1,000 from 256 addresses, each
// waiting on relays that never answer: they take the part of the slow kept
// for the internet and its relay tasks, no more threads than that part
// asks, while a customer orders and follows the order as without them.
TEST_F(ServerAdmission, CustomersAreAnsweredWhileStrangersQueriesWaitOnRelaysThatHang) {
  test::RelaySim relays;
  ASSERT_TRUE(relays.start());
  const std::vector<std::string> hanging = relays.hanging_relays();
  ASSERT_FALSE(hanging.empty());
  set_public_relays(hanging);
  struct Restore {
    ~Restore() { set_public_relays({}); }
  } restore;
  state_.shop_profile->set(test::parse(R"({"name":"별빛 카페","currency":"RVN","menu":[{"name":"커피","price":5}]})"));
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  const auto ask = [&](RawHttpClient& c, const std::string& method, const std::string& target,
                       const std::string& body = "") {
    return c.send(raw_request(method, target, host, body.empty() ? "" : "content-type: application/json\r\n", body));
  };
  const int threads_before = test::threads_beside(*server_);

  const std::string query = R"({"filter":{"kinds":[1],"authors":[")" + std::string(64, 'a') + R"("]}})";
  std::vector<std::unique_ptr<RawHttpClient>> strangers;
  for (int i = 0; i < 1000; ++i) {
    const int a = i % 256;
    strangers.push_back(std::make_unique<RawHttpClient>(
        port_, "127.0." + std::to_string(40 + a / 200) + "." + std::to_string(1 + a % 200)));
    ASSERT_TRUE(ask(*strangers.back(), "POST", "/api/nostr/query", query)) << i;
  }
  // The relay tasks of the queries running, each with its name lookup on
  // the blocking pool, and a few of the server's own jobs beside them (a
  // query on every worker would start six times as many).
  const size_t remote_share = std::max<size_t>(1, HttpServerLimits{}.workers / 8);
  const int thread_bound = threads_before + static_cast<int>(2 * remote_share * nostr::relay_list().size()) + 8;
  ASSERT_TRUE(test::eventually([&] { return relays.connections("h1") >= static_cast<int>(remote_share); }));
  EXPECT_LE(test::threads_beside(*server_), thread_bound);
  EXPECT_LE(server_->threads_for_tests(), server_->thread_bound_for_tests());

  RawHttpClient phone(port_, "127.0.30.1");
  ASSERT_TRUE(ask(phone, "POST", "/api/order", R"({"items":[{"name":"커피","qty":1}],"total":5,"currency":"RVN"})"));
  const auto taken = phone.read_answer();
  ASSERT_TRUE(taken);
  ASSERT_EQ(taken->status, 200) << taken->body;
  const std::string address = test::parse(taken->body)["address"];
  for (int poll = 0; poll < 12; ++poll) {
    ASSERT_TRUE(ask(phone, "GET", "/api/order-state?a=" + address));
    const auto state = phone.read_answer();
    ASSERT_TRUE(state) << poll;
    EXPECT_EQ(state->status, 200) << poll << ": " << state->body;
    EXPECT_EQ(test::parse(state->body)["state"], "waiting") << poll << ": " << state->body;
  }
  EXPECT_LE(test::threads_beside(*server_), thread_bound);
  EXPECT_LE(server_->threads_for_tests(), server_->thread_bound_for_tests());

  // The relays go: every query waiting is answered, or was told to come back.
  relays.stop();
  for (auto& s : strangers) {
    const auto a = s->read_answer(false, std::chrono::seconds(30));
    if (!a) continue;  // its place taken by a newer connection
    if (a->status == 503)
      EXPECT_EQ(a->header("retry-after"), std::optional<std::string>("1"));
    else
      EXPECT_EQ(a->status, 200) << a->body;
  }
}

TEST_F(ServerAdmission, EachRouteIsAdmittedUnderItsClass) {
  const Router router = build_router(state_);
  const struct {
    const char* method;
    const char* path;
    RequestClass admitted;
  } rows[] = {
      {"POST", "/api/scan/sealed", RequestClass::own},
      {"GET", "/api/check-address", RequestClass::open_slow},
      {"POST", "/api/order", RequestClass::intake},
      {"GET", "/api/chain/coins", RequestClass::open_slow},
      {"POST", "/api/chain/send", RequestClass::open_slow},
      {"GET", "/api/capabilities", RequestClass::open_slow},
      {"GET", "/api/shop-history", RequestClass::open_slow},
      {"POST", "/api/claim", RequestClass::open_slow},
      {"GET", "/api/paid", RequestClass::open_slow},
      {"POST", "/api/nostr/query", RequestClass::open_remote},
      {"POST", "/api/ask", RequestClass::open_remote},
      {"POST", "/api/bug-reports", RequestClass::open_remote},
      {"GET", "/api/shops", RequestClass::open_remote},
      {"GET", "/api/chain/shops", RequestClass::open_remote},
      {"POST", "/api/nostr/publish", RequestClass::own},
      {"GET", "/api/order-state", RequestClass::open},
      {"GET", "/api/shop", RequestClass::open},
      {"GET", "/no-such-page", RequestClass::open},
  };
  for (const auto& row : rows)
    EXPECT_EQ(route_request_class(router.route_says(row.method, row.path)), row.admitted) << row.path;
}

}  // namespace
}  // namespace qs::shop_server
