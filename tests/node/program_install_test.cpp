// The node programs' installer as the window starts and follows it: the
// step `make run` runs, in a child process, never downloading here (the
// release addresses given are not https, which the installer refuses
// before any connection).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "commands/gate.h"
#include "commands/registry.h"
#include "node/node_commands.h"
#include "node/program_install.h"
#include "platform/headless_shell.h"
#include "platform/process.h"
#include "support/app_test_env.h"
#include "support/node_home_fixture.h"
#include "support/ravend_archive.h"
#include "support/waiting.h"

namespace qs::node {
namespace {

using namespace std::chrono_literals;

class ProgramInstallCommands : public test::NodeHomeTest {
 protected:
  void SetUp() override {
    NodeHomeTest::SetUp();
    node_subsystem().register_commands(*registry);
    shell.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override {
    set_program_installer_for_tests("", "");
    NodeHomeTest::TearDown();
  }
  Json call(const char* command, Json args = Json::object()) {
    auto a = shell.invoke("main", command, std::move(args)).wait();
    EXPECT_FALSE(a.is_error()) << a.error;
    return a.value;
  }
  // Started, then followed until it ends.
  Json run_to_end(const char* command = "node_programs_install", Json args = Json::object(),
                  std::string_view running = kInstallingText) {
    const Json started = call(command, std::move(args));
    if (started["running"] != true) return started;
    EXPECT_EQ(started["said"], std::string(running));
    Json state;
    EXPECT_TRUE(test::eventually([&] { return (state = call("node_install_state"))["running"] == false; }, 60s));
    return state;
  }
  HeadlessShell shell;
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
};

TEST_F(ProgramInstallCommands, TheInstallerRunsAndSaysHowItEnded) {
  // Both answer at once: the run goes on in its own thread.
  EXPECT_EQ(registry->run_mode("node_programs_install"), RunMode::at_once);
  EXPECT_EQ(registry->run_mode("node_install_state"), RunMode::at_once);
  const std::optional<fs::path> python = find_in_path("python3");
  ASSERT_TRUE(python.has_value());
  // The program's own installer, on a home that holds neither program.
  test::ScopedEnv home("HOME", (dir_ / "user").string());
  test::ScopedEnv folder("QS_PROGRAMS_DIR", (dir_ / "daemon").string());
  test::ScopedEnv node_url("QS_RAVEND_URL", "http://127.0.0.1:9/raven.tar.gz");
  test::ScopedEnv ipfs_url("QS_IPFS_URL", "http://127.0.0.1:9/kubo.tar.gz");
  test::ScopedEnv path("PATH", python->parent_path().string() + ":/usr/bin:/bin");
  set_program_installer_for_tests("", "");
  const Json refused = run_to_end();
  EXPECT_EQ(refused["ok"], false) << refused;
  // A check failed (the address is no https one): said in Korean, the
  // installer's English line kept for the log.
  EXPECT_EQ(refused["said"], std::string(kInstallCheckFailedText));
  EXPECT_NE(refused["detail"].get<std::string>().find("not an https address"), std::string::npos) << refused;
  EXPECT_FALSE(fs::exists(dir_ / "daemon" / "ravend"));

  // An installer that ends well, and one that is not there.
  const fs::path done = dir_ / "done.py";
  std::ofstream(done) << "print('installed ravend 4.6.1: /x/ravend', flush=True)\n";
  set_program_installer_for_tests(done.string(), python->string());
  const Json installed = run_to_end();
  EXPECT_EQ(installed["ok"], true) << installed;
  EXPECT_EQ(installed["said"], std::string(kInstalledText));
  EXPECT_EQ(installed["detail"], "installed ravend 4.6.1: /x/ravend");
  // Only downloads that could not be made: the connection is named.
  const fs::path offline = dir_ / "offline.py";
  std::ofstream(offline) << "import sys\nprint('ravend not installed (no connection to x)', flush=True)\nsys.exit(2)\n";
  set_program_installer_for_tests(offline.string(), python->string());
  EXPECT_EQ(run_to_end()["said"], std::string(kInstallFailedText));
  set_program_installer_for_tests((dir_ / "none.py").string(), python->string());
  const Json missing = call("node_programs_install");
  EXPECT_EQ(missing["running"], false);
  EXPECT_EQ(missing["said"], std::string(kNoInstallerText));
  // No python3 to run it: what to install, behind 「자세히」.
  set_program_installer_for_tests(done.string(), (dir_ / "no-python3").string());
  const Json no_python = run_to_end();
  EXPECT_EQ(no_python["said"], std::string(kNoPythonText));
  EXPECT_EQ(no_python["more"], std::string(kNoPythonMore));
}

// An archive the owner downloaded by hand goes through the program's own
// installer: checked, unpacked beside its place, asked its version, moved
// in; anything else puts nothing in place.
TEST_F(ProgramInstallCommands, AChosenArchiveIsCheckedBeforeItIsPutInPlace) {
  const std::optional<fs::path> python = find_in_path("python3");
  ASSERT_TRUE(python.has_value());
  test::ScopedEnv home("HOME", (dir_ / "user").string());
  test::ScopedEnv folder("QS_PROGRAMS_DIR", (dir_ / "daemon").string());
  test::ScopedEnv path("PATH", python->parent_path().string() + ":/usr/bin:/bin");
  set_program_installer_for_tests("", "");
  const fs::path archive = test::packed_ravend_archive(dir_ / "download");
  ASSERT_FALSE(archive.empty());
  const fs::path junk = dir_ / "page.tar.gz";
  std::ofstream(junk) << "<html>not found</html>";

  const Json refused = run_to_end("node_programs_install_file", Json{{"path", junk.string()}}, kFileInstallingText);
  EXPECT_EQ(refused["ok"], false) << refused;
  EXPECT_EQ(refused["said"], std::string(kFileRefusedText));
  EXPECT_EQ(refused["more"], std::string(kManualInstallMore));
  EXPECT_NE(refused["detail"].get<std::string>().find("cannot be read"), std::string::npos) << refused;
  for (const std::string& where :
       {std::string("raven.tar.gz"), (dir_ / "nowhere.tar.gz").string(), (dir_ / "pack").string()}) {
    const Json missing = call("node_programs_install_file", Json{{"path", where}});
    EXPECT_EQ(missing["running"], false) << where;
    EXPECT_EQ(missing["said"], std::string(kFileMissingText)) << where;
  }
  EXPECT_FALSE(fs::exists(dir_ / "daemon" / "ravend"));

  const Json installed =
      run_to_end("node_programs_install_file", Json{{"path", archive.string()}}, kFileInstallingText);
  EXPECT_EQ(installed["ok"], true) << installed;
  EXPECT_EQ(installed["said"], std::string(kFileInstalledText));
  EXPECT_EQ(installed["more"], "");
  EXPECT_TRUE(fs::exists(dir_ / "daemon" / "ravend"));
}

}  // namespace
}  // namespace qs::node
