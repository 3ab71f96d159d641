/*
 * Exercises moving wallet.dat out of the way under a dated name and bringing such a file back
 * later. Both operations take the in-process restore flag, the lock on the application folder and
 * the node folder for themselves, and must give them up whether they succeed or fail. The tests
 * also hold them to never overwriting a wallet: a taken name leads to a numbered one, and a failed
 * move leaves wallet.dat as it was.
 */
#include "recovery/wallet_aside.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/clock.h"
#include "recovery/restore_lock.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// 2024-01-02 03:04:05 UTC.
constexpr std::int64_t kSecondOfJanuary = 1704164645;

class WalletAside : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(node_);
    // The clock is pinned because the dated names come from it; the setter takes milliseconds
    // while the constant is in seconds. TearDown clears it so later tests see real time.
    set_test_clock_ms(kSecondOfJanuary * 1000);
  }
  void TearDown() override { clear_test_clock(); }
  void put(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }
  qs::test::TempDir dir_{"qs-wallet-aside"};
  // SetUp creates node_ but not app_, so the moves below begin without an application folder.
  fs::path app_ = dir_ / "app";
  fs::path node_ = dir_ / "node";
};

// The last argument is the attempt: 1 adds nothing, 2 appends "-2". A time before 1970 is treated
// as the epoch, so -5 gives 19700101-000000 and not a date in 1969.
TEST_F(WalletAside, NamesCarryLabelDateAndTimeZeroPadded) {
  EXPECT_EQ(dated_wallet_name("wallet.dat.before-words-", kSecondOfJanuary, 1),
            "wallet.dat.before-words-20240102-030405");
  EXPECT_EQ(dated_wallet_name("wallet.dat.empty-words-", kSecondOfJanuary, 2),
            "wallet.dat.empty-words-20240102-030405-2");
  EXPECT_EQ(dated_wallet_name("wallet.dat.from-words-", -5, 1), "wallet.dat.from-words-19700101-000000");
}

TEST_F(WalletAside, SetAsideTakesTheFirstFreeNameAndKeepsTheFile) {
  const std::string base = "wallet.dat.before-words-20240102-030405";
  // The plain name and "-2" are both occupied, so the third attempt is the first that can succeed.
  put(node_ / base, "older");
  put(node_ / (base + "-2"), "older still");
  put(node_ / "wallet.dat", "the wallet");
  auto moved = set_aside_wallet_file(app_, node_, "before-words");
  ASSERT_TRUE(moved.ok()) << moved.message();
  // Two layers: the result says whether the operation worked, the optional inside it whether there
  // was a wallet to move. Hence the double dereference for the name.
  ASSERT_TRUE(moved->has_value());
  EXPECT_EQ(**moved, base + "-3");
  EXPECT_FALSE(fs::exists(node_ / "wallet.dat"));
  EXPECT_EQ(qs::test::read_text(node_ / (base + "-3")), "the wallet");
  EXPECT_EQ(qs::test::read_text(node_ / base), "older");
  EXPECT_FALSE(restore_in_progress_for_tests());
  EXPECT_TRUE(lock_node_folder_for_restore(node_).ok());  // released
}

TEST_F(WalletAside, NoWalletMovesNothingAndReleasesEverything) {
  auto moved = set_aside_wallet_file(app_, node_, "before-words");
  ASSERT_TRUE(moved.ok()) << moved.message();
  // Having no wallet is a success with an empty optional, so callers must test the inner value
  // before using the name.
  EXPECT_FALSE(moved->has_value());
  EXPECT_FALSE(restore_in_progress_for_tests());
  EXPECT_TRUE(acquire_restore_lock(app_).ok());
  EXPECT_TRUE(lock_node_folder_for_restore(node_).ok());
}

TEST_F(WalletAside, ARunningRestoreKeepsTheWalletInPlace) {
  put(node_ / "wallet.dat", "the wallet");
  // First obstacle: the flag for a restore within this process. The refused call did not set it
  // and so must not clear it.
  ASSERT_TRUE(claim_restore_in_progress());
  auto refused = set_aside_wallet_file(app_, node_, "before-words");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), kOtherRestoreText);
  EXPECT_TRUE(restore_in_progress_for_tests());  // the holder's flag is left alone
  // Without this the next call would be refused by the flag and never reach the folder lock.
  clear_restore_in_progress();

  // Second obstacle: the lock on the application folder, held by this variable until the test
  // ends. This time the call claims the flag itself, so it has to drop it again on failure.
  auto other_copy = acquire_restore_lock(app_);
  ASSERT_TRUE(other_copy.ok());
  auto locked_out = put_aside_wallet_back(app_, node_, "wallet.dat.x");
  ASSERT_FALSE(locked_out.ok());
  EXPECT_EQ(locked_out.message(), restore_busy_message({}));
  EXPECT_FALSE(restore_in_progress_for_tests());
  EXPECT_EQ(qs::test::read_text(node_ / "wallet.dat"), "the wallet");
}

TEST_F(WalletAside, MoveNeverReplacesAFile) {
  put(dir_ / "a", "a");
  put(dir_ / "b", "b");
  auto taken = move_file_no_clobber_for_tests(dir_ / "a", dir_ / "b");
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.message(), kAsidePlaceTakenText);
  // A link to nothing still occupies its name, though fs::exists follows it and reports false. A
  // check built on exists alone would take this place for free.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  auto dangling = move_file_no_clobber_for_tests(dir_ / "a", dir_ / "dangling");
  ASSERT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.message(), kAsidePlaceTakenText);
  EXPECT_EQ(qs::test::read_text(dir_ / "a"), "a");

  // A missing source gives the rename error, distinct from the message for a taken destination.
  auto missing = move_file_no_clobber_for_tests(dir_ / "none", dir_ / "c");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message(), kWalletRenameFailedText);

  ASSERT_TRUE(move_file_no_clobber_for_tests(dir_ / "a", dir_ / "c").ok());
  EXPECT_FALSE(fs::exists(dir_ / "a"));
  EXPECT_EQ(qs::test::read_text(dir_ / "c"), "a");
}

TEST_F(WalletAside, PutBackSetsTheWordsWalletAsideAndRestoresTheOldOne) {
  put(node_ / "wallet.dat.before-words-20231231-235959", "old wallet");
  put(node_ / "wallet.dat", "words wallet");
  // Occupies the name that the pinned clock would give the words wallet, which pushes that wallet
  // to the "-2" name.
  put(node_ / "wallet.dat.from-words-20240102-030405", "an earlier undo");
  ASSERT_TRUE(put_aside_wallet_back(app_, node_, "wallet.dat.before-words-20231231-235959").ok());
  EXPECT_EQ(qs::test::read_text(node_ / "wallet.dat"), "old wallet");
  EXPECT_EQ(qs::test::read_text(node_ / "wallet.dat.from-words-20240102-030405-2"), "words wallet");
  EXPECT_EQ(qs::test::read_text(node_ / "wallet.dat.from-words-20240102-030405"), "an earlier undo");
  EXPECT_FALSE(fs::exists(node_ / "wallet.dat.before-words-20231231-235959"));
  EXPECT_FALSE(restore_in_progress_for_tests());

  // The old wallet cannot be moved back: the words wallet keeps its name.
  put(node_ / "wallet.dat", "words wallet again");
  // No file has this name, so the swap cannot finish. The words wallet must end up as wallet.dat
  // again, or the node would be left without one.
  auto gone = put_aside_wallet_back(app_, node_, "wallet.dat.before-words-19990101-000000");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.message(), kWalletRenameFailedText);
  EXPECT_EQ(qs::test::read_text(node_ / "wallet.dat"), "words wallet again");
  int dated = 0;
  // Each match adds 1. The two expected files are the earlier undo and the "-2" from the
  // successful swap; a third would be a leftover of the failed attempt.
  for (const auto& e : fs::directory_iterator(node_)) dated += e.path().filename().string().starts_with("wallet.dat.from-words-");
  EXPECT_EQ(dated, 2);
  put(node_ / "wallet.dat", "old wallet");

  // A name that would leave the node folder is not followed.
  auto escaping = put_aside_wallet_back(app_, node_, "../elsewhere");
  ASSERT_FALSE(escaping.ok());
  EXPECT_EQ(escaping.message(), kWalletRenameFailedText);
  EXPECT_EQ(qs::test::read_text(node_ / "wallet.dat"), "old wallet");
}

// Uses a real node process folder instead of the fixture: the move needs the node folder to
// itself, so it is refused while the node runs and the same call succeeds once it has stopped.
TEST(WalletAsideSimNode, NothingMovesUnderARunningNode) {
  qs::test::SimNode node;
  ASSERT_TRUE(node.start()) << node.last_error() << node.stderr_text();
  qs::test::TempDir app("qs-wallet-aside-app");
  const fs::path netdir = node.netdir();
  ASSERT_TRUE(fs::exists(netdir / "wallet.dat"));
  const std::string before = qs::test::read_text(netdir / "wallet.dat");
  auto refused = set_aside_wallet_file(app.path(), netdir, "before-words");
  ASSERT_FALSE(refused.ok());
  // Searches for the sentence rather than comparing the whole message, so text around it does not
  // matter.
  EXPECT_NE(refused.message().find("노드 폴더를 단독으로 사용할 수 없습니다."), std::string::npos) << refused.message();
  EXPECT_EQ(qs::test::read_text(netdir / "wallet.dat"), before);
  EXPECT_FALSE(restore_in_progress_for_tests());
  node.stop();
  auto moved = set_aside_wallet_file(app.path(), netdir, "before-words");
  ASSERT_TRUE(moved.ok()) << moved.message();
  ASSERT_TRUE(moved->has_value());
  EXPECT_FALSE(fs::exists(netdir / "wallet.dat"));
  EXPECT_EQ(qs::test::read_text(netdir / **moved), before);
}

}  // namespace
}  // namespace qs::recovery
