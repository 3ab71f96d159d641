// The setup step hands the boot to the runtime: the event loop never waits
// for the node to come up.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "program/startup.h"
#include "platform/headless_shell.h"
#include "support/temp_dir.h"

namespace qs::program {
namespace {

TEST(StartupWiring, SetupRefreshesKeepAwakeAndSpawnsTheBootWithoutWaiting) {
  test::TempDir home("qs-wiring");
  ::setenv("QUORN_DOROD_HOME", home.path().c_str(), 1);

  std::promise<void> let_boot_end;
  std::shared_future<void> gate = let_boot_end.get_future().share();
  std::promise<std::thread::id> boot_thread;
  auto boot_ran = boot_thread.get_future();
  int refreshes = 0;
  set_subsystems({{.name = "node",
                   .setup = [&] { ++refreshes; },
                   .setup_task =
                       [&, gate] {
                         boot_thread.set_value(std::this_thread::get_id());
                         gate.wait();
                       }}});

  HeadlessShell shell;
  ASSERT_TRUE(app_setup(shell).ok());
  // app_setup returned while the boot is still held.
  EXPECT_EQ(refreshes, 1);
  EXPECT_NE(boot_ran.get(), std::this_thread::get_id());
  let_boot_end.set_value();

  set_subsystems({});
  ::unsetenv("QUORN_DOROD_HOME");
}

}  // namespace
}  // namespace qs::program
