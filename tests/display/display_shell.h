/*
 * Wires a headless shell to the display subsystem so that tests can invoke commands as a window
 * would. The companion keeps its handle, timer and menu extras outside the shell, so they are set
 * or cleared before each test and cleared again after it.
 */
#pragma once
// The display subsystem with the companion's tray menu behind a headless
// shell, over a data home of the test's own.
#include <memory>
#include <vector>

#include "app_config/assets.h"
#include "app_config/description.h"
#include "commands/registry.h"
#include "companion/companion_setup.h"
#include "companion/companion_window.h"
#include "display/display_commands.h"
#include "platform/headless_shell.h"
#include "support/data_home_test.h"

namespace qs::test {

class DisplayShellTest : public DataHomeTest {
 protected:
  // Takes the monitors so that a derived fixture can start with a different layout. The old handle
  // is dropped and the timer replaced by one that does nothing before the subsystem is installed,
  // and the command handler comes last, when the registry is filled.
  void start_display(std::vector<MonitorInfo> monitors) {
    assistant::clear_companion_app_handle_for_tests();
    assistant::set_companion_timer_for_tests([](std::uint64_t) {});
    shell_.set_monitors_for_tests(std::move(monitors));
    shell_.state().manage(std::make_shared<app_config::AppDescription>(
        app_config::create_app_description(app_config::embedded_assets())));
    auto registry = std::make_shared<Registry>();
    const Subsystem sub = display::display_subsystem();
    sub.register_commands(*registry);
    sub.install();
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  void SetUp() override { start_display({MonitorInfo{"m", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true}}); }
  // Runs while shell_ still exists, so nothing global refers to it once it is destroyed.
  void TearDown() override {
    assistant::set_companion_menu_extras({});
    assistant::set_companion_timer_for_tests(nullptr);
    assistant::clear_companion_app_handle_for_tests();
  }
  HeadlessShell shell_;
};

}  // namespace qs::test
