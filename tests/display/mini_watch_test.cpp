// The mini window's watcher: the deposit tracker, the node's health as it
// moves, and whole passes against the simulated node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <functional>
#include "base/clock.h"
#include "base/json.h"
#include "commands/registry.h"
#include "companion/companion_notices.h"
#include "display/display_commands.h"
#include "display/display_mode.h"
#include "display/mini_snapshot.h"
#include "display/mini_watch.h"
#include "display/mini_window.h"
#include "home/app_mode.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/wallet_test_support.h"

namespace qs::display {
namespace {

// No shell of this program looks on its own: the tests run the passes.
class QuietWatch : public ::testing::Environment {
 public:
  // The hook is handed the function that would run a pass and drops it, so a pass happens only
  // where a test calls mini_watch_pass. Otherwise a timed pass could use up queued faults or send
  // events that the tests count.
  void SetUp() override {
    set_mini_watch_timer_for_tests([](const std::function<void()>&) {});
  }
};
// The initialiser runs before main, in time for googletest to set the environment up ahead of the
// tests. Googletest owns the object and deletes it, hence the bare new; the variable exists only
// to make the call happen.
[[maybe_unused]] ::testing::Environment* const kQuietWatch = ::testing::AddGlobalTestEnvironment(new QuietWatch);

// The key is what identifies a payment to the tracker: the same key with another count of
// confirmations is the same output moving on, not a new one.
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

// The steps share one tracker and build on each other, so they cannot be reordered or run alone:
// "a" and "b" mean what the earlier rows made of them.
TEST(DepositTracker, EachPaymentIsToldWhenSeenConfirmedOrDropped) {
  using V = std::vector<std::string>;
  // Made as a receive and then turned around. Its step expects alerts for the two outputs only, so
  // a send raises none.
  WalletTxSummary send = receive("s:0:RVN:out", 0);
  send.is_receive = false;
  struct Step {
    const char* name;
    std::vector<WalletTxSummary> entries;
    // The confirmations that make a deposit confirmed, taken as at least 1. With need 2, b arrives
    // at 3 and skips deposit_seen; with need 3, e at 2 is only seen; with need 0, c at 0 is seen
    // and d at 1 is confirmed.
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
  // The first listing only primes the tracker. After it, "old" going from 0 to 1 gives
  // deposit_confirmed, while "done", learnt at 5 confirmations, gives nothing at 6.
  DepositTracker t;
  for (const Step& s : steps) EXPECT_EQ(kinds(track_deposits(t, s.entries, s.need, 1000)), s.want) << s.name;

  WalletTxSummary asset = receive("f:0:SONG:in", 0, 3);
  asset.asset = "SONG";
  asset.is_sale = true;
  // The last argument is the time stamped on the alert, and shop follows is_sale.
  const auto told = track_deposits(t, {asset}, 1, 1234);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].asset, "SONG");
  EXPECT_EQ(told[0].amount, 3);
  EXPECT_EQ(told[0].at, 1234);
  EXPECT_TRUE(told[0].shop);

  // Only the newest 4096 keys are kept.
  std::vector<WalletTxSummary> many;
  // The keys go in oldest first. 4100 - 4096 = 4, so m0 to m3 are pushed out along with the keys
  // of the earlier steps, and m4 is the oldest one left.
  for (int i = 0; i < 4100; ++i) many.push_back(receive("m" + std::to_string(i) + ":0:RVN:in", 0));
  (void)track_deposits(t, many, 1, 1000);
  // A dropped key must leave order, entries and seen alike; a set that kept it would grow without
  // bound.
  EXPECT_EQ(t.order.size(), kTrackedKeys);
  EXPECT_EQ(t.entries.size(), kTrackedKeys);
  EXPECT_FALSE(t.seen.contains("m3:0:RVN:in"));
  EXPECT_TRUE(t.seen.contains("m4:0:RVN:in"));
}

TEST(NodeWatchMoves, StatesAndTheirAlerts) {
  struct Step {
    const char* name;
    // Two failures in a row make the node down, and a single one leaves the state standing. The
    // alert needs an earlier healthy check: the failures at 10 and 20 reach down silently, those
    // at 40 and 50 raise node_down.
    bool ok;  // a health check, else a failure
    std::uint64_t blocks, headers;
    // Times have to rise from row to row. Height 105 is first seen at 110, so 980 is 870 s and
    // still ok, while 1010 is 900 s and stalled. From 1100 to 1401 is 301 s without a check, which
    // is over 300, so the count starts again and the state returns to ok.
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
  // The first check without peers also leaves the state standing, here syncing although blocks
  // equals headers; the second one in a row disconnects. Recovery is told after down, disconnected
  // and stalled, but catching up raises no alert of its own.
  for (const Step& s : steps) {
    const auto a = s.ok ? node_checked(n, s.blocks, s.headers, s.peers, s.now) : node_failed(n, s.now);
    EXPECT_EQ(node_state_name(n.state), s.state) << s.name;
    EXPECT_EQ(a ? notice_kind_text(a->kind).get<std::string>() : "", s.alert) << s.name;
  }
  EXPECT_EQ(n.behind, 0u);
  EXPECT_FALSE(node_failed(n, 1500)) << "one failure";
  EXPECT_TRUE(node_failed(n, 1510));
  // Once the node is down its height and peer count are emptied, so old numbers cannot pass for
  // current ones.
  EXPECT_FALSE(n.blocks);
  EXPECT_FALSE(n.peers);

  Watch w;
  // More alerts than may wait are pushed in one call, to show that the queue is cut to its limit
  // rather than left to grow.
  std::vector<Alert> lots(250);
  push_alerts(w, lots);
  EXPECT_EQ(w.pending.size(), kPendingAlerts);
}

TEST(SnapshotAmounts, GroupedEightDecimals) {
  const std::pair<double, const char*> cases[] = {
      {1234.5, "1,234.5"}, {2, "2"}, {0, "0"}, {1234567.12345678, "1,234,567.12345678"}, {999.1, "999.1"}, {1000, "1,000"}};
  // Commas group only the digits before the point. Trailing zeros go, and so does the point when
  // nothing follows it: 1234.5 gives "1,234.5" and 1000 gives "1,000".
  for (const auto& [v, want] : cases) EXPECT_EQ(amount_form(v), want) << v;
}

// Whole passes through the shell's mini state against the simulated node,
// on a clock of the test's own: the notices come at most once a minute.
class MiniWatchSim : public test::SimSuite {
 protected:
  static constexpr std::int64_t kStart = 1'700'000'000;
  void SetUp() override {
    test::SimSuite::SetUp();
    set_test_clock_ms(kStart * 1000);
    // Registering the display commands here is what lets snapshot() and mini_seen reach them
    // through the shell's invoke.
    auto registry = std::make_shared<Registry>();
    display_subsystem().register_commands(*registry);
    shell_.set_command_handler(make_invoke_handler(registry));
    shell_.set_monitors_for_tests({MonitorInfo{"m", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}});
    (void)env_->result("sim_peers", "[8]");
    (void)env_->result("sim_sync", R"([{"headers":null,"stalled":false}])");
  }
  // The rescan flag, the app mode, the order listener and the clock are not part of shell_, so
  // they would carry over into the next test.
  void TearDown() override {
    set_wallet_rescan_active(false);
    (void)set_app_mode("wallet");
    assistant::set_companion_order_listener(nullptr);
    clear_test_clock();
  }
  // Moves the clock only. Whatever falls due is noticed at the next mini_watch_pass.
  void minutes(int n) { advance_test_clock_ms(std::int64_t{n} * 60'000); }
  void seconds(int n) { advance_test_clock_ms(std::int64_t{n} * 1000); }
  // Asks the mini_state command, which builds its answer from the watcher's state as it stands. It
  // runs no pass, so tests can also write to that state directly and read the result here.
  Json snapshot() {
    auto got = shell_.invoke("main", "mini_state").wait();
    EXPECT_FALSE(got.is_error()) << got.error;
    return got.value["snapshot"];
  }
  // The watcher's state is guarded by watch_mu. kinds() copies the names out, so nothing refers to
  // the queue once the lock is gone.
  std::vector<std::string> pending() {
    auto mini = shell_.state().get<Mini>();
    std::lock_guard lock(mini->watch_mu);
    return kinds(mini->watch.pending);
  }
  // The notices the mini window received, as "kind count".
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const auto& e : shell_.events(kMiniWindow))
      if (e.event == "mini-notice")
        out.push_back(e.payload["kind"].get<std::string>() + " " + std::to_string(e.payload["count"].get<int>()));
    return out;
  }
  int sent(std::string_view label, std::string_view event) {
    int n = 0;
    for (const auto& e : shell_.events(label)) n += e.event == event ? 1 : 0;
    return n;
  }
  // Call this before setup_mini_window, so that the settings are in place when the window is set
  // up. The stream is a temporary, so the file is flushed and closed when the statement ends. The
  // environment variable has to be set.
  void mini_file(const std::string& text) {
    std::ofstream(std::string(std::getenv("QUORN_DOROD_HOME")) + "/mini-window.json") << text;
  }
  HeadlessShell shell_;
};

TEST_F(MiniWatchSim, PaymentsAndTheNodeThroughPasses) {
  const std::string address = test::fresh_address(*env_);
  mini_file(R"({"mask":false,"open":true})");
  setup_mini_window(shell_);
  ASSERT_TRUE(mini_window_visible(shell_));
  // Drops the events of the set-up, so that the count of exactly one event after the first pass
  // holds.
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
  EXPECT_EQ(notices(), std::vector<std::string>{}) << "the first listing only learns";
  ASSERT_EQ(shell_.events(kMiniWindow).size(), 1u);
  EXPECT_EQ(shell_.events(kMiniWindow)[0].event, "mini-snapshot");

  // A payment at 0 confirmations: told at once, the first notice.
  (void)env_->node.receive(address, "2.5", 0);
  mini_watch_pass(shell_, 1);
  EXPECT_EQ(notices(), std::vector<std::string>{"deposit_seen 1"});
  s = snapshot();
  ASSERT_FALSE(s["recent"].empty());
  // ago depends on the clock, so it is copied from the answer itself. The comparison pins the
  // other members, their order and their form.
  EXPECT_EQ(json_write(s["recent"][0]),
            R"({"dir":"in","sale":false,"refund":false,"amount":"+2.5","unit":"RVN","conf":0,"done":false,"ago":)" +
                json_write(s["recent"][0]["ago"]) + "}");
  EXPECT_EQ(s["balance"]["has_pending"], true) << "a change reads the balance again";
  EXPECT_EQ(s["notice"]["title"], "입금 감지");
  EXPECT_EQ(s["notice"]["body"], "2.5 RVN");
  EXPECT_EQ(s["unseen"], 1);

  // Confirmed within the minute: it waits for the next notice.
  (void)env_->node.generate(1);
  // The clock has not moved since deposit_seen was told, so the new alert can only queue.
  mini_watch_pass(shell_, 2);
  EXPECT_EQ(pending(), std::vector<std::string>{"deposit_confirmed"});
  EXPECT_EQ(notices().size(), 1u);
  EXPECT_EQ(snapshot()["recent"][0]["done"], true);

  // The node stops answering: one failure is borne (and the minute passed,
  // the confirmation is told), the second is told a minute later.
  env_->node.fault("drop", "*", 0, -1);
  minutes(1);
  mini_watch_pass(shell_, 3);
  EXPECT_EQ(snapshot()["node"]["state"], "ok");
  EXPECT_EQ(notices().back(), "deposit_confirmed 1");
  mini_watch_pass(shell_, 5);
  s = snapshot();
  EXPECT_EQ(s["node"]["state"], "down");
  EXPECT_EQ(s["status"], "bad");
  // The confirmation was told in this same minute, so node_down has to wait even though the state
  // already shows it.
  EXPECT_EQ(pending(), std::vector<std::string>{"node_down"});
  env_->node.clear_faults();
  minutes(1);
  // Pass 8 is one of those that ask the node's health, so it can find the node back. The minute is
  // over too, so the waiting node_down and the fresh node_recovered go out together as one notice
  // with count 2.
  mini_watch_pass(shell_, 8);
  EXPECT_EQ(snapshot()["node"]["state"], "ok");
  // Down and back in one notice about the worse; only the first counts.
  EXPECT_EQ(notices().back(), "node_down 2");
  // Four alerts were raised by now, but node_recovered was folded into the node_down notice and
  // adds nothing.
  EXPECT_EQ(snapshot()["unseen"], 3);

  // A second payment, announced, then reversed before it was confirmed.
  const std::string second = env_->result("sim_receive", R"([{"address":")" + address + R"(","amount":"1"}])");
  minutes(1);
  mini_watch_pass(shell_, 9);
  EXPECT_EQ(notices().back(), "deposit_seen 1");
  (void)env_->result("sim_tx_set", R"([{"txid":")" + second + R"(","conflicted":true}])");
  minutes(1);
  mini_watch_pass(shell_, 10);
  EXPECT_EQ(notices().back(), "deposit_dropped 1");
  minutes(1);
  mini_watch_pass(shell_, 11);
  EXPECT_EQ(notices().back(), "deposit_dropped 1") << "a drop is told once";
  // The five are deposit_seen, deposit_confirmed, node_down, deposit_seen and deposit_dropped.
  EXPECT_EQ(notices().size(), 5u);

  // Looked at: the count goes back to 0, the last notice stays.
  ASSERT_FALSE(shell_.invoke("main", "mini_seen").wait().is_error());
  s = snapshot();
  EXPECT_EQ(s["unseen"], 0);
  EXPECT_EQ(s["notice"]["kind"], "deposit_dropped");
}

// An issue spends its parent's owner token and gives it back: the mini
// window shows the issue's own moves, never the token's send and receipt.
using MiniWatchIssue = MiniWatchSim;
TEST_F(MiniWatchIssue, AnIssuesOwnerTokenIsNoSendOrReceipt) {
  mini_file(R"({"mask":false,"open":true})");
  setup_mini_window(shell_);
  (void)env_->node.receive(test::fresh_address(*env_), "1000", 1);
  ASSERT_TRUE(env_->result("issue", R"(["DALBIT",1,"","",0,true,false,""])").is_array());
  (void)env_->node.generate(1);
  // This first pass learns the parent's issue and the funding payment, so neither is told as a new
  // deposit later.
  mini_watch_pass(shell_, 0);
  shell_.clear_events();

  ASSERT_TRUE(env_->result("issue", R"(["DALBIT#A1",1,"","",0,false,false,""])").is_array());
  minutes(1);
  mini_watch_pass(shell_, 1);
  const Json s = snapshot();
  std::vector<std::string> moves;
  for (const Json& m : s["recent"]) moves.push_back(m["dir"].get<std::string>() + " " + m["unit"].get<std::string>());
  // Newest first, the unique issue's own moves: the asset and its cost.
  ASSERT_GE(moves.size(), 2u);
  // Both moves belong to one issue, and the test does not care which of them is listed first, so
  // the two are sorted before comparing.
  std::vector<std::string> newest(moves.begin(), moves.begin() + 2);
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(newest, (std::vector<std::string>{"in DALBIT#A1", "out RVN"})) << ::testing::PrintToString(moves);
  EXPECT_EQ(std::count(moves.begin(), moves.end(), "out DALBIT!"), 0) << ::testing::PrintToString(moves);
  // A count of 1 is the point: the owner token coming back would otherwise be a second deposit.
  EXPECT_EQ(notices(), std::vector<std::string>{"deposit_seen 1"});
  EXPECT_EQ(s["notice"]["body"], "1 DALBIT#A1");
}

// The balance answers are counted in whole satoshi, then written grouped.
TEST_F(MiniWatchSim, BalanceReadInWholeSatoshi) {
  mini_file(R"({"mask":false})");
  setup_mini_window(shell_);
  struct Case {
    const char* confirmed;
    const char* unconfirmed;
    // Amounts are rounded to the satoshi, so 0.000000005, half of one, becomes 0.00000001. A
    // number over the cap and a quoted "2" both count as 0, and known stays true since the node
    // did answer.
    const char* balance;  // the snapshot's balance as written
  } cases[] = {
      {"0.29999999", "0", R"({"known":true,"confirmed":"0.29999999","pending":"0","has_pending":false})"},
      {"21000000000", "0.00000001",
       R"({"known":true,"confirmed":"21,000,000,000","pending":"0.00000001","has_pending":true})"},
      {"0.000000005", "1234.5", R"({"known":true,"confirmed":"0.00000001","pending":"1,234.5","has_pending":true})"},
      {"21000000001", R"("2")", R"({"known":true,"confirmed":"0","pending":"0","has_pending":false})"},
  };
  for (const Case& c : cases) {
    env_->node.fault("result", "getbalance", 0, 1, std::string(R"("result":)") + c.confirmed);
    env_->node.fault("result", "getunconfirmedbalance", 0, 1, std::string(R"("result":)") + c.unconfirmed);
    mini_watch_pass(shell_, 0);
    EXPECT_EQ(json_write(snapshot()["balance"]), c.balance) << c.confirmed;
  }
  env_->node.clear_faults();
}

// Today's takings of a shop: RVN receives of the day, summed in satoshi.
TEST_F(MiniWatchSim, TodaysTakingsSumWholeSatoshi) {
  mini_file(R"({"mask":false})");
  setup_mini_window(shell_);
  ASSERT_TRUE(set_app_mode("shop").ok());
  auto entry = [](std::string key, double amount, std::int64_t conf, bool sale) {
    WalletTxSummary e = receive(std::move(key), conf, amount);
    e.time = kStart;
    e.is_sale = sale;
    return e;
  };
  // Sales are a and b: 0.1 + 0.2 = 0.3 exactly, with b at 0 confirmations as the one pending. The
  // deposits' sum is c and d, 12345678.12345678 + 0.00000001. The asset is the third deposit but
  // adds no RVN, and the dropped and the day-old entries count nowhere.
  std::vector<WalletTxSummary> entries = {
      entry("a", 0.1, 1, true),         entry("b", 0.2, 0, true),       entry("c", 12345678.12345678, 3, false),
      entry("d", 0.00000001, 1, false), entry("dropped", 5, -1, false), entry("asset", 7, 1, false),
      entry("yesterday", 9, 1, true)};
  // The indexes 5 and 6 point at "asset" and "yesterday" above, so inserting an entry before them
  // means changing these too.
  entries[5].asset = "QUORN/SONG/A";
  entries[6].time = kStart - 86400;
  {
    auto mini = shell_.state().get<Mini>();
    // The block ends the lock before snapshot() asks for the same state.
    std::lock_guard lock(mini->watch_mu);
    for (const WalletTxSummary& e : entries) mini->watch.deposits.entries[e.key] = e;
  }
  EXPECT_EQ(json_write(snapshot()["seller"]),
            R"({"sales":2,"sales_rvn":"0.3","deposits":3,"deposits_rvn":"12,345,678.12345679","pending":1})");
}

// A send that paid a refund, the owner's or the staff's (the payout
// journal's done record holds its txid), reads as a refund; any other send
// as sent.
TEST_F(MiniWatchSim, ARefundsSendReadsAsARefund) {
  mini_file(R"({"mask":false})");
  setup_mini_window(shell_);
  auto send = [](std::string txid, double amount) {
    WalletTxSummary e;
    e.key = txid + ":0:RVN:out";
    e.txid = std::move(txid);
    e.amount = amount;
    e.confirmations = 1;
    e.time = kStart;
    return e;
  };
  const std::string owners(64, 'a'), staffs(64, 'b'), plain(64, 'c');
  {
    auto mini = shell_.state().get<Mini>();
    std::lock_guard lock(mini->watch_mu);
    // The tracker keeps the records in entries and their sequence in order. Both are filled here,
    // as its own run would leave them.
    for (const WalletTxSummary& e : {send(owners, 1), send(staffs, 2), send(plain, 0.5)}) {
      mini->watch.deposits.entries[e.key] = e;
      mini->watch.deposits.order.push_back(e.key);
    }
  }
  // Runs a payout through the journal: begin hands out a fresh record only for an id not paid
  // before, and finish takes that record over and stores the txid. The snapshot finds refunds by
  // this txid, so it must equal the one of the send.
  const auto paid = [](std::string_view kind, std::string_view id, std::string_view scope, const std::string& txid) {
    auto begun =
        payout::payout_journal_begin(payout::payout_folder(), kind, id, R"(["rvn","Rpayer",1,"환불: r"])", scope);
    ASSERT_TRUE(begun.ok() && begun->fresh) << (begun.ok() ? "paid already" : begun.message());
    ASSERT_TRUE(payout::payout_journal_finish(std::move(*begun->fresh), txid).ok());
  };
  paid(payout::kRefundKind, "Rorder-100000000", "", owners);
  paid(payout::kStaffRefundKind, "0123456789abcdef0123456789abcdef", std::string(64, 'd'), staffs);
  // Keyed by the written amount, so the three sends need different amounts. The sign is U+2212,
  // not a hyphen; a wrong key would yield a null, which equals neither true nor false and fails
  // the check.
  std::map<std::string, Json> shown;
  const Json recent = snapshot()["recent"];
  for (const Json& m : recent) shown[m["amount"].get<std::string>()] = m["refund"];
  EXPECT_EQ(shown["\u22121"], true);
  EXPECT_EQ(shown["\u22122"], true);
  EXPECT_EQ(shown["\u22120.5"], false);
}

TEST_F(MiniWatchSim, NodeStatesKeepAwakeOrdersAndTheDesktopNotification) {
  // Shown nowhere but in the standby screen and as desktop notifications.
  mini_file(R"({"sound":true,"locale":"en"})");
  setup_mini_window(shell_);
  setup_display_mode(shell_);
  display_subsystem().install();
  // With the mini window left closed, this visible standby window is what gives the watcher
  // someone to look for.
  ASSERT_TRUE(shell_.create_window(WindowSpec{.label = "standby", .url = "standby.html", .visible = true}).ok());
  ASSERT_TRUE(watch_wanted(shell_));
  // Counts on through the whole test, so any four passes in a row hold exactly one that asks the
  // node's health.
  std::uint64_t pass = 0;
  auto state = [&] { return snapshot()["node"]["state"].get<std::string>(); };
  mini_watch_pass(shell_, pass++);
  EXPECT_EQ(state(), "ok");

  struct Step {
    const char* name;
    std::function<void()> before;
    const char* state;
  } steps[] = {
      {"catching up", [&] { (void)env_->result("sim_sync", R"([{"headers":)" + std::to_string(env_->result("getblockcount").get<int>() + 10) +
                                                               R"(,"stalled":true}])"); },
       "syncing"},
      {"in step again", [&] { (void)env_->result("sim_sync", R"([{"headers":null}])"); }, "ok"},
      {"no peers once", [&] { (void)env_->result("sim_peers", "[0]"); }, "ok"},
      {"no peers twice", [] {}, "disconnected"},
      {"peers back", [&] { (void)env_->result("sim_peers", "[8]"); }, "ok"},
      {"a wallet rescan refuses the listing", [] { set_wallet_rescan_active(true); }, "rescanning"},
      {"rescan over", [] { set_wallet_rescan_active(false); }, "ok"},
  };
  // Each row therefore stands for one health check. That is why "no peers once" still reads ok and
  // the next row, which changes nothing, disconnects.
  for (const Step& st : steps) {
    st.before();
    // Every fourth pass asks the node's health.
    for (int i = 0; i < 4; ++i, ++pass) mini_watch_pass(shell_, pass);
    EXPECT_EQ(state(), st.state) << st.name;
  }

  // The same height for 900 s, checked no more than 300 s apart.
  for (int i = 0; i < 4; ++i) {
    // Exactly 300 s is not over the limit, so the count of the unchanged height goes on. Four
    // rounds make 1200 s, past the 900 s needed.
    seconds(300);
    for (int j = 0; j < 4; ++j, ++pass) mini_watch_pass(shell_, pass);
  }
  EXPECT_EQ(state(), "stalled");
  (void)env_->node.generate(1);
  for (int j = 0; j < 4; ++j, ++pass) mini_watch_pass(shell_, pass);
  EXPECT_EQ(state(), "ok");

  // A shop that cannot be kept awake, and its orders.
  ASSERT_TRUE(set_app_mode("shop").ok());
  // Both orders are queued before the pass that finds the shop cannot be kept awake, yet the sleep
  // warning becomes the title and the orders shrink to "(+2 other)".
  assistant::companion_notify("order");
  assistant::companion_notify("order");
  minutes(1);
  mini_watch_pass(shell_, pass++);
  const auto calls = shell_.calls();
  std::vector<Json> notified;
  for (const ShellCall& c : calls)
    if (c.op == "notify") notified.push_back(c.args);
  ASSERT_FALSE(notified.empty());
  // The pass's own alert stands behind the orders pushed before it.
  EXPECT_EQ(notified.back()["title"], "This computer may sleep");
  EXPECT_EQ(notified.back()["body"], "If it sleeps, overnight payments won't be checked. (+2 other)");
  EXPECT_EQ(notified.back()["sound"], true);
  EXPECT_EQ(snapshot()["seller"].is_object(), true);
  // Told once while the condition lasts.
  minutes(1);
  mini_watch_pass(shell_, pass++);
  EXPECT_EQ(pending(), std::vector<std::string>{});

  // Every pass refreshed the standby screen; the mini window never showed.
  EXPECT_GT(sent(kStandbyWindow, "standby-snapshot"), 30);
  EXPECT_EQ(sent(kMiniWindow, "mini-snapshot"), 0);
  EXPECT_EQ(notices(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qs::display
