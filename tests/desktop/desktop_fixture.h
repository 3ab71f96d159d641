#pragma once
// The desktop tests' harness: a desktop shell on the test display (openbox
// on Xvfb, a session bus of its own: tests/desktop/session.sh), fixture
// pages from a test asset table served by the program's own serving rule,
// and pages observed by the tests' own script evaluation.
//
// The shell's loop runs on the test's thread (the one that opened the
// display); the test's steps run on a driver thread and reach the shell
// through its thread-safe operations.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_config/assets.h"
#include "platform_gtk/desktop_shell.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::test {

// Files of a test asset table: key ("/index.html") -> content.
using Files = std::map<std::string, std::string>;

// An asset table made at run time: each file a Brotli stream, one hash per
// script, the pages listed; it lives as long as this object.
class FixtureAssets {
 public:
  explicit FixtureAssets(Files files);
  const app_config::AssetTable& table() const { return table_; }

 private:
  std::vector<std::string> keys_;
  std::vector<std::string> streams_;
  std::vector<std::string> hashes_;
  std::vector<std::string> pages_;
  std::vector<app_config::EmbeddedAsset> entries_;
  std::vector<std::string_view> hash_views_;
  std::vector<std::string_view> page_views_;
  app_config::AssetTable table_;
};

// The fixture's colour, painted over the whole page of every window.
inline constexpr unsigned kFixtureRed = 0x1f, kFixtureGreen = 0x8a, kFixtureBlue = 0x4c;

// The program's page bridge (ui/assets/bridge.js) and a page that exposes
// it as window.t, records the events it listens to in window.got and says
// window.ready once its module ran.
Files fixture_files();
// The description's page policy, with the local test server's origin among
// the frame and picture sources.
app_config::CspDirectives fixture_policy(int local_port = 0);

// The path of a build artefact (the CI keeps the folder).
std::string artifact_path(const std::string& name);

// Waits for the window manager named on the root window (up to 10 s).
bool wait_for_window_manager();

// The process ids of the web engine's page processes below `pid`.
std::vector<int> web_processes_below(int pid);

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  DesktopShell& shell() { return *shell_; }
  // Serves `files` with `policy` under the asset scheme.
  void serve(Files files, app_config::CspDirectives policy);
  // The program's own command handler, gate and built-in grants.
  void use_program_handler();
  // The program's own pages under its own policy.
  void serve_program_pages();

  // Runs the loop here and `body` on a driver thread; when the body ends
  // the program is asked to exit (code 0). Answers the loop's exit code.
  int drive(const std::function<void()>& body);

  // On the driver thread: a window on the fixture page, its module ready.
  void open(const std::string& label, WindowSpec spec = {});
  bool wait_ready(const std::string& label);
  // On the driver thread: the page of a window the program opened has
  // loaded.
  bool wait_loaded(std::string_view label);
  // Evaluates an async function body in the page's main world.
  Json eval(const std::string& label, const std::string& body);
  // Evaluates a body whose own effect ends the page (a reload, a key that
  // closes the window): the answer may never cross back, so none is read
  // and the test waits for the effect itself.
  void eval_ending_page(const std::string& label, const std::string& body);
  // Sends a command from the page of the window as the program's pages do
  // (through the shell's bridge, so it runs where a page's command runs)
  // and answers the core's answer envelope ({"k": "v", "v": ...} on success).
  Json invoke_from_page(std::string_view label, const std::string& command, const Json& args = Json::object());
  // Waits until the body answers true.
  bool eventually_true(const std::string& label, const std::string& body,
                       std::chrono::milliseconds bound = std::chrono::seconds(20));

  TempDir storage_{"qs-desktop"};
  // The folder of the shell's part in the page processes, for a test that
  // sets it before SetUp (DesktopOptions::web_process_folder).
  std::filesystem::path web_process_folder_;
  std::unique_ptr<FixtureAssets> assets_;
  std::unique_ptr<DesktopShell> shell_;
};

}  // namespace qs::test
