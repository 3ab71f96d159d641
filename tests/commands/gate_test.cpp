#include "commands/gate.h"

#include <gtest/gtest.h>

#include <atomic>

#include "commands/registry.h"
#include "platform/headless_shell.h"
#include "program/subsystems.h"

namespace qs {
namespace {

using namespace qs::cmd;

// Every command of the program, marked where it may be called from as the
// program marks it, answers its own name, so a passed invoke shows which
// entry ran.
std::shared_ptr<Registry> echo_registry() {
  static const auto program_registry = program::build_command_registry();
  auto r = std::make_shared<Registry>();
  for (auto name : program_registry->registered_names())
    r->add(name, at_once | Reach{program_registry->reach(name)}, args(app()),
           [name = std::string(name)](Shell&) { return name; });
  return r;
}

struct GateFixture : ::testing::Test {
  HeadlessShell shell;
  std::atomic<bool> locked{false};
  void SetUp() override {
    shell.set_command_handler(make_invoke_handler(echo_registry(), {[this] { return locked.load(); }}));
  }
};

constexpr std::string_view kPass = "";  // the entry ran

TEST_F(GateFixture, ChecksRunInOrderWindowListsThenStandbyThenLock) {
  struct Case {
    std::string_view label;
    std::string_view command;
    bool is_locked;
    std::string_view refusal;  // kPass when the entry must run
  };
  const Case cases[] = {
      // The companion window keeps to its 15 commands.
      {"tavik-companion", "companion_save", false, kPass},
      {"tavik-companion", "voice_transcribe", false, kPass},
      {"tavik-companion", "wallet_balance", false, kCompanionRefusedText},
      {"tavik-companion", "companion_signal", false, kCompanionRefusedText},  // lock list only
      {"tavik-companion", "companion_signal", true, kCompanionRefusedText},
      {"tavik-companion", "companion_save", true, kLockedRefusedText},  // passes step 1, not the lock
      {"tavik-companion", "companion_show", true, kPass},
      {"tavik-companion", "no_such_command", false, kCompanionRefusedText},
      // The mini window keeps to its 5.
      {"mini", "mini_state", false, kPass},
      {"mini", "mini_set", true, kPass},
      {"mini", "wallet_balance", false, kMiniRefusedText},
      {"mini", "companion_show", false, kMiniRefusedText},
      {"main", "mini_set", false, kPass},  // each list restricts only its own window
      {"main", "companion_save", false, kPass},
      // The standby screen: only leaving it and asking its state.
      {"standby", "standby_exit", false, kPass},
      {"standby", "standby_exit", true, kPass},
      {"standby", "standby_state", true, kPass},
      {"standby", "standby_open", false, kStandbyRefusedText},
      {"standby", "standby_open", true, kStandbyRefusedText},  // on the lock list, still refused
      {"standby", "mini_state", false, kStandbyRefusedText},
      // Labels are matched exactly: these are ordinary windows.
      {"Standby", "send_rvn", false, kPass},
      {"mini2", "send_rvn", false, kPass},
      {"Mini", "send_rvn", false, kPass},
      {"tavik-companion ", "send_rvn", false, kPass},
      // The lock list, from any window.
      {"main", "wallet_balance", true, kPass},
      {"main", "auto_disable", true, kPass},  // the last of the list
      {"main", "app_lock_state", true, kPass},  // the first
      {"main", "send_rvn", true, kLockedRefusedText},
      {"main", "wallet_balance ", true, kLockedRefusedText},
      {"main", "no_such_command", true, kLockedRefusedText},
      {"main", "send_rvn", false, kPass},
  };
  for (const auto& c : cases) {
    locked = c.is_locked;
    auto answer = shell.invoke(c.label, c.command).wait();
    const std::string where = std::string(c.label) + " / " + std::string(c.command) + (c.is_locked ? " locked" : "");
    if (c.refusal == kPass) {
      EXPECT_EQ(answer.kind, InvokeAnswer::Kind::value) << where << ": " << answer.error;
      EXPECT_EQ(answer.value, Json(std::string(c.command))) << where;
    } else {
      EXPECT_EQ(answer.kind, InvokeAnswer::Kind::error) << where;
      EXPECT_EQ(answer.error, c.refusal) << where;
    }
  }
}

TEST_F(GateFixture, ANameThatIsNoCommandFromAnOpenMainWindowIsTheShellsNotFound) {
  EXPECT_EQ(shell.invoke("main", "no_such_command").wait().error, "Command no_such_command not found");
}

TEST_F(GateFixture, TheLockFlagIsNotReadForRefusedWindows) {
  int reads = 0;
  shell.set_command_handler(make_invoke_handler(echo_registry(), {[&] {
                                                   ++reads;
                                                   return false;
                                                 }}));
  (void)shell.invoke("mini", "send_rvn").wait();
  (void)shell.invoke("standby", "send_rvn").wait();
  EXPECT_EQ(reads, 0);
  (void)shell.invoke("main", "send_rvn").wait();
  EXPECT_EQ(reads, 1);
}

TEST(WindowMarks, EachMarkOpensOnlyItsOwnWindowOrTheLock) {
  const std::function<bool()> locked = [] { return true; };
  const auto reach = [](std::initializer_list<Reach> marks) {
    EntryMode mode = RunMode::at_once;
    for (Reach m : marks) mode = mode | m;
    return mode.reach;
  };
  EXPECT_EQ(gate_refusal("tavik-companion", "x_cmd", reach({}), {}), kCompanionRefusedText);
  EXPECT_EQ(gate_refusal("tavik-companion", "x_cmd", reach({in_mini, while_locked}), {}), kCompanionRefusedText);
  EXPECT_EQ(gate_refusal("tavik-companion", "x_cmd", reach({in_companion}), {}), std::nullopt);
  EXPECT_EQ(gate_refusal("mini", "x_cmd", reach({in_companion, while_locked}), {}), kMiniRefusedText);
  EXPECT_EQ(gate_refusal("mini", "x_cmd", reach({in_mini}), {}), std::nullopt);
  EXPECT_EQ(gate_refusal("main", "x_cmd", reach({in_companion, in_mini}), locked), kLockedRefusedText);
  EXPECT_EQ(gate_refusal("main", "x_cmd", reach({while_locked}), locked), std::nullopt);
  EXPECT_EQ(gate_refusal("mini", "x_cmd", reach({in_mini}), locked), kLockedRefusedText);
}

}  // namespace
}  // namespace qs
