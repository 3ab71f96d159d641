// The node steps of a words restore: stopping the node for sure (a clean
// stop, a folder another program keeps, a stop that left the wallet
// database's log files), and waiting for the wallet with the node's log
// deciding when the node stopped again.
#include <signal.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "recovery/words_node_log.h"
#include "recovery/words_node_steps.h"
#include "words_sim_fixture.h"

namespace qs::recovery {
namespace {

class WordsNodeSteps : public words_test::WordsSim {
 protected:
  void append_log(const std::string& text) { std::ofstream(node() / "debug.log", std::ios::app) << text; }
};

TEST_F(WordsNodeSteps, StopEndsOnlyWhenTheNodeLetGoOfItsFolder) {
  ASSERT_TRUE(start_outside_node());
  ASSERT_TRUE(stop_node(default_node_target()).ok());
  EXPECT_FALSE(node_answers());
  EXPECT_FALSE(FileLock::is_locked(node() / ".lock"));
  EXPECT_FALSE(fs::exists(node() / "database" / "log.0000000001"));

  // A node that is not running: one pass.
  pure_virtual_ = true;
  const long long before = virtual_ms();
  ASSERT_TRUE(stop_node(default_node_target()).ok());
  EXPECT_EQ(virtual_ms() - before, 1000);
}

TEST_F(WordsNodeSteps, ANodeKilledWithItsWalletOpenIsNoCleanStop) {
  ASSERT_TRUE(start_outside_node());
  ::kill(outside_->pid(), SIGKILL);
  outside_->wait_exit(20);
  EXPECT_TRUE(fs::exists(node() / "database" / "log.0000000001"));
  auto stopped = stop_node(default_node_target());
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.message(), kNodeUncleanText);
}

TEST_F(WordsNodeSteps, AFolderKeptByAnotherProgramIsNoStopAfterFiveMinutes) {
  pure_virtual_ = true;
  auto held = FileLock::try_lock(node() / ".lock");
  ASSERT_TRUE(held.ok());
  const long long before = virtual_ms();
  auto stopped = stop_node(default_node_target());
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.message(), kNodeStopSlowText);
  EXPECT_EQ(virtual_ms() - before, 300000);
}

TEST_F(WordsNodeSteps, TheWaitForTheWalletReadsOnlyTheLogOfThisStart) {
  pure_virtual_ = true;
  const NodeTarget target = default_node_target();
  // A limit of 0: the limit's text before anything is asked.
  EXPECT_EQ(wait_node_wallet(target, 0, nullptr, 0).message(), kNodeSlowText);

  struct Case {
    std::string earlier;  // before log_from
    std::string later;    // after it
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"Shutdown: done\n", "", kNodeSlowText},
      {"", "Shutdown: done\n", kNodeStoppedStartingText},
      {"", "Error: CANNOT OBTAIN A LOCK on data directory\nShutdown: done\n", kNodeOtherProgramText},
      {"", "Error: Cannot obtain a lock\nshutdown: done\n", kNodeSlowText},
  };
  for (const auto& c : cases) {
    fs::remove(node() / "debug.log");
    append_log(c.earlier);
    const std::uint64_t from = debug_log_size(target);
    append_log(c.later);
    auto waited = wait_node_wallet(target, from, nullptr, 900);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.message(), c.text) << c.earlier << "|" << c.later;
  }
}

TEST_F(WordsNodeSteps, ASecondNodeOnTheFolderSaysItCouldNotLockIt) {
  // Another program's node holds the folder and answers elsewhere.
  ASSERT_TRUE(start_outside_node({"-rpcport=" + std::to_string(test::free_loopback_port())}, false));
  const NodeTarget target = default_node_target();
  const std::uint64_t from = debug_log_size(target);
  test::SimProcess second;
  ASSERT_TRUE(second.spawn({(test::sim_support_dir() / "ravend-sim").string(), "-datadir=" + node().string(),
                            "-conf=" + (node() / "dorod.conf").string(), "-daemon=0"},
                           {}, dir_ / "out"));
  EXPECT_NE(second.wait_exit(30), 0);
  const std::string log = read_node_log_since(target, from);
  EXPECT_NE(log.find("Cannot obtain a lock on data directory"), std::string::npos);
  EXPECT_LT(log.find("Cannot obtain a lock"), log.find("Shutdown: done"));
  EXPECT_EQ(wait_node_wallet(target, from, nullptr, 900).message(), kNodeOtherProgramText);
}

}  // namespace
}  // namespace qs::recovery
