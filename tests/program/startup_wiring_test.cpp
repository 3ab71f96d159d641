// The setup step hands the boot to the runtime: the event loop never waits
// for the node to come up.
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "platform/headless_shell.h"
#include "program/startup.h"
#include "shop_server/routes.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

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

// The routes are added by the subsystems' route hooks, and the table closes
// after them: a route a later step adds would be served without the route
// table's tests ever seeing it.
constexpr std::string_view kLatePath = "/api/added-late";

void add_late_route() {
  shop_server::add_route(shop_server::RouteGroup::main, "GET", kLatePath,
                         [](const shop_server::ServerState&, ServerRequest&) { return ServerResponse{}; });
}

bool route_listed(std::string_view path) {
  const auto table = shop_server::route_table();
  return std::any_of(table.begin(), table.end(), [&](const shop_server::RouteEntry& e) { return e.pattern == path; });
}

struct LateRouteLog {
  std::mutex mu;
  std::vector<std::string> lines;
  static void take(const std::string& line, void* self) {
    auto* log = static_cast<LateRouteLog*>(self);
    std::lock_guard lock(log->mu);
    log->lines.push_back(line);
  }
  bool says(std::string_view text) {
    std::lock_guard lock(mu);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

class StartupRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORN_DOROD_HOME", home_.path().c_str(), 1);
    shop_server::close_route_table();
  }
  void TearDown() override {
    set_subsystems({});
    shop_server::reopen_route_table_for_tests();
    ::unsetenv("QUORN_DOROD_HOME");
  }
  test::TempDir home_{"qs-late-route"};
};

// A route added from a setup step aborts the start, naming the route.
TEST_F(StartupRoutes, ARouteAddedFromSetupAbortsTheStart) {
  set_subsystems({{.name = "late", .setup = add_late_route}});
  HeadlessShell shell;
  try {
    (void)app_setup(shell);
    ADD_FAILURE() << "the start went on past a route added from setup";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string_view(e.what()).find(kLatePath), std::string_view::npos) << e.what();
  }
  EXPECT_FALSE(route_listed(kLatePath));
}

// One added from a setup task, which runs beside the start, is refused: it
// is never served, and the refusal names it in the log.
TEST_F(StartupRoutes, ARouteAddedFromASetupTaskIsRefusedAndLogged) {
  LateRouteLog log;
  set_log_capture(&LateRouteLog::take, &log);
  std::promise<void> tried;
  auto tried_done = tried.get_future();
  set_subsystems({{.name = "late", .setup_task = [&tried] {
                     struct Told {
                       std::promise<void>& p;
                       ~Told() { p.set_value(); }
                     } told{tried};
                     add_late_route();
                   }}});
  HeadlessShell shell;
  ASSERT_TRUE(app_setup(shell).ok());
  tried_done.wait();
  EXPECT_TRUE(test::eventually([&] { return log.says("route added after the route hooks") && log.says(kLatePath); }));
  set_log_capture(nullptr, nullptr);
  EXPECT_FALSE(route_listed(kLatePath));
}

}  // namespace
}  // namespace qs::program
