#include <gmock/gmock.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <future>

#include "commands/gate.h"
#include "commands/registry.h"
#include "home/quit_gate.h"
#include "platform/headless_shell.h"
#include "program/app_commands.h"
#include "program/startup.h"
#include "program/subsystems.h"
#include "runtime/runtime.h"
#include "support/app_test_env.h"

namespace qs::program {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;
using test::TempDir;
using test::touch;

// The whole life of the program on the headless shell: start, setup, pages
// served, commands answered, the quit handshake, the exit sequence.
TEST(Startup, RunsFromStartToExit) {
  TempDir data("qs-run");
  ScopedEnv env("QUORN_DOROD_HOME", data.path().string());
  touch(data / ".seed.tmp", "words");
  touch(data / "key-sheet.html", "<p>keys</p>");
  touch(data / "wallet-import" / "wallet.dat", "w");
  touch(data / "shop.json", "{}");
  cancel_quit();
  std::vector<std::string> steps;
  // Listed in another order than the exit's: the exit follows its own.
  set_subsystems({{.name = "shop_server", .exit = [&] { steps.push_back("tunnel"); }},
                  {.name = "map", .exit = [&] { steps.push_back("map"); }},
                  {.name = "node", .exit = [&] { steps.push_back("services"); }},
                  {.name = "pairing", .exit = [&] { steps.push_back("pairing tick"); }},
                  {.name = "mining", .exit = [&] { steps.push_back("miner"); }}},
                 {kExitOrder.begin(), kExitOrder.end()});

  auto registry = std::make_shared<Registry>();
  app_subsystem().register_commands(*registry);
  HeadlessShell shell;
  std::promise<void> ready;
  auto ready_f = ready.get_future();
  auto code = std::async(std::launch::async, [&] {
    shell.post([&] { ready.set_value(); });
    return run(shell, make_invoke_handler(registry));
  });
  ready_f.wait();  // the loop runs, so setup has run

  EXPECT_FALSE(fs::exists(data / ".seed.tmp"));
  EXPECT_FALSE(fs::exists(data / "key-sheet.html"));
  EXPECT_FALSE(fs::exists(data / "wallet-import"));
  EXPECT_TRUE(fs::exists(data / "shop.json"));
  EXPECT_TRUE(shell.state().has<app_config::AppDescription>());
  EXPECT_TRUE(shell.windows().empty()) << "the main window is not opened by the shell";

  AssetResponse page = shell.fetch_asset("/");
  EXPECT_EQ(page.status, 200);
  bool has_policy = false;
  for (const auto& [k, v] : page.headers) has_policy = has_policy || (k == "Content-Security-Policy" && v.find("'sha256-") != std::string::npos);
  EXPECT_TRUE(has_policy);

  EXPECT_EQ(shell.invoke("main", "mode_get").wait().value["chosen"], false);
  EXPECT_EQ(shell.invoke("main", "wallet_balance").wait().error, "Command wallet_balance not found");

  shell.request_exit_without_code();  // closing the last window only asks
  EXPECT_EQ(shell.invoke("main", "tavik_take_close_request").wait().value, true);
  EXPECT_EQ(shell.events("main").size(), 1u);
  ASSERT_FALSE(shell.invoke("main", "tavik_prepare_quit").wait().is_error());
  ASSERT_FALSE(shell.invoke("main", "tavik_finish_quit").wait().is_error());
  EXPECT_EQ(code.get(), 0);
  EXPECT_EQ(steps, (std::vector<std::string>{"miner", "pairing tick", "services", "map", "tunnel"}));
  cancel_quit();
  set_subsystems({});
}

// The leftovers go; a data home that is not there yet is made, and a folder
// standing where the leftover file would be stays with all it holds.
TEST(Startup, LeftoversOfAnEarlierRun) {
  TempDir data("qs-leftovers");
  ScopedEnv env("QUORN_DOROD_HOME", (data / "home").string());
  remove_startup_leftovers();
  EXPECT_TRUE(fs::is_directory(data / "home"));
  touch(data / "home" / ".seed.tmp" / "inside", "x");
  touch(data / "home" / "notes.txt", "kept");
  remove_startup_leftovers();
  EXPECT_TRUE(fs::exists(data / "home" / ".seed.tmp" / "inside"));
  EXPECT_TRUE(fs::exists(data / "home" / "notes.txt"));
  fs::remove_all(data / "home" / ".seed.tmp");
  fs::create_directory(data / "home" / ".seed.tmp");
  remove_startup_leftovers();
  EXPECT_TRUE(fs::is_directory(data / "home" / ".seed.tmp")) << "even an empty one";
}

struct Sentinel {
  ~Sentinel() { std::fputs("a static object was destroyed\n", stderr); }
};

// After the exit sequence the process ends with its code and destroys no
// static object, which a job given up on may still be using; it does not
// wait for that job, and what was written before the end is out.
// A desktop session's soft limit of descriptors is raised to the hard one.
TEST(Startup, RaisesTheSoftDescriptorLimitToTheHardOne) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_max / 2, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const rlim_t raised = raise_descriptor_limit();
  rlimit now{};
  ::getrlimit(RLIMIT_NOFILE, &now);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(raised, saved.rlim_max);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  EXPECT_EQ(now.rlim_max, saved.rlim_max);
}

TEST(ProgramEnd, EndsWithItsCodeAndDestroysNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static Sentinel sentinel;
        static char buffer[512];
        std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
        auto* never = new std::promise<void>();
        (void)rt_spawn_blocking([never, s = &sentinel] {
          never->get_future().wait();
          (void)s;
        });
        std::fputs("written before the end\n", stderr);
        end_process(7);
      },
      testing::ExitedWithCode(7),
      testing::AllOf(testing::HasSubstr("written before the end"), testing::Not(testing::HasSubstr("destroyed"))));
}

}  // namespace
}  // namespace qs::program
