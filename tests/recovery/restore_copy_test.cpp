/*
 * Runs the low-level steps of a restore on real files in a temporary folder: opening a source,
 * picking a free sibling name, copying with a digest, and moving a staged file over its target.
 * The fixture's folder() supplies the directory descriptor that the functions ending in _at work
 * through, while put() creates the files they meet. Besides the returned result, the cases look at
 * what lies on disk afterwards, because a refused step must not cost the user the file that was
 * already there. The message and error kind are compared too, so that one refusal cannot pass for
 * another.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "base/text.h"
#include "recovery/copy_verify.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// The digest is raw bytes, so its size is passed along; a zero byte inside it does not end the
// view.
std::string digest_hex(const FileDigest& d) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

// gtest builds a new fixture for each test, so dir_ starts empty and names left by one test cannot
// collide with those of the next.
class RestoreCopy : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the content is written
  // out before the path is returned. An existing file of that name is truncated.
  fs::path put(const std::string& name, std::string_view content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
    return dir_ / name;
  }
  // Opens without checking the file type, unlike open_regular_file, so the copy tests depend only
  // on the descriptor they hand over.
  UniqueFd open_plain(const fs::path& p) { return UniqueFd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)); }
  // The test folder held, as the restore holds the folder it writes in.
  UniqueFd folder() { return UniqueFd(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }
  qs::test::TempDir dir_{"qs-restore-copy"};
};

// The three wrong kinds go through both openers, by full path and by name under a held folder, and
// both must give the same text.
TEST_F(RestoreCopy, OnlyPlainRegularFilesOpen) {
  const fs::path file = put("wallet.dat", "w");
  fs::create_symlink(file, dir_ / "link.dat");
  fs::create_directory(dir_ / "folder.dat");
  // Nobody opens the writing end of this pipe. An opener that used a plain blocking read-only open
  // would hang here instead of returning a refusal.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.dat").c_str(), 0600), 0);

  struct Case {
    const char* name;
    std::string_view text;
  };
  for (const Case& c : {Case{"link.dat", kOnlyRegularFilesText}, Case{"folder.dat", kOnlyRegularFilesText},
                        Case{"pipe.dat", kOnlyRegularFilesText}}) {
    auto by_path = open_regular_file(dir_ / c.name);
    ASSERT_FALSE(by_path.ok()) << c.name;
    EXPECT_EQ(by_path.message(), c.text) << c.name;
    UniqueFd dir(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    auto held = open_regular_file_at(dir.get(), c.name);
    ASSERT_FALSE(held.ok()) << c.name;
    EXPECT_EQ(held.message(), c.text) << c.name;
  }
  // A name that does not exist is told apart from a wrong file type by its error kind, not by
  // kOnlyRegularFilesText.
  auto missing = open_regular_file(dir_ / "none.dat");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error_kind(), ErrorKind::NotFound);
  EXPECT_TRUE(open_regular_file(file).ok());
}

TEST_F(RestoreCopy, SiblingNamesAreUniqueAndGiveUpAfter64Taken) {
  const fs::path target = dir_ / "wallet.dat";
  // Fixing the process-wide counter makes the names predictable: this call uses 1000, the failing
  // call below goes through 1001 to 1064, and the last one starts at 1065.
  sibling_attempt_counter() = 1000;
  auto first = create_unique_sibling_at(folder().get(), target, kBeforeRestoreTag);
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->name, ".wallet.dat.before-restore-" + std::to_string(::getpid()) + "-1000");
  EXPECT_EQ(first->path, dir_ / first->name);

  // The next 64 attempts' names all exist ...
  for (int n = 1001; n < 1001 + 64; ++n) put(sibling_name("wallet.dat", kBeforeRestoreTag, n), "");
  auto none = create_unique_sibling_at(folder().get(), target, kBeforeRestoreTag);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.message(), kNoSiblingPlaceText);

  // ... and one free name among the next 64 is taken.
  for (int n = 1065; n < 1065 + 64; ++n)
    if (n != 1100) put(sibling_name("wallet.dat", kBeforeRestoreTag, n), "");
  // A failed call still uses up its 64 numbers, so this one begins at 1065, finds 1065 to 1099
  // taken and stops at 1100, the only gap left by the loop.
  auto one = create_unique_sibling_at(folder().get(), target, kBeforeRestoreTag);
  ASSERT_TRUE(one.ok()) << one.message();
  EXPECT_EQ(one->name, sibling_name("wallet.dat", kBeforeRestoreTag, 1100));

  // A path that ends in a separator has an empty filename, so there is nothing to build a sibling
  // name from.
  auto nameless = create_unique_sibling_at(folder().get(), dir_ / "folder" / "", kBeforeRestoreTag);
  ASSERT_FALSE(nameless.ok());
  EXPECT_EQ(nameless.message(), kMissingDestinationNameText);
}

// Copies by descriptor and compares content, place and digest; the copy must lie beside the target
// so that it can later be moved into place within one folder.
TEST_F(RestoreCopy, CopyIsProvenByItsDigest) {
  const fs::path source = put("backup.dat", std::string(200000, 'q'));
  UniqueFd src = open_plain(source);
  auto copy = copy_verified(src.get(), dir_ / "wallet.dat", kStageTag);
  ASSERT_TRUE(copy.ok()) << copy.message();
  EXPECT_EQ(qs::test::read_text(copy->path), std::string(200000, 'q'));
  EXPECT_EQ(copy->path.parent_path(), dir_.path());
  // The same descriptor has just been read for the copy. Equal digests show that hashing covers
  // the whole file again and not merely what follows the last read position.
  auto again = sha256_of_open_file(src.get());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, copy->digest);

  // An empty source is copied without complaint at this level; restore_one_file is where an empty
  // backup is refused.
  UniqueFd empty = open_plain(put("empty.dat", ""));
  auto empty_copy = copy_verified(empty.get(), dir_ / "x.json", kStageTag);
  ASSERT_TRUE(empty_copy.ok());
  EXPECT_EQ(digest_hex(empty_copy->digest), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(RestoreCopy, SourceThatChangesWhileCopiedIsRefusedAndTheCopyRemoved) {
  // The process's own I/O counters change with every read of them.
  UniqueFd changing(::open("/proc/self/io", O_RDONLY | O_CLOEXEC));
  // The file is there only if the kernel keeps per-process I/O counts, so a system without them
  // stops here rather than at a misleading copy result.
  ASSERT_TRUE(changing.valid());
  auto copy = copy_verified(changing.get(), dir_ / "wallet.dat", kStageTag);
  ASSERT_FALSE(copy.ok());
  EXPECT_EQ(copy.message(), kCopyMismatchText);
  // The folder was empty at the start, so any entry at all is a failure, be it the staged copy or
  // a target that should not have been made.
  for (const auto& e : fs::directory_iterator(dir_.path())) ADD_FAILURE() << "left behind: " << e.path();
}

TEST_F(RestoreCopy, InstallKeepsThePreviousFileUnderItsOwnName) {
  const fs::path target = put("shop.json", "old");
  const fs::path staged = put(".shop.json.restore-stage-1-1", "new");
  std::optional<fs::path> kept;
  bool changed = false;
  // The `true` says that a previous file is expected. `kept` receives the second name given to it,
  // and `changed` reports whether the target was altered.
  ASSERT_TRUE(install_staged_file_at(folder().get(), staged, target, true, kept, changed).ok());
  EXPECT_TRUE(changed);
  ASSERT_TRUE(kept.has_value());
  EXPECT_NE(kept->filename().string().find(".shop.json.before-restore-at-replace-"), std::string::npos) << *kept;
  EXPECT_EQ(qs::test::read_text(*kept), "old");
  EXPECT_EQ(qs::test::read_text(target), "new");
  // The staged file is moved, not copied, so its own name disappears once the target has the new
  // content.
  EXPECT_FALSE(fs::exists(staged));

  const fs::path fresh = dir_ / "tickets.json";
  const fs::path staged2 = put(".tickets.json.restore-stage-1-2", "t");
  std::optional<fs::path> none;
  bool changed2 = false;
  // With `false` there is no previous file to keep, so `none` stays empty although the target did
  // change.
  ASSERT_TRUE(install_staged_file_at(folder().get(), staged2, fresh, false, none, changed2).ok());
  EXPECT_TRUE(changed2);
  EXPECT_FALSE(none.has_value());
  EXPECT_EQ(qs::test::read_text(fresh), "t");
}

TEST_F(RestoreCopy, FailedInstallRemovesNothing) {
  // The staged copy is gone: the previous file has its second name, the
  // target is untouched.
  const fs::path target = put("shop.json", "old");
  std::optional<fs::path> kept;
  bool changed = false;
  // The staged name was never created, so the move fails. `kept` is filled all the same, which
  // shows that the old file gets its second name before the move is tried.
  auto r = install_staged_file_at(folder().get(), dir_ / ".shop.json.restore-stage-9-9", target, true, kept, changed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error_kind(), ErrorKind::NotFound);
  EXPECT_EQ(qs::test::read_text(target), "old");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(qs::test::read_text(*kept), "old");

  // A file that appeared where none was is never replaced.
  const fs::path appeared = put("orders.json", "someone else's");
  const fs::path staged = put(".orders.json.restore-stage-9-10", "ours");
  std::optional<fs::path> none;
  bool untouched = false;
  // The caller says no file was there, yet one is. The move must fail rather than overwrite it,
  // and the staged file stays for the caller to deal with.
  auto refused = install_staged_file_at(folder().get(), staged, appeared, false, none, untouched);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_kind(), ErrorKind::AlreadyExists);
  EXPECT_FALSE(untouched);
  EXPECT_EQ(qs::test::read_text(appeared), "someone else's");
  EXPECT_EQ(qs::test::read_text(staged), "ours");
}

}  // namespace
}  // namespace qs::recovery
