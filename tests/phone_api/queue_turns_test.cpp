// The phone wallet's queue through the shop server, against a node that
// takes its time: clients asking again the moment they are answered keep
// every slot and place taken, and a newcomer is still answered in its turn.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "companion_fixtures.h"

#include "phone_api/gate.h"
#include "phone_api/phone_api_commands.h"
#include "support/node_sim_env.h"
#include "support/raw_http_client.h"
#include "support/shop_server_loopback.h"
#include "support/waiting.h"

namespace qs::phone_api {
namespace {

class CompanionQueueTurns : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    env_ = new test::SimEnv(test::main_chain({"-txindex=1", "-addressindex=1", "-simpeers=8"}));
    // A node past its first download: a block of its own.
    env_->node.generate(1);
    static std::once_flag routes_added;
    std::call_once(routes_added, [] { phone_api_subsystem().add_routes(); });
  }
  void SetUp() override {
    test::SimSuite::SetUp();
    server_.start(companion_server_state());
    host_ = "127.0.0.1:" + std::to_string(server_.port());
    address_ = env_->result("getnewaddress").get<std::string>();
  }
  void TearDown() override { server_.stop(); }

  // One look at an address's history from `source`, its status (0: none).
  int ask(const std::string& source) {
    test::RawHttpClient c(server_.port(), source);
    if (!c.send(test::raw_request("GET", "/api/chain/history?address=" + address_, host_))) return 0;
    auto a = c.read_answer(false, std::chrono::seconds(30));
    if (a && a->status != 200 && a->status != 429) ADD_FAILURE() << a->status << " " << a->body;
    return a ? a->status : 0;
  }

  test::LoopbackShopServer server_;
  std::string host_;
  std::string address_;
};

TEST_F(CompanionQueueTurns, ANewcomerAmongTwentyFourClientsAskingAgainIsAnswered) {
  // An address with a long history: the node takes its time over each look.
  env_->node.fault("delay", "getaddresstxids", 0.2, 1'000'000);
  constexpr int kAskers = 24;
  std::atomic<bool> stop{false};
  std::array<std::atomic<int>, kAskers> answered{};
  std::vector<std::thread> askers;
  for (int i = 0; i < kAskers; ++i)
    askers.emplace_back([&, i] {
      const std::string source = "127.0.5." + std::to_string(1 + i);
      while (!stop.load())
        if (ask(source) == 200) ++answered[static_cast<size_t>(i)];
    });
  // Every asker has had its turn: each slot and place is now taken by a
  // client asking again.
  EXPECT_TRUE(test::eventually([&] {
    for (const auto& a : answered)
      if (a.load() == 0) return false;
    return true;
  }));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ask("127.0.6." + std::to_string(1 + k)), 200) << "newcomer " << k;
  stop = true;
  for (auto& t : askers) t.join();
  env_->node.clear_faults();
  EXPECT_TRUE(test::eventually([] { return companion_slots_free_for_tests() == kCompanionSlots; }));
}

}  // namespace
}  // namespace qs::phone_api
