#include "backup/backup_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_run_commands.h"
#include "backup/receipt_checks.h"
#include "backup/work_leftovers.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "platform/headless_shell.h"
#include "support/node_sim_env.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::backup {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKillDestVariable = "QS_BACKUP_KILL_DEST";
constexpr const char* kKillHomeVariable = "QS_BACKUP_KILL_HOME";

void put_file_text(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

std::vector<fs::path> work_folders_in(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename().string().starts_with(".qs-backup-")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string nanos_now() {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// What a backup killed while it copied into `folder` leaves there.
fs::path plant_work_folder(const fs::path& folder, pid_t pid, const std::string& nanos, int counter) {
  const fs::path p = folder / (".qs-backup-" + std::to_string(pid) + "-" + nanos + "-" + std::to_string(counter));
  fs::create_directories(p);
  put_file_text(p / "wallet.dat", "a whole copy of the wallet");
  return p;
}

InvokeAnswer run_backup_now(HeadlessShell& shell, const fs::path& dest) {
  Json payload = Json::object();
  payload["dest"] = dest.string();
  return shell.invoke("main", "backup_now", payload).wait();
}

// Not a test: the backup the suite kills. It stages (the node held in the
// last call of staging, the wallet and the shop's files already copied)
// and is killed there.
TEST(BackupKilledHelper, DISABLED_HeldInStaging) {
  const char* dest = std::getenv(kKillDestVariable);
  const char* home = std::getenv(kKillHomeVariable);
  ASSERT_TRUE(dest && home);
  // The suite's data home (the test programs' own start clears the name).
  ::setenv("QUORN_DOROD_HOME", home, 1);
  auto registry = std::make_shared<Registry>();
  register_backup_run_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  auto answer = run_backup_now(shell, dest);
  ADD_FAILURE() << "the helper was not killed: " << answer.error;
}

class BackupLeftovers : public test::SimSuite {
 protected:
  void SetUp() override {
    SimSuite::SetUp();
    home_ = std::make_unique<test::NodeHome>(env_->node.datadir());
    env_->node.call("sim_backupwallet", R"([{"mode":"sqlite"}])");
    put_file_text(app_home_dir() / "shop.json", R"({"name":"가게"})");
    auto registry = std::make_shared<Registry>();
    register_backup_run_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
    fs::create_directories(dest());
  }
  fs::path dest() const { return tmp_.path() / "drive"; }
  static fs::path home() { return app_home_dir(); }

  // A backup_now in another process, held by the node once its staging
  // folder holds the wallet; answers when the node has it.
  std::unique_ptr<test::SimProcess> start_held_backup() {
    const int asked = env_->calls_of("getwalletinfo");
    env_->node.fault("hold", "getwalletinfo", 60);
    auto child = std::make_unique<test::SimProcess>();
    std::string error;
    EXPECT_TRUE(child->spawn({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                              "--gtest_filter=BackupKilledHelper.DISABLED_HeldInStaging"},
                             {{kKillDestVariable, dest().string()}, {kKillHomeVariable, home().string()}},
                             tmp_.path() / "helper", &error))
        << error;
    EXPECT_TRUE(test::eventually([&] { return env_->calls_of("getwalletinfo") > asked; }))
        << child->stdout_text() << child->stderr_text();
    return child;
  }
  void kill_held(test::SimProcess& child) {
    ::kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait_exit(30), 128 + SIGKILL);
    env_->node.result("sim_release");
  }

  std::unique_ptr<test::NodeHome> home_;
  test::TempDir tmp_{"qs-backup-leftovers"};
  HeadlessShell shell_;
};

// A backup killed midway leaves its staging folder (a full copy of the
// wallet) in the data home and, killed while it copied, one in the
// destination: both stay while their process runs, and go once it is gone,
// before the next backup into those places.
TEST_F(BackupLeftovers, AKilledBackupsCopiesGoBeforeTheNextBackup) {
  fs::create_directories(tmp_.path() / "helper");
  auto helper = start_held_backup();
  const auto staged = work_folders_in(home());
  ASSERT_EQ(staged.size(), 1u);
  EXPECT_TRUE(fs::exists(staged[0] / "wallet.dat"));
  EXPECT_TRUE(fs::exists(staged[0] / "shop.json"));

  // Another backup meanwhile finishes and leaves the running one alone.
  auto beside = run_backup_now(shell_, dest());
  ASSERT_FALSE(beside.is_error()) << beside.error;
  EXPECT_EQ(work_folders_in(home()), staged);

  const pid_t killed = helper->pid();
  kill_held(*helper);
  plant_work_folder(dest(), killed, nanos_now(), 1);
  EXPECT_EQ(work_folders_in(home()), staged);

  auto next = run_backup_now(shell_, dest());
  ASSERT_FALSE(next.is_error()) << next.error;
  EXPECT_TRUE(work_folders_in(home()).empty());
  EXPECT_TRUE(work_folders_in(dest()).empty());
  int sets = 0;
  for (const auto& e : fs::directory_iterator(dest())) {
    EXPECT_TRUE(verify_backup_against_receipt(e.path())) << e.path();
    ++sets;
  }
  EXPECT_EQ(sets, 2);
}

// At start the data home, its "backups" and the last backup's folder are
// swept. A pid that names a live process counts only when that process
// started before the folder was made; a folder beside a publication's lock
// stays for the owner to look at.
TEST_F(BackupLeftovers, TheStartSweepsWhatNoRunningBackupHolds) {
  auto made = run_backup_now(shell_, dest());
  ASSERT_FALSE(made.is_error()) << made.error;
  const pid_t self = ::getpid();
  const fs::path reused = plant_work_folder(home(), self, "1000000000", 0);
  const fs::path live = plant_work_folder(home(), self, nanos_now(), 7);
  const fs::path day = plant_work_folder(home() / "backups", 999999999, nanos_now(), 2);
  const fs::path last = plant_work_folder(dest(), 999999999, nanos_now(), 3);
  const fs::path not_ours = home() / ".qs-backup-notes";
  fs::create_directories(not_ours);

  backup_subsystem().setup_task();
  // The sweep runs on a blocking thread of its own.
  ASSERT_TRUE(test::eventually([&] { return !fs::exists(reused) && !fs::exists(day) && !fs::exists(last); }));
  EXPECT_TRUE(fs::exists(live / "wallet.dat"));
  EXPECT_TRUE(fs::exists(not_ours));

  // The last backup an archive whose publication stopped: its lock and the
  // copies beside it stay until the owner removes the lock.
  const fs::path place = tmp_.path() / "stick" / "Quillstone-Backup";
  const fs::path recovery = plant_work_folder(place, 999999999, nanos_now(), 4);
  put_file_text(recovery / "RECOVERY.txt", "Quillstone interrupted backup publication\n");
  put_file_text(place / ".Quillstone.zip.publish-lock", "Quillstone backup publication\nprocess=999999999\n");
  put_file_text(home() / "backup-last.json",
                R"({"at":1,"dest":")" + (place / "Quillstone.zip").string() + R"(","count":1})");
  remove_backup_leftovers_at_start();
  EXPECT_TRUE(fs::exists(recovery / "wallet.dat"));
  fs::remove(place / ".Quillstone.zip.publish-lock");
  remove_backup_leftovers_at_start();
  EXPECT_FALSE(fs::exists(recovery));
  fs::remove_all(live);
}

}  // namespace
}  // namespace qs::backup
