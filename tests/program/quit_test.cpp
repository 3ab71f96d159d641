/*
 * Checks how the program comes to its end, from the question before quitting to the last exit
 * step. A quit is prepared first, which closes the gate to new node calls and locks the wallet,
 * and only then can it be finished. The gate, the close request, the wallet operations and the
 * subsystem list are shared by the whole process, so the fixtures put them back around each test.
 * Tests with a headless shell send it window and exit events and read back the page events, the
 * exit code and the order of the steps. The end signals are tested apart, through a pipe.
 */
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>
#include <new>
#include <thread>

#include "home/quit_gate.h"
#include "platform/headless_shell.h"
#include "program/startup.h"
#include "program/subsystems.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/captured_log.h"

namespace qs::program {
namespace {

// Every test starts from an open gate with nothing in flight.
class QuitTest : public ::testing::Test {
 protected:
  // The base of the program's tests is set up first, then the gate is cleared of whatever an
  // earlier test left.
  void SetUp() override {
    test::app_test_base();
    reset();
  }
  // Also empties the wallet operations and the subsystem list. The exit steps of ShellQuitTest
  // capture the fixture, so they must not stay registered after it is gone.
  void TearDown() override {
    reset();
    set_wallet_lock_ops({});
    set_subsystems({});
  }
  // Reopens the gate, ends the calls still counted, and takes a waiting close request so that the
  // next test does not see it.
  static void reset() {
    cancel_quit();
    while (quit_gate_view().in_flight > 0) node_call_end();
    (void)take_close_request();
  }
};

// Walks the gate through its states: a call in flight refuses the quit, a prepared quit refuses
// calls, and cancelling lets them in again.
TEST_F(QuitTest, AdmissionFollowsTheQuitState) {
  ASSERT_TRUE(node_call_begin().ok());
  EXPECT_EQ(quit_gate_view().in_flight, 1u);
  auto busy = prepare_quit();
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.message(), "진행 중인 전송이 끝난 뒤 종료해 주세요.");
  EXPECT_FALSE(quit_gate_view().quitting);
  node_call_end();

  auto ok = prepare_quit();
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(json_write(test::answer_json(*ok)), R"({"lock":"unknown"})") << "no wallet to ask";
  auto refused = node_call_begin();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "프로그램 종료를 준비하고 있어요.");
  // A second preparation is refused with the same words as a busy gate, although no call is in
  // flight here.
  EXPECT_EQ(prepare_quit().message(), "진행 중인 전송이 끝난 뒤 종료해 주세요.");
  EXPECT_TRUE(quit_gate_view().quitting) << "a second preparation leaves the quit prepared";

  cancel_quit();
  EXPECT_TRUE(node_call_begin().ok());
  node_call_end();
  node_call_end();  // unbalanced: never below zero
  EXPECT_EQ(quit_gate_view().in_flight, 0u);
}

// Moving the guard neither releases the admission nor takes a second one: the count stays 1 while
// it lives and is 0 after the block.
TEST_F(QuitTest, GuardReleasesItsAdmission) {
  {
    auto g = NodeCallGuard::admit();
    ASSERT_TRUE(g.ok());
    auto moved = std::move(*g);
    EXPECT_EQ(quit_gate_view().in_flight, 1u);
  }
  EXPECT_EQ(quit_gate_view().in_flight, 0u);
}

TEST_F(QuitTest, PreparationLocksAnOpenWallet) {
  // Each case scripts the wallet's answers and says how the preparation ends. Whenever it fails
  // the gate must be open again, so quitting_after is false in both failing cases.
  struct Case {
    const char* name;
    std::vector<std::string> states;  // answers of the lock-state question, in turn
    bool lock_ok;
    const char* error;  // null: success
    const char* lock;
    bool quitting_after;
  } cases[] = {
      {"already locked", {"locked"}, true, nullptr, "locked", true},
      {"unencrypted", {"unencrypted"}, true, nullptr, "unencrypted", true},
      {"open, locks", {"open", "locked"}, true, nullptr, "locked", true},
      {"open, lock refused", {"open"}, false, "지갑을 잠그지 못했어요. 계속 쓰기로 돌아가 다시 확인해 주세요.", "", false},
      {"open, lock not confirmed", {"open", "unknown"}, true, "지갑 잠금을 확인하지 못했어요.", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case that succeeds leaves the quit prepared, which would refuse the preparation of the
    // next one.
    reset();
    auto states = std::make_shared<std::vector<std::string>>(c.states);
    auto calls = std::make_shared<int>(0);
    // The last scripted answer repeats: with open and locked, the first question gets open and
    // every later one locked. The counter is shared, so copies of the function go on from the same
    // place.
    set_wallet_lock_ops(WalletLockOps{
        [states, calls] { return (*states)[std::min<size_t>((*calls)++, states->size() - 1)]; },
        [ok = c.lock_ok]() -> Status { return ok ? Status() : Status(fail("rpc")); }});
    auto r = prepare_quit();
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.message(), c.error);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r->lock, c.lock);
    }
    EXPECT_EQ(quit_gate_view().quitting, c.quitting_after);
  }
}

// One thread keeps entering and leaving the gate while this one tries to prepare the quit. A
// preparation that checked the count and closed the gate in two separate steps could let a call in
// between them.
TEST_F(QuitTest, ConcurrentAdmissionAndPreparationExcludeEachOther) {
  std::atomic<bool> stop{false};
  std::atomic<int> admitted_while_quitting{0};
  std::thread callers([&] {
    while (!stop) {
      if (node_call_begin().ok()) {
        // This call is still in flight here, so a quit seen as prepared would mean that both sides
        // had been let through.
        if (quit_gate_view().quitting) ++admitted_while_quitting;
        node_call_end();
      }
    }
  });
  bool prepared = false;
  // The caller is in flight most of the time: on a busy machine the
  // preparation may need many turns to find the gate idle.
  for (long i = 0; i < 50'000'000 && !prepared; ++i) {
    prepared = prepare_quit().ok();
    if (!prepared) std::this_thread::yield();
  }
  // Once prepared, nothing more gets in.
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(node_call_begin().ok());
  // The thread loops until it is told to stop, so this must come before the join.
  stop = true;
  callers.join();
  EXPECT_TRUE(prepared);
  EXPECT_EQ(admitted_while_quitting.load(), 0);
}

// Adds a headless shell wired to the program's own window and exit listeners, and subsystems whose
// exit steps only write their names into order_.
class ShellQuitTest : public QuitTest {
 protected:
  void SetUp() override {
    QuitTest::SetUp();
    desc_ = std::make_shared<app_config::AppDescription>(app_config::create_app_description(app_config::embedded_assets()));
    shell_.state().manage(desc_);
    shell_.set_window_event_listener(on_main_window_event);
    shell_.set_run_event_listener(on_run_event);
    // The node is listed before pairing on purpose of the check: the steps must run in the order
    // of kExitOrder, not in the order of this list.
    set_subsystems({{.name = "mining", .exit = [this] { order_.push_back("stop_miner"); }},
                    {.name = "node", .exit = [this] { order_.push_back("services_shutdown"); }},
                    {.name = "pairing", .exit = [this] { order_.push_back("stop_pairing_actions"); }},
                    {.name = "map", .exit = [this] { order_.push_back("map_withdraw"); }},
                    {.name = "shop_server", .exit = [this] { order_.push_back("stop_tunnel"); }}},
                   {kExitOrder.begin(), kExitOrder.end()});
  }
  std::shared_ptr<app_config::AppDescription> desc_;
  HeadlessShell shell_;
  std::vector<std::string> order_;
};

// Each close sends the page an event, but the request itself is a flag: after two closes it can be
// taken once, and the second take finds nothing.
TEST_F(ShellQuitTest, ClosingTheMainWindowOnlyAsks) {
  ASSERT_TRUE(open_main_window(shell_).ok());
  auto w = shell_.window("main");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url, "index.html");
  EXPECT_EQ(w->title, "Quillstone Desktop");
  // Hidden first, so that the later check of visible shows that the close itself brought the
  // window back.
  ASSERT_TRUE(shell_.hide_window("main").ok());

  ASSERT_TRUE(shell_.close_window("main").ok());
  ASSERT_TRUE(shell_.close_window("main").ok());
  EXPECT_TRUE(shell_.window("main")->visible) << "the close shows the window again";
  auto events = shell_.events("main");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "tavik-close-requested");
  EXPECT_TRUE(events[0].payload.is_null());
  EXPECT_TRUE(take_close_request());
  EXPECT_FALSE(take_close_request());

  // Another window's close is no question.
  WindowSpec mini;
  mini.label = "mini";
  mini.url = "mini.html";
  ASSERT_TRUE(shell_.create_window(mini).ok());
  ASSERT_TRUE(shell_.close_window("mini").ok());
  EXPECT_FALSE(shell_.window("mini"));
  EXPECT_FALSE(take_close_request());
  EXPECT_EQ(shell_.events("main").size(), 2u);
  EXPECT_TRUE(order_.empty());
}

TEST_F(ShellQuitTest, ExitWithoutACodeIsHeldBackAndOpensTheMainWindow) {
  shell_.request_exit_without_code();
  // No exit code from pump means that the shell goes on running.
  EXPECT_FALSE(shell_.pump().has_value());
  EXPECT_TRUE(shell_.window("main")) << "the main window is created when missing";
  EXPECT_EQ(shell_.events("main").size(), 1u);
  EXPECT_TRUE(take_close_request());
  EXPECT_TRUE(order_.empty());
}

// Finishing is refused until a preparation has succeeded, and that one is refused while a send is
// under way. Afterwards the exit code is 0 and the steps run with pairing ahead of the node.
TEST_F(ShellQuitTest, FinishingTheQuitRunsTheExitSequenceInOrder) {
  EXPECT_EQ(finish_quit(shell_).message(), "종료 준비가 끝나지 않았어요.");
  EXPECT_FALSE(shell_.pump().has_value());

  ASSERT_TRUE(node_call_begin().ok());  // a send under way
  EXPECT_FALSE(prepare_quit().ok());
  node_call_end();
  ASSERT_TRUE(prepare_quit().ok());
  ASSERT_TRUE(finish_quit(shell_).ok());
  EXPECT_EQ(shell_.pump(), std::optional<int>(0));
  EXPECT_EQ(order_, (std::vector<std::string>{"stop_miner", "stop_pairing_actions", "services_shutdown", "map_withdraw",
                                              "stop_tunnel"}));
  EXPECT_TRUE(shell_.events("main").empty()) << "no handshake on the program's own exit";
}

TEST_F(ShellQuitTest, CancelledQuitCannotBeFinished) {
  ASSERT_TRUE(prepare_quit().ok());
  cancel_quit();
  EXPECT_EQ(finish_quit(shell_).message(), "종료 준비가 끝나지 않았어요.");
  EXPECT_FALSE(shell_.pump().has_value());
}

// Three subsystems here have no exit step and pairing is not listed at all, so of the whole order
// only the last step is left to run.
TEST_F(ShellQuitTest, ExitWithACodeSkipsTheHandshakeAndMissingStepsAreSkipped) {
  set_subsystems({{.name = "mining"}, {.name = "node"}, {.name = "map"},
                  {.name = "shop_server", .exit = [this] { order_.push_back("stop_tunnel"); }}},
                 {kExitOrder.begin(), kExitOrder.end()});
  shell_.exit(3);
  EXPECT_EQ(shell_.pump(), std::optional<int>(3));
  EXPECT_EQ(order_, std::vector<std::string>{"stop_tunnel"});
  EXPECT_FALSE(take_close_request());
  // Every step is safe to run twice.
  run_exit_sequence();
  // The second run adds stop_tunnel once more, which makes two entries.
  EXPECT_EQ(order_.size(), 2u);
}

// A step that throws (one reading a file it cannot hold, say) is logged and
// the exit goes on: the steps after it still run.
TEST_F(ShellQuitTest, AStepThatThrowsIsLoggedAndTheNextOnesRun) {
  set_subsystems({{.name = "mining", .exit = [this] { order_.push_back("stop_miner"); }},
                  {.name = "map", .exit = [] { throw std::bad_alloc(); }},
                  {.name = "shop_server", .exit = [this] { order_.push_back("stop_tunnel"); }}},
                 {kExitOrder.begin(), kExitOrder.end()});
  test::CapturedLog log;
  shell_.exit(0);
  EXPECT_EQ(shell_.pump(), std::optional<int>(0));
  EXPECT_EQ(order_, (std::vector<std::string>{"stop_miner", "stop_tunnel"}));
  // The log line names the subsystem whose step failed together with the text of the exception.
  EXPECT_NE(log.text().find("map 의 끝내기 단계가 실패했습니다: std::bad_alloc"), std::string::npos) << log.text();
}

// The first end signal asks for the exit and the watcher goes on reading;
// a second ends the process at once, however the exit stands.
TEST(EndSignals, TheFirstAsksForTheExitAndASecondEndsAtOnce) {
  // Stands in for the signal handler's side: each byte written is one signal number, and the
  // watcher reads them on its own thread.
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  std::promise<void> asked;
  std::promise<int> ended;
  std::atomic<int> asks{0};
  std::thread watcher([&] {
    watch_end_signals(
        pipe[0],
        [&] {
          // A promise can be set only once and throws the second time, so only the first call sets
          // it; the count still shows any further one.
          if (++asks == 1) asked.set_value();
        },
        [&](int sig) { ended.set_value(sig); });
  });
  auto asked_f = asked.get_future();
  auto ended_f = ended.get_future();
  const unsigned char term = SIGTERM, interrupt = SIGINT;
  ASSERT_EQ(::write(pipe[1], &term, 1), 1);
  asked_f.wait();
  // One signal has only asked for the exit; nothing may have ended the process yet.
  EXPECT_EQ(ended_f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  ASSERT_EQ(::write(pipe[1], &interrupt, 1), 1);
  EXPECT_EQ(ended_f.get(), SIGINT);
  // The write end is still open, so the join returns only because the watcher stops by itself
  // after the second signal.
  watcher.join();
  EXPECT_EQ(asks.load(), 1);
  ::close(pipe[0]);
  ::close(pipe[1]);
}

// The tray is checked before the window: with neither there, the answer is about the tray. Hiding
// without one would leave the user no way back to the window.
TEST_F(ShellQuitTest, HidingTheMainWindowNeedsTheTray) {
  EXPECT_EQ(hide_main(shell_).message(), "트레이를 사용할 수 없어요.");
  ASSERT_TRUE(shell_.tray_create("main", "Quillstone").ok());
  EXPECT_EQ(hide_main(shell_).message(), "창을 찾지 못했어요.");
  ASSERT_TRUE(open_main_window(shell_).ok());
  ASSERT_TRUE(hide_main(shell_).ok());
  EXPECT_FALSE(shell_.window("main")->visible);
  EXPECT_FALSE(quit_gate_view().quitting);
}

}  // namespace
}  // namespace qs::program
