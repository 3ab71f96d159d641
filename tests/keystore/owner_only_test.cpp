#include "keystore/owner_only.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "keystore_home.h"

namespace qs::keystore {
namespace {

using test::mode_of;
using test::slurp;
using test::spit;

// A looser umask than the program's, so the modes below come from the calls.
class LooseUmask : public ::testing::Test {
 protected:
  void SetUp() override { old_ = ::umask(022); }
  void TearDown() override { ::umask(old_); }
  qs::test::TempDir dir_{"qs-owner-only"};
  mode_t old_ = 0;
};

TEST_F(LooseUmask, FileIsNewAndOwnerOnly) {
  const auto path = dir_ / "cloud-backup.key";
  auto created = create_owner_only_file(path);
  ASSERT_TRUE(created) << created.message();
  EXPECT_EQ(mode_of(path), 0600u);
  auto again = create_owner_only_file(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error_kind(), ErrorKind::AlreadyExists);

  // A link at the name is never followed into its target.
  const auto target = dir_ / "elsewhere";
  std::filesystem::create_symlink(target, dir_ / "link");
  EXPECT_FALSE(create_owner_only_file(dir_ / "link"));
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(LooseUmask, FolderIsNewAndOwnerOnly) {
  const auto path = dir_ / "work";
  ASSERT_TRUE(create_owner_only_dir(path));
  EXPECT_EQ(mode_of(path), 0700u);
  auto again = create_owner_only_dir(path);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error_kind(), ErrorKind::AlreadyExists);
}

TEST_F(LooseUmask, NulInPathIsRefusedBeforeTheSystem) {
  const std::filesystem::path with_nul = (dir_.path() / "a").string() + std::string("\0b", 2);
  auto dir = create_owner_only_dir(with_nul);
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.message(), kNulInPathText);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
  auto moved = replace_file_write_through(dir_ / "x", with_nul);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.message(), kNulInPathText);
  EXPECT_FALSE(create_owner_only_file(with_nul));
}

TEST_F(LooseUmask, ReplaceMovesOverTheTarget) {
  spit(dir_ / "new", "fresh");
  spit(dir_ / "old", "stale");
  ASSERT_TRUE(replace_file_write_through(dir_ / "new", dir_ / "old"));
  EXPECT_EQ(slurp(dir_ / "old"), "fresh");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));
  auto missing = replace_file_write_through(dir_ / "gone", dir_ / "old");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error_kind(), ErrorKind::NotFound);
  EXPECT_EQ(slurp(dir_ / "old"), "fresh");
}

TEST_F(LooseUmask, PrivateWriterIsOwnerOnlyWithItsOwnTemporaryName) {
  EXPECT_EQ(private_pending_name("/h/openai.aead", 0xabcULL), "openai.pending-0000000000000abc");
  EXPECT_EQ(private_pending_name("/h/ai-device.seed", ~0ULL), "ai-device.pending-ffffffffffffffff");

  const auto path = dir_ / "groq.aead";
  ASSERT_TRUE(write_private_file_atomic(path, std::string("\0secret", 7)));
  EXPECT_EQ(slurp(path), std::string("\0secret", 7));
  EXPECT_EQ(mode_of(path), 0600u);
  ::chmod(path.c_str(), 0644);
  ASSERT_TRUE(write_private_file_atomic(path, "again"));
  EXPECT_EQ(mode_of(path), 0600u);
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename(), "groq.aead") << "left behind: " << e.path();

  auto failed = write_private_file_atomic(dir_ / "no-such-folder" / "x.aead", "s");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.message(), kPrivateWriteFailedText);
}

}  // namespace
}  // namespace qs::keystore
