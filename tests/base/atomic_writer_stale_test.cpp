// Temporaries left behind by writers that were killed before their rename.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/temp_dir.h"

namespace qs {
namespace {

// A child that only waits to be killed.
pid_t start_sleeper() {
  pid_t pid = ::fork();
  if (pid == 0) {
    for (;;) ::pause();
  }
  return pid;
}

// Killed and reaped: its pid names no process any more.
void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

class StaleTemporaries : public ::testing::Test {
 protected:
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "rpcpassword=hunter2\n"; }
  std::set<std::string> names() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }
  std::set<std::string> temporaries_of(const std::string& target) {
    std::set<std::string> out;
    for (const auto& n : names())
      if (n.rfind(target + ".tmp-", 0) == 0 || n.rfind(target + ".bak.tmp-", 0) == 0) out.insert(n);
    return out;
  }

  test::TempDir tmp_{"qs-stale"};
  const fs::path dir_ = tmp_.path();
};

TEST_F(StaleTemporaries, OnlyTheTargetsTemporariesOfGoneWritersAreRemoved) {
  const pid_t live = start_sleeper();
  ASSERT_GT(live, 0);
  const pid_t dead = start_sleeper();
  ASSERT_GT(dead, 0);
  kill_and_reap(dead);
  const std::string L = std::to_string(live);
  const std::string D = std::to_string(dead);
  const std::string self = std::to_string(::getpid());

  const std::set<std::string> stale = {
      "dorod.conf.tmp-" + D + "-1",
      "dorod.conf.tmp-" + D + "-1700000000123456789",
      "dorod.conf.bak.tmp-" + D + "-5",
      // An earlier process that had our pid; no writer here has it open.
      "dorod.conf.tmp-" + self + "-7",
      "dorod.conf.bak.tmp-" + self + "-8",
  };
  const std::set<std::string> kept = {
      // A writer that is still running.
      "dorod.conf.tmp-" + L + "-1",
      "dorod.conf.bak.tmp-" + L + "-2",
      // Not of the exact form.
      "dorod.conf.tmp-notes",
      "dorod.conf.bak.tmp-notes",
      "dorod.conf.tmp-" + D,
      "dorod.conf.tmp-" + D + "-",
      "dorod.conf.tmp--" + D,
      "dorod.conf.tmp-" + D + "-12x",
      "dorod.conf.tmp-" + D + "-1.old",
      "dorod.conf.tmp-" + D + "-1-2",
      "dorod.conf.tmp-0-1",
      "dorod.conf.tmp",
      // Other targets' temporaries.
      "other.conf.tmp-" + D + "-1",
      "xdorod.conf.tmp-" + D + "-1",
      "dorod.conf.bak.bak.tmp-" + D + "-1",
      "dorod.tmp-" + D + "-1",
  };
  for (const auto& n : stale) touch(n);
  for (const auto& n : kept) touch(n);

  WriteOptions options;
  options.owner_only = true;
  options.keep_backup = true;
  ASSERT_TRUE(write_file_atomic(dir_ / "dorod.conf", "rpcpassword=new\n", options).ok());

  std::set<std::string> expected = kept;
  expected.insert("dorod.conf");
  EXPECT_EQ(names(), expected);

  // Once its writer is gone, the live one's temporaries go too.
  kill_and_reap(live);
  ASSERT_TRUE(write_file_atomic(dir_ / "dorod.conf", "rpcpassword=newer\n", options).ok());
  expected.erase("dorod.conf.tmp-" + L + "-1");
  expected.erase("dorod.conf.bak.tmp-" + L + "-2");
  expected.insert("dorod.conf.bak");
  EXPECT_EQ(names(), expected);
}

TEST_F(StaleTemporaries, AWriteWithAFixedTemporaryNameSweepsToo) {
  const pid_t dead = start_sleeper();
  ASSERT_GT(dead, 0);
  kill_and_reap(dead);
  touch("dorod.conf.tmp-" + std::to_string(dead) + "-1");
  touch("dorod.conf.bak.tmp-" + std::to_string(dead) + "-2");
  WriteOptions options;
  options.temp_name = "dorod.conf.tmp";
  ASSERT_TRUE(write_file_atomic(dir_ / "dorod.conf", "x", options).ok());
  EXPECT_EQ(names(), std::set<std::string>{"dorod.conf"});
}

// A writer whose ".bak" copy is in flight must not lose its temporary to a
// writer of "<name>.bak" itself, nor to one that reaches the same folder by
// another path: both sweep that pattern under a lock of their own.
TEST_F(StaleTemporaries, ConcurrentWritersNeverSweepEachOthersTemporaries) {
  fs::create_directory_symlink(dir_, dir_ / "again");
  const std::string content(256 << 10, 'c');
  WriteOptions backup;
  backup.keep_backup = true;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  const fs::path paths[] = {dir_ / "node.conf", dir_ / "node.conf.bak", dir_ / "again" / "node.conf",
                            dir_ / "again" / "node.conf.bak"};
  for (const auto& path : paths) {
    for (int copy = 0; copy < 2; ++copy) {
      threads.emplace_back([&, path] {
        for (int round = 0; round < 40; ++round)
          if (!write_file_atomic(path, content, backup).ok()) ++failures;
      });
    }
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(temporaries_of("node.conf"), (std::set<std::string>{}));
}

// A writer killed in the middle of big writes with a ".bak" copy; the next
// write cleans up after it.
TEST_F(StaleTemporaries, AKilledWriterLeavesNothingAfterTheNextWrite) {
  const fs::path target = dir_ / "wallet.conf";
  WriteOptions options;
  options.owner_only = true;
  options.keep_backup = true;
  std::set<std::string> left;
  for (int attempt = 0; attempt < 20 && left.empty(); ++attempt) {
    const std::string big(8 << 20, static_cast<char>('a' + attempt));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) (void)write_file_atomic(target, big, options);
    }
    // Kill it once it has a temporary on disk.
    for (long polls = 0; polls < 1000000 && temporaries_of("wallet.conf").empty(); ++polls) {
    }
    kill_and_reap(child);
    left = temporaries_of("wallet.conf");
  }
  ASSERT_FALSE(left.empty()) << "the writer was never caught mid-write";

  ASSERT_TRUE(write_file_atomic(target, "after", options).ok());
  std::set<std::string> expected = {"wallet.conf"};
  if (fs::exists(dir_ / "wallet.conf.bak")) expected.insert("wallet.conf.bak");
  EXPECT_EQ(names(), expected);
}

}  // namespace
}  // namespace qs
