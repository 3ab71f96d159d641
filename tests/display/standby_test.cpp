// The standby screen: its way in under the application lock, its way out,
// its answer, and the tray's title and summary lines it keeps.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "display/display_mode.h"
#include "display/mini_window.h"
#include "display/standby.h"
#include "display_shell.h"
#include "keystore/app_lock.h"
#include "keystore/app_unlock.h"
#include "platform/headless_shell.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::display {
namespace {

// Builds snapshots by hand and checks the pure formatting, with no shell or tray involved.
TEST(StandbyTray, LinesAndTitleFollowTheSnapshot) {
  // An unread balance and a hidden one differ: known false reads as still checking, and known true
  // without an amount shows dots. Under "balance", the title falls back to the unseen count, 150
  // shown as 99, just when the balance is not known. A state word outside the known set reads like
  // "unknown".
  struct Case {
    const char* name;
    std::string state;
    std::optional<std::int64_t> peers;
    bool known;
    std::optional<std::string> confirmed;
    std::uint64_t unseen;
    const char* tray_text;
    bool en;
    TraySummary want;
  } cases[] = {
      {"nothing known", "unknown", {}, false, {}, 0, "alerts", false,
       {"○ 노드 확인 중", "잔액 확인 중", "새 소식 없음", {}}},
      {"balance title", "ok", 8, true, "1,234.5678", 150, "balance", true,
       {"● Node OK · 8 peers", "Balance 1,234.56 RVN", "150 new", "1,234.56 RVN"}},
      {"masked, node down", "down", 0, true, {}, 3, "balance", false,
       {"▲ 노드 응답 없음", "잔액 ••••", "새 소식 3", "••••"}},
      {"balance not read: the count", "stalled", 2, false, {}, 150, "balance", true,
       {"▲ Sync stalled · 2 peers", "Checking balance", "150 new", "99"}},
      {"no title", "syncing", 2, true, "12", 5, "none", false,
       {"○ 따라잡는 중 · 연결 2곳", "잔액 12 RVN", "새 소식 5", {}}},
      {"odd state word", "sleepy", {}, true, "0.004", 1, "alerts", true,
       {"○ Checking node", "Balance 0 RVN", "1 new", "1"}},
  };
  for (const Case& c : cases) {
    MiniSnapshot s;
    s.node.state = c.state;
    // The status is derived from the same state word, as the two fields are separate and a
    // mismatch would test a snapshot that makes no sense.
    s.status = snapshot_status(c.state);
    s.node.peers = c.peers;
    s.balance.known = c.known;
    s.balance.confirmed = c.confirmed;
    s.unseen = c.unseen;
    const TraySummary got = tray_summary(s, c.tray_text, c.en);
    EXPECT_EQ(got.status, c.want.status) << c.name;
    EXPECT_EQ(got.balance, c.want.balance) << c.name;
    EXPECT_EQ(got.alerts, c.want.alerts) << c.name;
    EXPECT_EQ(got.title, c.want.title) << c.name;
  }
  // Amounts are cut to two decimals, not rounded, then trailing zeros and a bare point go:
  // 1,234.5678 gives 1,234.56, and 0.004 becomes 0.00 and then 0.
  const std::pair<const char*, const char*> amounts[] = {
      {"1,234.5678", "1,234.56"}, {"12.5", "12.5"}, {"12", "12"}, {"0.004", "0"}, {"3.10", "3.1"}, {"7.", "7"}};
  for (const auto& [in, out] : amounts) EXPECT_EQ(short_amount(in), out) << in;
}

// The display subsystem and the companion's tray behind a headless shell,
// over a data home whose node folder holds no running node.
class Standby : public test::DisplayShellTest {
 protected:
  void SetUp() override {
    // Points the node lookup at an empty folder, so that no node can answer and the lock's node
    // check fails in a known way.
    put("dorod-datadir.txt", node_dir_.path().string() + "\n");
    keystore::reset_app_lock_for_tests();
    // The right monitor starts at x 1920 and is not the primary one, so a window placed there can
    // tell the main window's monitor from the default.
    start_display({MonitorInfo{"left", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true},
                   MonitorInfo{"right", {1920, 0, 2560, 1440}, {1920, 0, 2560, 1400}, 1.0, false}});
    (void)keystore::app_lock_setup(shell_);
  }
  // The lock and its listener are reached through free functions and not through the fixture, so
  // they would carry over into the next test unless cleared here.
  void TearDown() override {
    keystore::reset_app_lock_for_tests();
    keystore::set_app_lock_listener(nullptr);
    DisplayShellTest::TearDown();
  }
  // Not part of SetUp, so that a test can write display-mode.json first, or leave the display
  // state out altogether.
  void start() {
    ASSERT_TRUE(assistant::companion_setup(shell_).ok());
    setup_mini_window(shell_);
    setup_display_mode(shell_);
  }
  InvokeAnswer run(std::string_view command, Json payload = Json::object()) {
    return shell_.invoke("main", command, std::move(payload)).wait();
  }
  // A missing window and a hidden one both count as not visible; check shell_.window where the
  // difference matters.
  bool visible(std::string_view label) {
    auto w = shell_.window(label);
    return w && w->visible;
  }
  // Counts from the last clear_events, so clear first when just the next step's events matter.
  int sent(std::string_view label, std::string_view event) {
    int n = 0;
    for (const auto& e : shell_.events(label)) n += e.event == event ? 1 : 0;
    return n;
  }
  // The first four entries as "id:text", which is exactly the room the summary takes: status,
  // balance, alerts and separator. A shorter menu gives fewer entries.
  std::vector<std::string> top_of_menu() {
    std::vector<std::string> out;
    const auto tray = shell_.tray(assistant::kCompanionTray);
    for (std::size_t i = 0; i < 4 && i < tray->menu.size(); ++i)
      out.push_back(tray->menu[i].id + ":" + tray->menu[i].text);
    return out;
  }
  // Held as a member so the folder lasts as long as the test that names it in dorod-datadir.txt.
  test::TempDir node_dir_{"qs-no-node"};
};

// One long path: a refused opening, opening under an existing lock, opening twice, then both ways
// out. The main window is first moved to x 2100, which puts it on the right monitor.
TEST_F(Standby, OpensUnderTheLockOnTheMainWindowsMonitorAndLeaves) {
  start();
  ASSERT_TRUE(visible(kMainWindow));
  (void)shell_.set_position(kMainWindow, WindowPosition{2100, 100, false});

  // Unlocked with the node silent and no backup password: refused, nothing opened.
  auto refused = run("standby_open");
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error, keystore::kLockNodeSilentText);
  EXPECT_FALSE(shell_.window(kStandbyWindow));
  EXPECT_FALSE(keystore::app_lock_is_locked());

  // Already locked: no node asked, the lock's reason becomes standby.
  ASSERT_TRUE(keystore::app_lock_engage("manual"));
  shell_.clear_events();
  auto opened = run("standby_open");
  ASSERT_FALSE(opened.is_error()) << opened.error;
  auto st = shell_.window_state(kStandbyWindow);
  ASSERT_TRUE(st.ok());
  EXPECT_TRUE(st->visible);
  EXPECT_TRUE(st->fullscreen);
  EXPECT_FALSE(st->resizable);
  EXPECT_TRUE(st->skip_taskbar);
  EXPECT_EQ(st->title, "퀼스톤 대기화면");
  EXPECT_EQ(st->outer_position, (PhysicalPoint{1920, 0})) << "the main window's monitor";
  EXPECT_EQ(shell_.window(kStandbyWindow)->url, "standby.html");
  EXPECT_EQ(keystore::app_lock_snapshot().reason, "standby");
  EXPECT_GE(sent(kStandbyWindow, "standby-snapshot"), 1);
  EXPECT_GE(sent(kMainWindow, "app-lock-snapshot"), 1);

  // Again: the one window, focused, the lock engaged again.
  ASSERT_TRUE(keystore::app_lock_engage("manual"));
  ASSERT_FALSE(run("standby_open").is_error());
  int standby_windows = 0;
  for (const auto& w : shell_.windows()) standby_windows += w.label == kStandbyWindow ? 1 : 0;
  EXPECT_EQ(standby_windows, 1);
  EXPECT_EQ(keystore::app_lock_snapshot().reason, "standby");

  auto state = run("standby_state");
  ASSERT_FALSE(state.is_error()) << state.error;
  EXPECT_EQ(json_write(state.value["settings"]), R"({"dim_from":22,"dim_to":7,"shift":true,"locale":"ko"})");
  // Values that could not be read are written as null and not as zero, so the page can tell "no
  // peers" from "not known".
  EXPECT_EQ(json_write(state.value["snapshot"]["node"]), R"({"state":"unknown","blocks":null,"peers":null,"behind":null})");
  EXPECT_EQ(json_write(state.value["snapshot"]["balance"]),
            R"({"known":false,"confirmed":null,"pending":null,"has_pending":false})");
  EXPECT_EQ(state.value["snapshot"]["status"], "warn");

  // A close request (Alt+F4) leaves as the exit does; the lock stays.
  ASSERT_TRUE(shell_.close_window(kStandbyWindow).ok());
  EXPECT_FALSE(shell_.window(kStandbyWindow));
  EXPECT_TRUE(visible(kMainWindow));
  EXPECT_TRUE(keystore::app_lock_is_locked());

  // Opened once more so that the exit command is tested on its own. Leaving does not unlock; that
  // remains a separate step.
  ASSERT_FALSE(run("standby_open").is_error());
  auto left = run("standby_exit");
  ASSERT_FALSE(left.is_error()) << left.error;
  EXPECT_FALSE(shell_.window(kStandbyWindow));
  EXPECT_TRUE(keystore::app_lock_is_locked());
}

TEST_F(Standby, TheTrayItemTellsTheMainWindowWhyItWasRefused) {
  put("display-mode.json", R"({"locale":"en"})");
  start();
  // In the window mode no summary entries stand above it, so the display submenu is the fourth
  // entry.
  const auto sub = shell_.tray(assistant::kCompanionTray)->menu[3];
  ASSERT_EQ(sub.id, "dm-menu");
  ASSERT_EQ(sub.children.size(), 6u);
  EXPECT_EQ(sub.children[4].kind, MenuEntry::Kind::separator);
  EXPECT_EQ(sub.children[5].id + ":" + sub.children[5].text, "dm-standby:Start standby screen");

  (void)shell_.hide_window(kMainWindow);
  shell_.clear_events();
  // Earlier calls include the same mark being set, which would end the wait below before the task
  // has run.
  shell_.clear_calls();
  shell_.click_menu_item("dm-standby");
  // The task's last step re-marks the modes, the menu bar's the last of them.
  ASSERT_TRUE(test::eventually([&] {
    // The click is answered by a task that may still be running, so its final shell call is
    // awaited before the results are read.
    for (const ShellCall& c : shell_.calls())
      if (c.op == "menu_set_checked" && c.target == "dm-mode-menubar") return true;
    return false;
  }));
  ASSERT_EQ(sent(kMainWindow, "app-lock-refused"), 1);
  // The payload is the bare reason text, not an object.
  EXPECT_EQ(shell_.events(kMainWindow).back().payload, Json(std::string(keystore::kLockNodeSilentText)));
  EXPECT_TRUE(visible(kMainWindow));
  EXPECT_FALSE(shell_.window(kStandbyWindow));

  // Locked already: the tray opens standby.
  ASSERT_TRUE(keystore::app_lock_engage("manual"));
  shell_.click_menu_item("dm-standby");
  // The snapshot is the task's last word to the shell in the window mode.
  ASSERT_TRUE(test::eventually([&] { return sent(kStandbyWindow, "standby-snapshot") > 0; }));
  EXPECT_TRUE(visible(kStandbyWindow));
}

TEST_F(Standby, SummaryStandsAtTheTopOfTheMenuOutsideTheWindowMode) {
  put("display-mode.json", R"({"locale":"en","tray_text":"none"})");
  start();
  const std::vector<std::string> top = top_of_menu();
  // The 13 characters are the length of "dm-sum-status", so this compares the entry's id and
  // ignores its text.
  EXPECT_NE(top[0].substr(0, 13), "dm-sum-status") << "mode window: no summary";

  ASSERT_FALSE(run("display_mode_set", Json{{"prefs", {{"mode", "menubar"}}}}).is_error());
  EXPECT_EQ(top_of_menu(), (std::vector<std::string>{"dm-sum-status:○ Checking node", "dm-sum-balance:Checking balance",
                                                     "dm-sum-alerts:No new alerts", "dm-sum-sep:"}));
  EXPECT_EQ(shell_.tray(assistant::kCompanionTray)->title, "") << "tray text none";

  // 150 unseen: the count, at most 99, under "balance" while no balance is read.
  {
    // Changing the count by hand redraws nothing; the next display_mode_set does that.
    auto mini = shell_.state().get<Mini>();
    std::lock_guard lock(mini->watch_mu);
    mini->unseen = 150;
  }
  ASSERT_FALSE(run("display_mode_set", Json{{"prefs", {{"tray_text", "balance"}}}}).is_error());
  EXPECT_EQ(shell_.tray(assistant::kCompanionTray)->title, "99");
  EXPECT_EQ(top_of_menu()[2], "dm-sum-alerts:150 new");
  EXPECT_EQ(top_of_menu()[3], "dm-sum-sep:") << "inserted once";

  // In "alerts" the badge owns the title: the marks' refresh draws the
  // unseen count, the standby refresh leaves the title alone.
  ASSERT_FALSE(run("display_mode_set", Json{{"prefs", {{"tray_text", "alerts"}}}}).is_error());
  EXPECT_EQ(shell_.tray(assistant::kCompanionTray)->title, "99");
  // The tooltip stays Korean although the summary is English: it follows the mini window's locale,
  // which this test leaves at its default, and not the one in display-mode.json.
  EXPECT_EQ(shell_.tray(assistant::kCompanionTray)->tooltip, "퀼스톤 · 타빅 · 새 소식 150");
  (void)shell_.tray_set_title(assistant::kCompanionTray, "7");
  // The "7" is a marker: a refresh that wrote the title would turn it back into 99.
  standby_refresh(shell_);
  EXPECT_EQ(shell_.tray(assistant::kCompanionTray)->title, "7");

  // Going back to the window mode must take out the whole summary, separator included.
  ASSERT_FALSE(run("display_mode_set", Json{{"prefs", {{"mode", "window"}}}}).is_error());
  for (const std::string& item : top_of_menu()) EXPECT_NE(item.substr(0, 7), "dm-sum-") << item;
}

// A refresh on another thread may hold the tray part while it waits for the
// event loop to carry out its tray calls: the loop's own refresh then comes
// back later instead of waiting for it.
TEST_F(Standby, TheEventLoopNeverWaitsBehindTheTrayPart) {
  start();
  // The mode is set straight in the state and not by the command, because the command would
  // refresh the tray at once and leave nothing for the held refresh to add.
  auto st = shell_.state().get<DisplayModeState>();
  {
    std::lock_guard lock(st->settings_mu);
    st->settings.mode = "menubar";
  }
  // From here to the join, use EXPECT and not ASSERT: a fatal check returns early, and destroying
  // a thread that is still joinable ends the process.
  std::thread loop([&] { (void)shell_.run(); });
  // This thread plays the other refresh, holding the tray mutex while the event loop runs its own.
  std::unique_lock held(st->tray_mu);
  std::promise<void> done;
  shell_.post([&] {
    standby_refresh(shell_);
    done.set_value();
  });
  // If the refresh waited for the mutex, the promise would stay unset and this would time out
  // after ten seconds instead of hanging the test.
  EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(top_of_menu()[0].substr(0, 13), "dm-sum-status") << "nothing changed while it was held";
  // Released before the next wait, since the postponed refresh needs the mutex to insert the
  // summary.
  held.unlock();
  EXPECT_TRUE(test::eventually([&] { return top_of_menu()[0].substr(0, 13) == "dm-sum-status"; }));
  shell_.exit(0);
  loop.join();
}

// start is left out on purpose, so the shell holds no display state; the main window exists, so an
// event sent by mistake would be counted.
TEST_F(Standby, NoDisplayStateNoEvents) {
  ASSERT_TRUE(keystore::app_lock_engage("manual"));
  (void)shell_.create_window(WindowSpec{.label = "main", .url = "index.html"});
  shell_.clear_events();
  standby_refresh(shell_);
  EXPECT_EQ(sent(kMainWindow, "app-lock-snapshot"), 0);
}

}  // namespace
}  // namespace qs::display
