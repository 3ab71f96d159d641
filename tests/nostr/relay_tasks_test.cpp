/*
 * Checks per_relay_tasks by handing it a list of relay addresses, a text and a shared context,
 * then collecting each result through get(). The lambdas stand in for relay work, so no network is
 * touched. What the tasks share goes through the context, which needs its own locking or atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "nostr/relay_tasks.h"

namespace qs::nostr {
namespace {

struct Shared {
  std::mutex lock;
  std::set<std::string> reached;
};

TEST(PerRelayTasks, EachRelayGetsItsAddressTextAndTheSharedContext) {
  auto shared = std::make_shared<Shared>();
  std::string text = "wrapped message";
  auto tasks = per_relay_tasks({"wss://a.io/relay", "wss://b.io/relay", "wss://a.io/relay"}, text, shared,
                               [](std::string relay, std::string body, std::shared_ptr<Shared> ctx) {
                                 body += "!";  // its own copy
                                 std::lock_guard<std::mutex> hold(ctx->lock);
                                 ctx->reached.insert(relay);
                                 return relay + " " + body;
                               });
  ASSERT_EQ(tasks.size(), 3u);
  // A multiset, since the repeated a.io address gives two equal answers that a set would merge
  // into one.
  std::multiset<std::string> answers;
  for (auto& t : tasks) answers.insert(t.get());
  EXPECT_EQ(answers, (std::multiset<std::string>{"wss://a.io/relay wrapped message!", "wss://a.io/relay wrapped message!",
                                                 "wss://b.io/relay wrapped message!"}));
  EXPECT_EQ(text, "wrapped message");
  // Read without the lock: every get() has returned, so no task still inserts. Three tasks leave
  // two entries because a.io went in twice.
  EXPECT_EQ(shared->reached, (std::set<std::string>{"wss://a.io/relay", "wss://b.io/relay"}));
}

TEST(PerRelayTasks, TasksRunTogether) {
  // Each task waits until all have started: this finishes only when they
  // run side by side.
  struct Gate {
    std::atomic<int> started{0};
    std::promise<void> all;
    std::shared_future<void> open{all.get_future().share()};
  };
  auto gate = std::make_shared<Gate>();
  auto tasks = per_relay_tasks({"wss://a.io/relay", "wss://b.io/relay", "wss://c.io/relay"}, "x", gate,
                               [](std::string, std::string, std::shared_ptr<Gate> g) {
                                 // The increment yields a different value to each task, so just
                                 // one sees 3; a second set_value would throw.
                                 if (++g->started == 3) g->all.set_value();
                                 g->open.wait();
                               });
  for (auto& t : tasks) t.get();
  EXPECT_EQ(gate->started.load(), 3);
}

TEST(PerRelayTasks, FailureStaysWithItsTaskAndNoRelaysGiveNoTasks) {
  auto ctx = std::make_shared<int>(0);
  auto tasks = per_relay_tasks({"bad", "good"}, "x", ctx, [](std::string relay, std::string, std::shared_ptr<int>) {
    if (relay == "bad") throw std::runtime_error("relay refused");
    return 1;
  });
  // The throw inside the task surfaces here at get(), and tasks[0] belongs to "bad", the first
  // address listed.
  EXPECT_THROW(tasks[0].get(), std::runtime_error);
  EXPECT_EQ(tasks[1].get(), 1);
  EXPECT_TRUE(per_relay_tasks({}, "x", ctx, [](std::string, std::string, std::shared_ptr<int>) { return 0; }).empty());
}

}  // namespace
}  // namespace qs::nostr
