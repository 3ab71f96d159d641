#include "wallet/wallet_session.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace qs::wallet {
namespace {

// A second flow waits until the first has ended its session.
TEST(WalletSession, FlowsDoNotOverlap) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> flows;
  for (int i = 0; i < 4; ++i) {
    flows.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        WalletSession session;
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (auto& f : flows) f.join();
  EXPECT_EQ(most.load(), 1);
}

// A flow that finds the session taken is queued and the call returns at
// once; no thread waits for it. Queued flows run on runtime workers, one
// after another, in the order they asked.
TEST(WalletSession, QueuedFlowsTakeNoThreadAndKeepTheirTurn) {
  std::mutex mu;
  std::vector<int> order;
  std::vector<bool> on_worker;
  std::promise<void> all_done;
  auto holder = std::make_unique<WalletSession>();
  for (int i = 1; i <= 3; ++i) {
    with_wallet_session([&, i](WalletSession) {
      std::lock_guard lock(mu);
      order.push_back(i);
      on_worker.push_back(rt_in_runtime());
      if (i == 3) all_done.set_value();
    });
  }
  {
    std::lock_guard lock(mu);
    EXPECT_TRUE(order.empty()) << "a flow ran while the session was held";
  }
  holder.reset();
  all_done.get_future().wait();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(on_worker, (std::vector<bool>{true, true, true}));

  // Free again once the last flow's session has ended (it signalled from
  // inside): the next flow runs at once, on the calling thread.
  { WalletSession wait_until_free; }
  bool ran_here = false;
  with_wallet_session([&](WalletSession) { ran_here = !rt_in_runtime(); });
  EXPECT_TRUE(ran_here);
}

// A thread that waits for the session gets it when a queued flow's session
// ends, released early or not.
TEST(WalletSession, AWaitingThreadGetsItFromAQueuedFlow) {
  auto holder = std::make_unique<WalletSession>();
  std::promise<void> flow_released;
  with_wallet_session([&](WalletSession session) {
    session.release();
    flow_released.set_value();
  });
  std::atomic<bool> inside{false};
  std::thread waiter([&] {
    WalletSession mine;
    inside = true;
  });
  EXPECT_FALSE(inside.load());
  holder.reset();
  flow_released.get_future().wait();
  waiter.join();
  EXPECT_TRUE(inside.load());
}

// A flow run at once that throws still ends its session.
TEST(WalletSession, AThrowingFlowEndsItsSession) {
  EXPECT_THROW(with_wallet_session([](WalletSession) { throw std::runtime_error("stop"); }), std::runtime_error);
  std::promise<void> ran;
  with_wallet_session([&](WalletSession) { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
}  // namespace qs::wallet
