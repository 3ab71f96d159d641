/*
 * Checks the locks that keep two restores, or a restore and a running node, from working on the
 * same files. There are three layers: a lock file in the data home, an in-process flag that
 * begin_restore sets around it, and a lock on the node folder with its .lock file. The
 * single-process tests cover refusals, release and files swapped while a lock is held. The later
 * ones bring in a second process and a simulated node, because exclusion between processes cannot
 * be shown from inside one.
 */
#include "recovery/restore_lock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "node_rpc/node_rpc.h"
#include "recovery/restore_open.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// Further detail follows this text, and in most refusals it comes from elsewhere, so those tests
// compare only the beginning.
constexpr std::string_view kBusyPrefix = "노드 폴더를 단독으로 사용할 수 없습니다. 노드를 완전히 종료한 뒤 다시 시도해 주세요: ";

// A data home of its own for each test.
class RestoreLockHome : public ::testing::Test {
 protected:
  // Only the node folder is created. The data home is left missing on purpose, so taking the lock
  // there has to create it.
  void SetUp() override {
    ::setenv("QUORN_DOROD_HOME", (dir_ / "home").c_str(), 1);
    fs::create_directories(node_);
  }
  void TearDown() override { ::unsetenv("QUORN_DOROD_HOME"); }
  fs::path home() const { return dir_ / "home"; }
  // Replaces any earlier record. Only the stage varies, so differing answers from the gate can be
  // put down to it alone.
  void write_words_record(std::string_view stage) {
    fs::create_directories(home());
    std::ofstream(home() / "words-restore.json")
        << R"({"v":1,"stage":")" << stage << R"(","branch":"fresh","rescan":"none","started":1,"updated":2})";
  }
  qs::test::TempDir dir_{"qs-restore-lock"};
  fs::path node_ = dir_ / "node";
};

TEST_F(RestoreLockHome, LockFileIsMadeEmptyAndHeldByOneHolderAtATime) {
  // Neither of the two levels exists yet, so the lock has to create the whole path before its
  // file.
  const fs::path folder = dir_ / "fresh" / "data";
  auto first = acquire_restore_lock(folder);
  ASSERT_TRUE(first.ok()) << first.message();
  const fs::path file = folder / kRestoreLockFileName;
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_EQ(fs::file_size(file), 0u);

  // Every holder has an open file of its own, so a second one is refused
  // even inside this process.
  auto second = acquire_restore_lock(folder);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), restore_busy_message({}));

  // Releasing gives up the lock but leaves the file. The third attempt therefore meets an existing
  // lock file and must still succeed.
  first->release();
  auto third = acquire_restore_lock(folder);
  ASSERT_TRUE(third.ok()) << third.message();  // a file left behind means nothing
  EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(RestoreLockHome, LockFileThatIsNoPlainFileIsRefused) {
  const fs::path as_dir = dir_ / "a";
  fs::create_directories(as_dir / kRestoreLockFileName);
  const fs::path as_link = dir_ / "b";
  fs::create_directories(as_link);
  std::ofstream(dir_ / "elsewhere") << "";
  // The link leads to an ordinary empty file and is refused all the same, so the lock file's own
  // name must not be a link.
  fs::create_symlink(dir_ / "elsewhere", as_link / kRestoreLockFileName);
  for (const fs::path& folder : {as_dir, as_link}) {
    auto r = acquire_restore_lock(folder);
    ASSERT_FALSE(r.ok()) << folder;
    EXPECT_EQ(r.message(), kRestoreLockPathText);
  }
}

// The lock belongs to the open file, not to its name. Once another file stands under the name, a
// second program could lock that one, and both would believe they were alone.
TEST_F(RestoreLockHome, LockFileSwappedAfterLockingIsNoticed) {
  auto lock = acquire_restore_lock(home());
  ASSERT_TRUE(lock.ok()) << lock.message();
  EXPECT_TRUE(check_restore_lock_file_unchanged(*lock).ok());
  fs::remove(home() / kRestoreLockFileName);
  // The new file is just as empty as the old one, so only its identity gives it away. The old one
  // is still held open, so its inode number cannot be reused.
  std::ofstream(home() / kRestoreLockFileName) << "";
  auto changed = check_restore_lock_file_unchanged(*lock);
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.message(), kRestoreLockChangedText);
}

TEST_F(RestoreLockHome, GateAdmitsOneRestoreAndOpensAgainWhenReleased) {
  auto guard = begin_restore();
  ASSERT_TRUE(guard.ok()) << guard.message();
  EXPECT_TRUE(restore_in_progress_for_tests());
  EXPECT_TRUE(fs::exists(home() / kRestoreLockFileName));

  // The text differs from the lock file's busy message: this refusal comes from the in-process
  // flag, which is looked at before the file.
  auto second = begin_restore();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), kOtherRestoreText);
  EXPECT_TRUE(restore_in_progress_for_tests());  // the refusal left the holder's flag alone

  guard->release();
  EXPECT_FALSE(restore_in_progress_for_tests());
  auto again = begin_restore();
  EXPECT_TRUE(again.ok());
}

TEST_F(RestoreLockHome, GateClearsTheFlagWhenTheLockFileCannotBeHad) {
  // Takes only the file and not the flag, so begin_restore gets past its own flag and fails at the
  // file. It must then clear the flag, or no later restore in this process could start.
  auto other = acquire_restore_lock(home());  // as another copy of the program would
  ASSERT_TRUE(other.ok());
  auto refused = begin_restore();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), restore_busy_message({}));
  EXPECT_FALSE(restore_in_progress_for_tests());
}

TEST_F(RestoreLockHome, GateWaitsForAWordsRestore) {
  // In these stages a restore from words is still handling the wallet, so the gate stays shut;
  // from "rescanning" on, the record alone no longer blocks it.
  for (const char* stage : {"set_aside", "creating", "undoing"}) {
    write_words_record(stage);
    auto r = begin_restore();
    ASSERT_FALSE(r.ok()) << stage;
    EXPECT_EQ(r.message(), kWordsRestoreBusyText) << stage;
    EXPECT_FALSE(restore_in_progress_for_tests());
  }
  for (const char* stage : {"rescanning", "done", "closed"}) {
    write_words_record(stage);
    // The guard ends with each pass of the loop and so opens the gate for the next stage.
    auto r = begin_restore();
    EXPECT_TRUE(r.ok()) << stage;
  }
  // The record on disk now says "closed", which was just admitted, so this refusal rests on the
  // rescan flag alone.
  set_wallet_rescan_active(true);
  auto rescanning = begin_restore();
  // Reset ahead of the assertion, because a failing ASSERT returns at once and would leave the
  // process-wide flag set for later tests.
  set_wallet_rescan_active(false);
  ASSERT_FALSE(rescanning.ok());
  EXPECT_EQ(rescanning.message(), kWordsRestoreBusyText);
}

TEST_F(RestoreLockHome, NodeFolderLockHoldsTheFolderAndItsLockFile) {
  auto lock = lock_node_folder_for_restore(node_);
  ASSERT_TRUE(lock.ok()) << lock.message();
  EXPECT_TRUE(fs::is_regular_file(node_ / ".lock"));
  EXPECT_EQ(lock->canonical_folder(), fs::canonical(node_));

  // Inside one process the second attempt is told about another restore, not about a node using
  // the folder, so the user is not asked to stop a node that may not be running.
  auto second = lock_node_folder_for_restore(node_);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), kOtherRestoreText);
  lock->release();
  EXPECT_TRUE(lock_node_folder_for_restore(node_).ok());
}

TEST_F(RestoreLockHome, NodeFolderThatIsNoPlainFolderIsRefused) {
  // Fails while the path is being resolved, which has its own prefix; the plain file below
  // resolves and is refused only for not being a directory.
  auto missing = lock_node_folder_for_restore(dir_ / "nowhere");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(starts_with(missing.message(), kNodeFolderUnresolvedPrefix)) << missing.message();

  std::ofstream(dir_ / "a-file") << "x";
  auto file = lock_node_folder_for_restore(dir_ / "a-file");
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.message(), std::string(kBusyPrefix) + "expected a directory");

  const fs::path dir_lock = dir_ / "n1";
  // One folder has a directory named .lock and the next a link of that name. Both are refused
  // before any lock is taken on what lies behind the name.
  fs::create_directories(dir_lock / ".lock");
  const fs::path link_lock = dir_ / "n2";
  fs::create_directories(link_lock);
  fs::create_symlink(dir_ / "a-file", link_lock / ".lock");
  for (const fs::path& folder : {dir_lock, link_lock}) {
    auto r = lock_node_folder_for_restore(folder);
    ASSERT_FALSE(r.ok()) << folder;
    EXPECT_EQ(r.message(), kNodeLockNotRegularText);
  }
  // Each refusal let go of the in-process mutex.
  EXPECT_TRUE(lock_node_folder_for_restore(node_).ok());
}

// A lock taken earlier proves nothing if the path has since come to mean another folder, so the
// check compares the path as it is now with what is held.
TEST_F(RestoreLockHome, FolderRenamedOrSwappedAfterLockingStopsTheWork) {
  struct Swap {
    const char* what;
    std::function<void(const fs::path& folder)> swap;
  };
  // The second case leads back to the very folder that is locked and is still refused, since a
  // link can be pointed elsewhere at any time. The third has a fresh .lock of its own, so the mere
  // presence of that file is not enough.
  const std::vector<Swap> swaps = {
      {"renamed away", [](const fs::path& f) { fs::rename(f, f.string() + "-moved"); }},
      {"renamed and replaced by a link to it",
       [](const fs::path& f) {
         fs::rename(f, f.string() + "-moved");
         fs::create_directory_symlink(f.string() + "-moved", f);
       }},
      {"replaced by another folder",
       [](const fs::path& f) {
         fs::rename(f, f.string() + "-moved");
         fs::create_directories(f);
         std::ofstream(f / ".lock") << "";
       }},
      {"lock file replaced",
       [](const fs::path& f) {
         fs::remove(f / ".lock");
         std::ofstream(f / ".lock") << "";
       }},
  };
  int n = 0;
  for (const Swap& s : swaps) {
    // Each swap leaves a "-moved" folder behind, so a new number per case, such as swap1 and
    // swap1-moved, keeps them apart.
    const fs::path folder = dir_ / ("swap" + std::to_string(++n));
    fs::create_directories(folder);
    auto lock = lock_node_folder_for_restore(folder);
    ASSERT_TRUE(lock.ok()) << s.what << lock.message();
    // Passing first shows that the refusal below is caused by the swap and not by the way the
    // folder was set up.
    ASSERT_TRUE(check_restore_lock_unchanged(*lock).ok()) << s.what;
    s.swap(folder);
    auto r = check_restore_lock_unchanged(*lock);
    ASSERT_FALSE(r.ok()) << s.what;
    EXPECT_EQ(r.message(), kNodeFolderChangedText) << s.what;
  }
}

TEST_F(RestoreLockHome, FolderGivenThroughALinkIsHeldUnderItsResolvedPath) {
  const fs::path real = dir_ / "real-node";
  const fs::path other = dir_ / "other-node";
  fs::create_directories(real);
  fs::create_directories(other);
  const fs::path link = dir_ / "node-link";
  fs::create_directory_symlink(real, link);
  auto lock = lock_node_folder_for_restore(link);
  ASSERT_TRUE(lock.ok()) << lock.message();
  // Both paths are kept: the one given, to see later whether it still leads to the same place, and
  // the resolved one, to work under.
  EXPECT_EQ(lock->folder(), link);
  EXPECT_EQ(lock->canonical_folder(), fs::canonical(real));
  // The locked folder itself is untouched here. Only the given path now leads to the other folder,
  // and that is enough to stop the work.
  fs::remove(link);
  fs::create_directory_symlink(other, link);
  auto r = check_restore_lock_unchanged(*lock);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), kNodeFolderChangedText);
}

TEST_F(RestoreLockHome, WalletTargetMustBeTheLockedFoldersWallet) {
  auto lock = lock_node_folder_for_restore(node_);
  ASSERT_TRUE(lock.ok()) << lock.message();
  const fs::path canonical = lock->canonical_folder();
  const fs::path backup = dir_ / "backup.dat";
  std::ofstream(backup) << "wallet";
  fs::create_directories(canonical / "sub");

  struct Case {
    fs::path source;
    fs::path target;
    std::string_view text;  // empty: passes
  };
  const fs::path lock_twin = dir_ / "hard-linked-lock";
  // A second name for the held lock file, outside the node folder. It can be recognised only by
  // the file's identity, as its path says nothing.
  fs::create_hard_link(canonical / ".lock", lock_twin);
  // A "." in the path is accepted, but "sub/.." is refused even though it leads to the same wallet
  // file. A name that merely starts with wallet.dat does not count either.
  const std::vector<Case> cases = {
      {backup, canonical / "wallet.dat", ""},
      {backup, canonical / "." / "wallet.dat", ""},
      {backup, dir_ / "wallet.dat", kWalletOutsideNodeFolderText},
      {backup, canonical / "sub" / ".." / "wallet.dat", kWalletOutsideNodeFolderText},
      {backup, canonical / "wallet.dat.x", kWalletOutsideNodeFolderText},
      {lock_twin, canonical / "wallet.dat", kWalletIsLockFileText},
  };
  for (const Case& c : cases) {
    auto r = check_restore_target_folder(*lock, c.source, c.target);
    if (c.text.empty()) {
      EXPECT_TRUE(r.ok()) << c.target << " " << (r.ok() ? "" : r.message());
    } else {
      ASSERT_FALSE(r.ok()) << c.target;
      EXPECT_EQ(r.message(), c.text) << c.target;
    }
  }
}

// Run only as the helper process of the test below: holds both locks until
// told to let go.
TEST(RestoreLockChild, DISABLED_HoldsTheLocksUntilReleased) {
  const char* dir = std::getenv("QS_RESTORE_LOCK_CHILD_DIR");
  ASSERT_NE(dir, nullptr);
  const fs::path root(dir);
  auto restore_lock = acquire_restore_lock(root / "app");
  ASSERT_TRUE(restore_lock.ok()) << restore_lock.message();
  auto node_lock = lock_node_folder_for_restore(root / "node");
  ASSERT_TRUE(node_lock.ok()) << node_lock.message();
  // Written only after both locks are held, so the parent may rely on them as soon as it sees this
  // file.
  std::ofstream(root / "held") << "1";
  // The locks are local variables and go when the test returns. The limit of 60 seconds lets the
  // helper end by itself if the parent never asks it to.
  qs::test::eventually([&] { return fs::exists(root / "release"); }, std::chrono::seconds(60));
}

TEST(RestoreLockAcrossProcesses, AnotherProcessHoldingTheLocksRefusesOurs) {
  qs::test::TempDir dir("qs-restore-lock-x");
  fs::create_directories(dir / "node");
  qs::test::SimProcess child;
  std::string error;
  // Starts this same test program again with a filter for the helper alone. That test is disabled
  // in normal runs, hence the flag that admits it.
  ASSERT_TRUE(child.spawn({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                           "--gtest_filter=RestoreLockChild.DISABLED_HoldsTheLocksUntilReleased"},
                          {{"QS_RESTORE_LOCK_CHILD_DIR", dir.path().string()}}, dir.path(), &error))
      << error;
  // Also stops waiting when the child has ended, so a helper that failed early shows its output at
  // once instead of using up the whole wait.
  ASSERT_TRUE(qs::test::eventually([&] { return fs::exists(dir / "held") || !child.running(); }));
  ASSERT_TRUE(fs::exists(dir / "held")) << child.stdout_text();

  auto ours = acquire_restore_lock(dir / "app");
  ASSERT_FALSE(ours.ok());
  EXPECT_EQ(ours.message(), restore_busy_message({}));
  auto node = lock_node_folder_for_restore(dir / "node");
  ASSERT_FALSE(node.ok());
  EXPECT_TRUE(starts_with(node.message(), kBusyPrefix)) << node.message();
  EXPECT_FALSE(restore_lock_free(dir / "node"));

  std::ofstream(dir / "release") << "1";
  // The child has to be gone before the locks are tried again; otherwise the attempts below could
  // still meet its locks.
  EXPECT_EQ(child.wait_exit(60), 0) << child.stdout_text();
  EXPECT_TRUE(acquire_restore_lock(dir / "app").ok());
  EXPECT_TRUE(restore_lock_free(dir / "node"));
}

TEST(RestoreLockSimNode, RunningNodeKeepsItsFolderAndFlockWouldNotHaveSeenIt) {
  qs::test::SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error() << node.stderr_text();
  const fs::path netdir = node.netdir();
  ASSERT_TRUE(fs::exists(netdir / ".lock"));

  // The running node holds its .lock file, so the restore must be refused with the text that asks
  // for the node to be stopped.
  auto refused = lock_node_folder_for_restore(netdir);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(starts_with(refused.message(), kBusyPrefix)) << refused.message();
  EXPECT_FALSE(restore_lock_free(netdir));

  // flock and the node's POSIX lock do not see each other: a flock-based
  // check would have let the restore in under the running node.
  const int fd = ::open((netdir / ".lock").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Succeeds while the node is running, which is the point: success here says nothing about
  // whether the folder is in use.
  EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ::close(fd);

  node.stop();
  // The .lock file may outlast the node; what counts is that nobody holds it, so the folder is
  // free again after the stop.
  EXPECT_TRUE(restore_lock_free(netdir));
  auto lock = lock_node_folder_for_restore(netdir);
  EXPECT_TRUE(lock.ok()) << lock.message();
}

}  // namespace
}  // namespace qs::recovery
