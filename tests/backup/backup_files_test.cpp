/*
 * Runs the publication of a finished backup file over an older one, and the file operations
 * beneath it, on real files in temporary directories. Publishing calls a checkpoint with the name
 * of each step it reaches, such as "latest:replace", and treats a failing Status from it as a
 * failure of that step; fail_at() builds such callbacks, which lets the tests stop at a chosen
 * stage or inside the roll-back. The generations have different contents, so reading a file back
 * tells which one it holds. After a failure the destination is either exactly as before, or locked
 * with the old copies kept.
 */
#include "backup/backup_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "backup/backup_set.h"
#include "base/clock.h"
#include "keystore/owner_only.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so tests that must tell absent from empty ask
// fs::exists as well.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces an existing file; the parent folder must exist.
void put(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Fails the first time each named step is reached.
Checkpoint fail_at(std::set<std::string> steps, std::vector<std::string>* seen = nullptr) {
  // Held through a shared pointer so that copies of the callback use up the same set. With a set
  // per copy, a step could fail more than once.
  auto remaining = std::make_shared<std::set<std::string>>(std::move(steps));
  return [remaining, seen](std::string_view step) -> Status {
    // Recorded before the decision, so a step that is made to fail is in the list too.
    if (seen != nullptr) seen->emplace_back(step);
    // erase returns 1 the first time a listed step comes by and 0 afterwards, so a later pass
    // through the same step succeeds.
    if (remaining->erase(std::string(step)) == 1) return fail("injected at " + std::string(step));
    return {};
  };
}

// A destination folder with a latest backup and its previous copy, and a
// finished work file outside it.
class Publication : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dest());
    fs::create_directories(work());
    put(latest(), "backup one");
    put(previous(), "backup zero");
    put(source(), "backup two, the new one");
  }
  fs::path dest() const { return tmp_.path() / "dest"; }
  fs::path work() const { return tmp_.path() / "work"; }
  fs::path latest() const { return dest() / "b.zip"; }
  fs::path previous() const { return dest() / "b-previous.zip"; }
  fs::path source() const { return work() / "archive.zip"; }
  fs::path lock_file() const { return dest() / ".b.zip.publish-lock"; }
  // Everything in the destination besides the two backups.
  std::vector<std::string> leftovers() const {
    // A lock file or work folder that was not cleaned up shows here, which makes an empty result
    // the proof of a tidy end.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dest())) {
      const auto name = e.path().filename().string();
      if (name != "b.zip" && name != "b-previous.zip") out.push_back(name);
    }
    return out;
  }
  // Work folders are recognised by the start of their name; rfind with position 0 tests for a
  // prefix.
  std::vector<fs::path> work_folders() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dest()))
      if (e.path().filename().string().rfind(".qs-backup-", 0) == 0) out.push_back(e.path());
    return out;
  }
  test::TempDir tmp_{"qs-publish"};
};

TEST_F(Publication, PublishesBesideThePreviousCopyAndLeavesNothingElse) {
  std::vector<std::string> seen;
  // The empty set injects nothing, so this callback just records the steps.
  auto done = publish_backup_file(source(), latest(), fail_at({}, &seen));
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_EQ(slurp(latest()), "backup two, the new one");
  EXPECT_EQ(slurp(previous()), "backup one");
  EXPECT_TRUE(leftovers().empty());
  // The steps a publication passes, in order (copies report theirs too).
  std::vector<std::string> swap_steps;
  // Drops names without a colon and the steps of the individual file copies, which leaves the
  // steps of the swap itself. Their order matters: both old files are snapshotted and synced
  // before either is replaced, and the lock is released last.
  for (const auto& s : seen)
    if (s.find(':') != std::string::npos && s.rfind("new:", 0) != 0 && s.rfind("old_", 0) != 0 &&
        s.rfind("next_previous:", 0) != 0)
      swap_steps.push_back(s);
  EXPECT_EQ(swap_steps, (std::vector<std::string>{"snapshots:sync", "previous:replace", "latest:replace",
                                                  "published:sync", "published:verify", "lock:release"}));
}

// All rounds share one destination and one work file. Each round therefore depends on the one
// before having restored both backups, removed its lock and left the work file in place. The steps
// from "latest:replace" on fail after the previous copy has been replaced, so they need a real
// roll-back.
TEST_F(Publication, AFailureAtAnyStepLeavesTheDestinationAsItWas) {
  for (const char* step :
       {"new:read", "new:create", "new:write", "new:sync", "new:verify", "old_latest:read", "old_latest:write",
        "old_latest:verify", "old_previous:create", "old_previous:sync", "snapshots:sync", "next_previous:write",
        "next_previous:verify", "previous:replace", "latest:replace", "published:sync", "published:verify",
        "lock:release"}) {
    SCOPED_TRACE(step);
    auto done = publish_backup_file(source(), latest(), fail_at({step}));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), std::string(kPublishKeptText) + "injected at " + step);
    EXPECT_EQ(slurp(latest()), "backup one");
    EXPECT_EQ(slurp(previous()), "backup zero");
    // The streamed front() is evaluated only if the expectation fails, so it is not called on an
    // empty vector.
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
}

TEST_F(Publication, AFailedRollbackKeepsSnapshotsAndLocksTheDestination) {
  // The first failure comes after both files were replaced; the second hits the attempt to put the
  // old latest file back.
  auto done = publish_backup_file(source(), latest(), fail_at({"published:verify", "rollback_latest:create"}));
  ASSERT_FALSE(done.ok());
  const auto work_dirs = work_folders();
  ASSERT_EQ(work_dirs.size(), 1u);
  const fs::path kept = work_dirs.front();
  // The message gives the folder with the kept copies, the lock file, and then both causes in the
  // order they occurred, joined by "; ".
  EXPECT_EQ(done.message(), std::string(kPublishStuckText) + kept.string() + ". 잠금 파일: " + lock_file().string() +
                                ". 원인: injected at published:verify; injected at rollback_latest:create");
  // The second roll-back still ran: the previous copy is back.
  EXPECT_EQ(slurp(latest()), "backup two, the new one");
  EXPECT_EQ(slurp(previous()), "backup zero");
  // Both snapshots stay, including the one whose roll-back succeeded.
  EXPECT_EQ(slurp(kept / "old-latest"), "backup one");
  EXPECT_EQ(slurp(kept / "old-previous"), "backup zero");
  EXPECT_EQ(slurp(kept / "RECOVERY.txt"), "Quillstone interrupted backup publication\nlatest=" + latest().string() +
                                              "\nprevious=" + previous().string() +
                                              "\nold-latest=true\nold-previous=true\n"
                                              "Do not delete these original copies while the destination lock "
                                              "exists.\n");
  EXPECT_EQ(slurp(lock_file()), "Quillstone backup publication\nprocess=" + std::to_string(::getpid()) + "\n");
  // Until a person looks, nothing publishes there again.
  auto again = publish_backup_file(source(), latest());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.message(), std::string(kPublishLockedText) + lock_file().string());
  // The refused attempt stopped at the lock and created no second work folder.
  EXPECT_EQ(work_folders().size(), 1u);
}

TEST_F(Publication, EachRollbackStepThatFailsEndsInTheKeptState) {
  for (const char* rollback_step : {"rollback_latest:read", "rollback_latest:verify", "rollback_latest:replace",
                                    "rollback_previous:write", "rollback_previous:replace"}) {
    SCOPED_TRACE(rollback_step);
    // A fresh destination for each round, because the kept state leaves a lock that would refuse
    // the next one.
    test::TempDir again("qs-publish-rb");
    const fs::path d = again.path();
    put(d / "b.zip", "backup one");
    put(d / "b-previous.zip", "backup zero");
    // "lock:release" is the last step, so by then both files have been replaced and both
    // roll-backs have work to do.
    auto done = publish_backup_file(source(), d / "b.zip", fail_at({"lock:release", rollback_step}));
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message().rfind(std::string(kPublishStuckText), 0), 0u) << done.message();
    // The leading "; " shows that the roll-back failure is appended to the first cause rather than
    // replacing it.
    EXPECT_NE(done.message().find(std::string("; injected at ") + rollback_step), std::string::npos);
    EXPECT_TRUE(fs::exists(d / ".b.zip.publish-lock"));
  }
}

TEST_F(Publication, ARollbackWithoutAFormerBackupRemovesTheNewOne) {
  // With no former latest file there is nothing to put back, so undoing the publication means
  // removing the new file. The previous copy is not involved.
  fs::remove(latest());
  auto done = publish_backup_file(source(), latest(), fail_at({"published:sync"}));
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.message(), std::string(kPublishKeptText) + "injected at published:sync");
  EXPECT_FALSE(fs::exists(latest()));
  EXPECT_EQ(slurp(previous()), "backup zero");
  EXPECT_TRUE(leftovers().empty());

  // Possible on the same destination because the first failure left no lock behind. Here the
  // removal itself fails, so the new file stays and the lock remains.
  auto stuck = publish_backup_file(source(), latest(), fail_at({"published:sync", "rollback_latest:remove"}));
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.message().rfind(std::string(kPublishStuckText), 0), 0u);
  EXPECT_EQ(slurp(latest()), "backup two, the new one");
  EXPECT_TRUE(fs::exists(lock_file()));
}

// The latest file moves to the previous copy only when there is one. After "first" the previous
// copy is still "backup zero", after "second" it is "first", and after "third" it is "second".
TEST_F(Publication, ThreePublicationsInARowKeepTwoGenerations) {
  fs::remove(latest());
  for (const char* content : {"first", "second", "third"}) {
    put(source(), content);
    auto done = publish_backup_file(source(), latest());
    ASSERT_TRUE(done.ok()) << done.message();
    if (std::string(content) == "first") {
      // No former backup: the existing previous copy is left alone.
      EXPECT_EQ(slurp(previous()), "backup zero");
    }
  }
  EXPECT_EQ(slurp(latest()), "third");
  EXPECT_EQ(slurp(previous()), "second");
  EXPECT_TRUE(leftovers().empty());
}

// Either path being relative is refused, as is a work file that is the latest backup or its
// previous copy, since publishing writes to both of those. The last two cases concern the content
// of the work file and carry the prefix saying the old backup was kept.
TEST_F(Publication, RefusedBeforeAnythingIsTouched) {
  put(work() / "empty.zip", "");
  struct Case {
    fs::path work_file, destination;
    // Compared as the complete message, not just as its beginning.
    std::string starts;
  } cases[] = {
      {"relative.zip", latest(), std::string(kPublishBadPathText)},
      {source(), "b.zip", std::string(kPublishBadPathText)},
      {source(), "/", std::string(kPublishNoFolderText)},
      {latest(), latest(), std::string(kPublishSamePathText)},
      {previous(), latest(), std::string(kPublishSamePathText)},
      {source(), dest() / ".zip", "백업 파일 이름이 비어 있습니다. 다른 이름을 골라 주세요."},
      {work() / "empty.zip", latest(), std::string(kPublishKeptText) + std::string(kEmptyBackupText)},
      {work() / "missing.zip", latest(), std::string(kPublishKeptText) + std::string(kSourceMissingText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.work_file.string() + " -> " + c.destination.string());
    auto done = publish_backup_file(c.work_file, c.destination);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.message(), c.starts);
    EXPECT_EQ(slurp(latest()), "backup one");
    EXPECT_EQ(slurp(previous()), "backup zero");
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST(PreviousBackupPath, NamingRule) {
  // "-previous" goes before the last extension, so a.b.c becomes a.b-previous.c. ".zip.qnlock"
  // counts as one ending and stays whole, a name without an extension gets the suffix at its end,
  // and the case of the ending is preserved.
  const std::pair<const char*, const char*> cases[] = {
      {"/d/backup.zip", "/d/backup-previous.zip"},
      {"/d/x.zip.qnlock", "/d/x-previous.zip.qnlock"},
      {"/d/x.ZIP", "/d/x-previous.ZIP"},
      {"/d/a.b.c", "/d/a.b-previous.c"},
      {"/d/notes", "/d/notes-previous"},
      {"/d/.a.zip.complete.json", "/d/.a.zip.complete-previous.json"},
  };
  for (const auto& [in, out] : cases) {
    auto p = previous_backup_path(in);
    ASSERT_TRUE(p.ok()) << in;
    EXPECT_EQ(p->string(), out);
  }
  // Taking the ending away from ".zip" leaves no name to extend; a path that ends in a slash has
  // no file name at all.
  EXPECT_EQ(previous_backup_path("/d/.zip").message(), "백업 파일 이름이 비어 있습니다. 다른 이름을 골라 주세요.");
  EXPECT_EQ(previous_backup_path("/d/").message(), "백업 파일 이름을 읽지 못했습니다. 저장할 파일 이름을 확인하세요.");
}

class FileChecks : public ::testing::Test {
 protected:
  fs::path at(const char* name) const { return tmp_.path() / name; }
  test::TempDir tmp_{"qs-filechecks"};
};

TEST_F(FileChecks, ComparisonsTellHowFilesDiffer) {
  put(at("a"), "abcdef");
  put(at("same"), "abcdef");
  // Same length as "a" with one byte changed, so only a comparison of content can find it. "short"
  // differs in length and gets a different text.
  put(at("other"), "abcxef");
  put(at("short"), "abc");
  fs::create_directory(at("dir"));
  // The target is identical to itself, yet the link is refused: comparison does not look through
  // links.
  fs::create_symlink(at("a"), at("link"));
  EXPECT_TRUE(compare_files(at("a"), at("same")).ok());
  const std::pair<const char*, std::string_view> cases[] = {
      {"other", kReadbackMismatchText}, {"short", kSizeChangedText},   {"missing", kComparisonMissingText},
      {"dir", kNotRegularFileText},     {"link", kNotRegularFileText},
  };
  for (const auto& [second, text] : cases) {
    auto r = compare_files(at("a"), at(second));
    ASSERT_FALSE(r.ok()) << second;
    EXPECT_EQ(r.message(), text) << second;
  }
  ::mkfifo(at("fifo").c_str(), 0600);
  // Opening a FIFO for reading normally blocks until a writer appears, so the type has to be
  // established without such an open or this test would hang.
  EXPECT_EQ(regular_file_exists(at("fifo")).message(), kNotRegularFileText);
  // A missing file is a successful answer of false, not an error.
  EXPECT_FALSE(*regular_file_exists(at("missing")));
}

TEST_F(FileChecks, ANewFileIsOwnerOnlyAndNeverFollowsALink) {
  // A fixed umask makes the mode check meaningful: a file created with the usual 0666 would end up
  // as 0644 here, not 0600. The old value is restored before the first assertion, which could
  // leave the test early.
  const mode_t old = ::umask(022);
  auto created = create_new_file(at("new"));
  ::umask(old);
  ASSERT_TRUE(created) << created.message();
  struct stat st {};
  ASSERT_EQ(::stat(at("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto again = create_new_file(at("new"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error_kind(), ErrorKind::AlreadyExists);

  // The link points to a name that does not exist. An ordinary creating open would follow it and
  // make the file there.
  fs::create_symlink(at("elsewhere"), at("link"));
  EXPECT_FALSE(create_new_file(at("link")));
  EXPECT_FALSE(fs::exists(at("elsewhere")));
  // The explicit length keeps the zero byte in the string. System calls would end the path at that
  // byte and act on "a" instead, so it has to be refused beforehand.
  const fs::path with_nul = at("a").string() + std::string("\0b", 2);
  EXPECT_EQ(create_new_file(with_nul).message(), keystore::kNulInPathText);
  EXPECT_EQ(replace_file_write_through(at("new"), with_nul).message(), keystore::kNulInPathText);
}

TEST_F(FileChecks, AFinishedFileMovesOverTheTarget) {
  put(at("new"), "fresh");
  put(at("old"), "stale");
  ASSERT_TRUE(replace_file_write_through(at("new"), at("old")));
  EXPECT_EQ(slurp(at("old")), "fresh");
  EXPECT_FALSE(fs::exists(at("new")));
  // A missing source is reported without harm to the target, which keeps its content.
  auto missing = replace_file_write_through(at("gone"), at("old"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error_kind(), ErrorKind::NotFound);
  EXPECT_EQ(slurp(at("old")), "fresh");
}

TEST_F(FileChecks, ACopyNeverOverwritesAndReadsBack) {
  put(at("src"), std::string(200000, 'x'));
  put(at("dst"), "keep me");
  auto over = copy_verified(at("src"), at("dst"));
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error_kind(), ErrorKind::AlreadyExists);
  EXPECT_EQ(slurp(at("dst")), "keep me");
  EXPECT_EQ(copy_verified(at("nothing"), at("new")).message(), kSourceMissingText);

  // A source that grows while it is copied.
  bool grown_once = false;
  // Appends four bytes when the copy labelled "c" first reaches its write step. The source then
  // has 200004 bytes instead of the 200000 it started with, and the copy must notice. The flag
  // prevents further growth if the step is reached again.
  auto grow = [&](std::string_view step) -> Status {
    if (step == "c:write" && !grown_once) std::ofstream(at("src"), std::ios::app) << "more";
    grown_once = grown_once || step == "c:write";
    return {};
  };
  auto grown = copy_verified(at("src"), at("copy1"), "c", grow);
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.message(), kSourceChangedText);

  // The source has stopped changing, so the same file now copies, including the appended bytes.
  ASSERT_TRUE(copy_verified(at("src"), at("copy2")).ok());
  EXPECT_EQ(slurp(at("copy2")), slurp(at("src")));
  struct stat st {};
  ASSERT_EQ(::stat(at("copy2").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileChecks, AFinishedFolderNeverReplacesWhatAppearedUnderItsName) {
  fs::create_directories(at("work/inner"));
  fs::create_directories(at("target"));  // empty: rename(2) alone would replace it
  auto refused = rename_without_replacing(at("work"), at("target"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error_kind(), ErrorKind::AlreadyExists);
  // A refusal leaves both sides as they were: the work folder still has its content and the target
  // is still empty.
  EXPECT_TRUE(fs::exists(at("work/inner")));
  EXPECT_TRUE(fs::is_empty(at("target")));
  ASSERT_TRUE(rename_without_replacing(at("work"), at("fresh")).ok());
  EXPECT_TRUE(fs::exists(at("fresh/inner")));
}

TEST_F(FileChecks, WorkFoldersArePrivateUniqueAndGoAway) {
  fs::path first_path;
  {
    // The returned object owns its folder and removes it with its content when it goes out of
    // scope, unless keep is set. That is why a's folder is gone after this block and b's remains.
    auto a = create_backup_work_dir(tmp_.path());
    auto b = create_backup_work_dir(tmp_.path());
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(a->path(), b->path());
    EXPECT_EQ(a->path().filename().string().rfind(".qs-backup-" + std::to_string(::getpid()) + "-", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(a->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    put(a->path() / "inside", "x");
    first_path = a->path();
    b->keep = true;
  }
  EXPECT_FALSE(fs::exists(first_path));
  // The single remaining entry is b's folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(create_backup_work_dir("relative").message(), kWorkDirMissingText);
  // Five seconds before 1970. The clock is reset before the assertions, so a failure here cannot
  // leave the changed time to later tests.
  set_test_clock_ms(-5000);
  auto before_1970 = create_backup_work_dir(tmp_.path());
  clear_test_clock();
  ASSERT_FALSE(before_1970.ok());
  EXPECT_EQ(before_1970.message(), kClockBeforeEpochText);
  EXPECT_EQ(create_backup_work_dir(tmp_.path() / "missing").message(), kWorkDirMissingText);
}

}  // namespace
}  // namespace qs::backup
