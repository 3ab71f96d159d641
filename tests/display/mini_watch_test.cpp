// The mini window's watcher: the deposit tracker, the node's health as it
// moves, and whole passes against the simulated node.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "commands/registry.h"
#include "display/display_commands.h"
#include "display/mini_snapshot.h"
#include "display/mini_watch.h"
#include "display/mini_window.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/wallet_test_support.h"

namespace qs::display {
namespace {

// No shell of this program looks on its own: the tests run the passes.
class QuietWatch : public ::testing::Environment {
 public:
  void SetUp() override {
    set_mini_watch_timer_for_tests([](const std::function<void()>&) {});
  }
};
[[maybe_unused]] ::testing::Environment* const kQuietWatch = ::testing::AddGlobalTestEnvironment(new QuietWatch);

WalletTxSummary receive(std::string key, std::int64_t conf, double amount = 1.5) {
  WalletTxSummary e;
  e.key = std::move(key);
  e.amount = amount;
  e.confirmations = conf;
  e.is_receive = true;
  return e;
}

std::vector<std::string> kinds(const std::vector<Alert>& alerts) {
  std::vector<std::string> out;
  for (const Alert& a : alerts) out.push_back(notice_kind_text(a.kind).get<std::string>());
  return out;
}

TEST(DepositTracker, EachPaymentIsToldWhenSeenConfirmedOrDropped) {
  using V = std::vector<std::string>;
  WalletTxSummary send = receive("s:0:RVN:out", 0);
  send.is_receive = false;
  struct Step {
    const char* name;
    std::vector<WalletTxSummary> entries;
    int need;
    V want;
  } steps[] = {
      {"before priming: learnt, not told", {receive("old:0:RVN:in", 0), receive("done:0:RVN:in", 5)}, 1, {}},
      {"the old one reaches its confirmation", {receive("old:0:RVN:in", 1), receive("done:0:RVN:in", 6)}, 1,
       {"deposit_confirmed"}},
      {"two outputs of one payment, and a send",
       {receive("a:0:RVN:in", 0), receive("a:1:RVN:in", 0), send},
       1,
       {"deposit_seen", "deposit_seen"}},
      {"seen again: nothing", {receive("a:0:RVN:in", 0)}, 1, {}},
      {"confirmed, then listed again", {receive("a:0:RVN:in", 1), receive("a:0:RVN:in", 2)}, 1, {"deposit_confirmed"}},
      {"unconfirmed turns negative", {receive("a:1:RVN:in", -1)}, 1, {"deposit_dropped"}},
      {"stays negative", {receive("a:1:RVN:in", -1)}, 1, {}},
      {"a confirmed one turns negative", {receive("a:0:RVN:in", -1)}, 1, {}},
      {"first seen already confirmed", {receive("b:0:RVN:in", 3)}, 2, {"deposit_confirmed"}},
      {"need 0 still needs one", {receive("c:0:RVN:in", 0), receive("d:0:RVN:in", 1)}, 0,
       {"deposit_seen", "deposit_confirmed"}},
      {"below need 3", {receive("e:0:RVN:in", 2)}, 3, {"deposit_seen"}},
  };
  DepositTracker t;
  for (const Step& s : steps) EXPECT_EQ(kinds(track_deposits(t, s.entries, s.need, 1000)), s.want) << s.name;

  WalletTxSummary asset = receive("f:0:SONG:in", 0, 3);
  asset.asset = "SONG";
  asset.is_sale = true;
  const auto told = track_deposits(t, {asset}, 1, 1234);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].asset, "SONG");
  EXPECT_EQ(told[0].amount, 3);
  EXPECT_EQ(told[0].at, 1234);
  EXPECT_TRUE(told[0].shop);

  // Only the newest 4096 keys are kept.
  std::vector<WalletTxSummary> many;
  for (int i = 0; i < 4100; ++i) many.push_back(receive("m" + std::to_string(i) + ":0:RVN:in", 0));
  (void)track_deposits(t, many, 1, 1000);
  EXPECT_EQ(t.order.size(), kTrackedKeys);
  EXPECT_EQ(t.entries.size(), kTrackedKeys);
  EXPECT_FALSE(t.seen.contains("m3:0:RVN:in"));
  EXPECT_TRUE(t.seen.contains("m4:0:RVN:in"));
}

TEST(NodeWatchMoves, StatesAndTheirAlerts) {
  struct Step {
    const char* name;
    bool ok;  // a health check, else a failure
    std::uint64_t blocks, headers;
    std::int64_t peers, now;
    const char* state;
    const char* alert;  // "" for none
  } steps[] = {
      {"one failure before any check", false, 0, 0, 0, 10, "unknown", ""},
      {"a second: down, but never healthy yet", false, 0, 0, 0, 20, "down", ""},
      {"first healthy check", true, 100, 100, 8, 30, "ok", ""},
      {"one failure", false, 0, 0, 0, 40, "ok", ""},
      {"a second failure", false, 0, 0, 0, 50, "down", "node_down"},
      {"a third", false, 0, 0, 0, 60, "down", ""},
      {"back", true, 101, 101, 8, 70, "ok", "node_recovered"},
      {"catching up", true, 102, 110, 8, 80, "syncing", ""},
      {"no peers once", true, 103, 103, 0, 90, "syncing", ""},
      {"no peers twice", true, 104, 104, 0, 100, "disconnected", "node_disconnected"},
      {"peers again", true, 105, 105, 3, 110, "ok", "node_recovered"},
      {"same tip", true, 105, 105, 3, 400, "ok", ""},
      {"same tip, checks 290 s apart", true, 105, 105, 3, 690, "ok", ""},
      {"same tip 870 s", true, 105, 105, 3, 980, "ok", ""},
      {"same tip 900 s", true, 105, 105, 3, 1010, "stalled", "node_stalled"},
      {"still", true, 105, 105, 3, 1100, "stalled", ""},
      {"a gap over 300 s restarts the clock", true, 105, 105, 3, 1401, "ok", "node_recovered"},
  };
  NodeWatch n;
  for (const Step& s : steps) {
    const auto a = s.ok ? node_checked(n, s.blocks, s.headers, s.peers, s.now) : node_failed(n, s.now);
    EXPECT_EQ(node_state_name(n.state), s.state) << s.name;
    EXPECT_EQ(a ? notice_kind_text(a->kind).get<std::string>() : "", s.alert) << s.name;
  }
  EXPECT_EQ(n.behind, 0u);
  EXPECT_FALSE(node_failed(n, 1500)) << "one failure";
  EXPECT_TRUE(node_failed(n, 1510));
  EXPECT_FALSE(n.blocks);
  EXPECT_FALSE(n.peers);

  Watch w;
  std::vector<Alert> lots(250);
  push_alerts(w, lots);
  EXPECT_EQ(w.pending.size(), kPendingAlerts);
}

TEST(SnapshotAmounts, GroupedEightDecimals) {
  const std::pair<double, const char*> cases[] = {
      {1234.5, "1,234.5"}, {2, "2"}, {0, "0"}, {1234567.12345678, "1,234,567.12345678"}, {999.1, "999.1"}, {1000, "1,000"}};
  for (const auto& [v, want] : cases) EXPECT_EQ(amount_form(v), want) << v;
}

// Whole passes through the shell's mini state against the simulated node.
class MiniWatchSim : public test::SimSuite {
 protected:
  void SetUp() override {
    test::SimSuite::SetUp();
    clear_test_clock();
    auto registry = std::make_shared<Registry>();
    display_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
    shell_.set_monitors_for_tests({MonitorInfo{"m", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}});
  }
  void TearDown() override { clear_test_clock(); }
  Json snapshot() {
    auto got = shell_.invoke("main", "mini_state").wait();
    EXPECT_FALSE(got.is_error()) << got.error;
    return got.value["snapshot"];
  }
  std::vector<std::string> pending() {
    auto mini = shell_.state().get<Mini>();
    std::lock_guard lock(mini->watch_mu);
    return kinds(mini->watch.pending);
  }
  HeadlessShell shell_;
};

TEST_F(MiniWatchSim, PaymentsAndTheNodeThroughPasses) {
  const std::string address = test::fresh_address(*env_);
  (void)env_->result("sim_peers", "[8]");
  std::ofstream(std::string(std::getenv("QUORN_DOROD_HOME")) + "/mini-window.json") << R"({"mask":false,"open":true})";
  setup_mini_window(shell_);
  ASSERT_TRUE(mini_window_visible(shell_));
  shell_.clear_events();

  EXPECT_EQ(snapshot()["watching"], false);
  mini_watch_pass(shell_, 0);
  Json s = snapshot();
  EXPECT_EQ(s["watching"], true);
  EXPECT_EQ(s["node"]["state"], "ok");
  EXPECT_EQ(s["status"], "ok");
  EXPECT_TRUE(s["node"]["blocks"].is_number());
  EXPECT_EQ(s["balance"]["known"], true);
  EXPECT_NE(s["lock"], "unknown");
  EXPECT_EQ(pending(), std::vector<std::string>{}) << "the first listing only learns";
  ASSERT_EQ(shell_.events(kMiniWindow).size(), 1u);
  EXPECT_EQ(shell_.events(kMiniWindow)[0].event, "mini-snapshot");

  env_->node.receive(address, "2.5", 0);
  mini_watch_pass(shell_, 1);
  EXPECT_EQ(pending(), std::vector<std::string>{"deposit_seen"});
  s = snapshot();
  ASSERT_FALSE(s["recent"].empty());
  EXPECT_EQ(json_write(s["recent"][0]), R"({"dir":"in","sale":false,"amount":"+2.5","unit":"RVN","conf":0,"done":false,"ago":)" +
                                            json_write(s["recent"][0]["ago"]) + "}");
  EXPECT_EQ(s["balance"]["has_pending"], true) << "a change reads the balance again";

  (void)env_->node.generate(1);
  mini_watch_pass(shell_, 2);
  EXPECT_EQ(pending(), (std::vector<std::string>{"deposit_seen", "deposit_confirmed"}));
  EXPECT_EQ(snapshot()["recent"][0]["done"], true);

  // The node stops answering: one failure is borne, the second is told.
  env_->node.fault("drop", "*", 0, -1);
  mini_watch_pass(shell_, 3);
  EXPECT_EQ(snapshot()["node"]["state"], "ok");
  mini_watch_pass(shell_, 5);
  s = snapshot();
  EXPECT_EQ(s["node"]["state"], "down");
  EXPECT_EQ(s["status"], "bad");
  EXPECT_EQ(pending().back(), "node_down");
  env_->node.clear_faults();
  mini_watch_pass(shell_, 8);
  EXPECT_EQ(snapshot()["node"]["state"], "ok");
  EXPECT_EQ(pending().back(), "node_recovered");
}

}  // namespace
}  // namespace qs::display
