#include "wallet/wallet_session.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qs::wallet
