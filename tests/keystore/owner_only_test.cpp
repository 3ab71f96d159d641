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

TEST_F(LooseUmask, NewFileIsWholeOwnerOnlyAndNeverReplaced) {
  const auto path = dir_ / "cloud-backup.key";
  ASSERT_TRUE(write_new_owner_only_file(path, "first key\n"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(slurp(path), "first key\n");
  auto again = write_new_owner_only_file(path, "second key\n");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error_kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(slurp(path), "first key\n");

  // A link at the name is never followed into its target.
  const auto target = dir_ / "elsewhere";
  std::filesystem::create_symlink(target, dir_ / "link");
  EXPECT_FALSE(write_new_owner_only_file(dir_ / "link", "k"));
  EXPECT_FALSE(std::filesystem::exists(target));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    const auto name = e.path().filename().string();
    EXPECT_TRUE(name == "cloud-backup.key" || name == "link") << "left behind: " << name;
  }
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
  auto created = write_new_owner_only_file(with_nul, "k");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.message(), kNulInPathText);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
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
