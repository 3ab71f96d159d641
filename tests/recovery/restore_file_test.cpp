/*
 * Runs restore_one_file from start to end on a backup folder and a data folder, covering success,
 * early refusals and interference at chosen moments. The target check passed in by the caller is
 * the lever: it runs before anything is copied, again just before the swap, and once more after
 * it, so on_call can meddle at an exact point. The outcome is then compared with the disk: its
 * text, whether the target changed, and which copy of the previous file is reported. Staged copies
 * must be gone afterwards, while copies of the previous file stay.
 */
#include "recovery/restore_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "recovery/copy_verify.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

class RestoreOneFile : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(backup_);
    fs::create_directories(target_dir_);
  }
  // Writing to an existing path truncates the same file and keeps its identity. Cases that need a
  // different file under the same name therefore remove it first.
  static void put(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }
  // The names in the target folder that begin with `prefix`.
  std::vector<fs::path> siblings(const std::string& prefix) const {
    std::vector<fs::path> out;
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix "."
    // thus lists the dot files, staged and kept copies included.
    for (const auto& e : fs::directory_iterator(target_dir_))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
  }
  // A target check that passes and, on its `call`-th run, does `act` first.
  RestoreTargetCheck on_call(int call, std::function<void()> act) {
    // Counts in calls_, which belongs to the fixture, so a test that uses it more than once must
    // set calls_ to 0 before each restore. With `call` 2, the first run passes untouched and `act`
    // happens in the second, before it too passes.
    return [this, call, act = std::move(act)]() -> Status {
      if (++calls_ == call) act();
      return {};
    };
  }
  static Status pass() { return {}; }

  // Must stay ahead of the two paths below, which are initialised from it in declaration order.
  qs::test::TempDir dir_{"qs-restore-file"};
  fs::path backup_ = dir_ / "backup";
  fs::path target_dir_ = dir_ / "data";
  int calls_ = 0;
};

TEST_F(RestoreOneFile, OntoAnEmptyPlace) {
  put(backup_ / "tickets.json", R"({"tickets":[]})");
  auto o = restore_one_file(backup_ / "tickets.json", target_dir_ / "tickets.json", RestoreKind::Data, pass);
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_FALSE(o.kept_previous.has_value());
  EXPECT_TRUE(o.changed);
  EXPECT_EQ(qs::test::read_text(target_dir_ / "tickets.json"), R"({"tickets":[]})");
  EXPECT_TRUE(siblings(".tickets.json.").empty());  // no copy of nothing, no staged leftover
}

// Replacing a file leaves two copies of the old one: a verified copy made earlier and the second
// name given at the moment of replacement.
TEST_F(RestoreOneFile, OntoAnExistingFileBothPreviousCopiesStay) {
  put(backup_ / "shop.json", R"({"name":"new"})");
  put(target_dir_ / "shop.json", R"({"name":"old"})");
  auto o = restore_one_file(backup_ / "shop.json", target_dir_ / "shop.json", RestoreKind::Data, pass);
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(qs::test::read_text(target_dir_ / "shop.json"), R"({"name":"new"})");
  // The process id right after the tag keeps this search from also finding the at-replace name,
  // where the tag is followed by "at-replace-".
  const auto verified = siblings(".shop.json.before-restore-" + std::to_string(::getpid()));
  const auto at_replace = siblings(".shop.json.before-restore-at-replace-");
  ASSERT_EQ(verified.size(), 1u);
  ASSERT_EQ(at_replace.size(), 1u);
  EXPECT_EQ(qs::test::read_text(verified[0]), R"({"name":"old"})");
  EXPECT_EQ(qs::test::read_text(at_replace[0]), R"({"name":"old"})");
  ASSERT_TRUE(o.kept_previous.has_value());
  // Of the two, the outcome reports the one taken at the replacement, since that is the file which
  // was really displaced.
  EXPECT_EQ(o.kept_previous->filename(), at_replace[0].filename());
  EXPECT_TRUE(siblings(".shop.json.restore-stage-").empty());
}

TEST_F(RestoreOneFile, RefusalsBeforeAnythingIsCopied) {
  put(backup_ / "empty.json", "");
  put(target_dir_ / "passes.json", "{}");
  fs::create_symlink(backup_ / "empty.json", backup_ / "link.json");
  // Same file under another path, so comparing paths alone would not notice that the backup is the
  // current file.
  fs::create_hard_link(target_dir_ / "passes.json", backup_ / "twin.json");
  struct Case {
    const char* what;
    fs::path source;
    fs::path target;
    std::string_view text;
  };
  // The link points at the empty file but is refused for being a link, not for being empty. The
  // bare "x.json" has no folder part, which gives the last refusal.
  const std::vector<Case> cases = {
      {"empty backup", backup_ / "empty.json", target_dir_ / "x.json", kBackupFileEmptyText},
      {"the current file itself", target_dir_ / "passes.json", target_dir_ / "passes.json", kBackupIsCurrentText},
      {"a hard link of the current file", backup_ / "twin.json", target_dir_ / "passes.json", kBackupIsCurrentText},
      {"a link", backup_ / "link.json", target_dir_ / "x.json", kOnlyRegularFilesText},
      {"no folder", backup_ / "twin.json", "x.json", kTargetFolderMissingText},
  };
  for (const Case& c : cases) {
    auto o = restore_one_file(c.source, c.target, RestoreKind::Data, pass);
    ASSERT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
    EXPECT_FALSE(o.changed) << c.what;
    EXPECT_FALSE(o.kept_previous.has_value()) << c.what;
  }
  // The two names made here are still the only ones. Keeping the current file under a further name
  // would have raised the count to 3.
  EXPECT_EQ(fs::hard_link_count(target_dir_ / "passes.json"), 2u);
  EXPECT_TRUE(siblings(".").empty());
}

TEST_F(RestoreOneFile, DataFilesMustBeOneJsonDocument) {
  struct Case {
    std::string content;
    bool ok;
  };
  // A trailing newline is allowed, a second document is not, and the last case is a well-formed
  // string except for a byte that is not valid UTF-8. The first case succeeds, so the later ones
  // run with a target already in place.
  for (const Case& c : {Case{"{}\n", true}, Case{"{} {}", false}, Case{"not json", false},
                        Case{"\"\xff\"", false}}) {
    put(backup_ / "fills.json", c.content);
    auto o = restore_one_file(backup_ / "fills.json", target_dir_ / "fills.json", RestoreKind::Data, pass);
    EXPECT_EQ(o.ok, c.ok) << c.content;
    if (!c.ok) {
      EXPECT_EQ(o.text, kNotJsonText) << c.content;
    }
    EXPECT_TRUE(siblings(".fills.json.restore-stage-").empty()) << c.content;
  }
  // The wallet file is not examined.
  put(backup_ / "wallet.dat", "\x01\x02 not json");
  // The kind passed in decides whether the content is parsed, so the same bytes would be refused
  // as RestoreKind::Data.
  EXPECT_TRUE(restore_one_file(backup_ / "wallet.dat", target_dir_ / "wallet.dat", RestoreKind::Wallet, pass).ok);
}

// Each case lets the copies be made, then alters one thing in the second target check. The restore
// has to notice it, name the right cause and leave the target unswapped.
TEST_F(RestoreOneFile, ChangesBetweenCopyAndSwapStopTheRestore) {
  struct Case {
    const char* what;
    bool target_present;
    std::function<void()> meddle;  // run right before the swap's checks
    std::string_view text;
  };
  const fs::path source = backup_ / "bookings.json";
  const fs::path target = target_dir_ / "bookings.json";
  const std::vector<Case> cases = {
      {"current file written", true, [&] { put(target, R"({"bookings":[1]})"); }, kCurrentChangedText},
      {"current file replaced", true,
       [&] {
         fs::remove(target);
         put(target, R"({"bookings":[]})");
       },
       kCurrentChangedText},
      {"a file appeared", false, [&] { put(target, "theirs"); }, kNewFileAppearedText},
      {"backup changed", true, [&] { put(source, R"({"bookings":[2]})"); }, kSourceOrFolderChangedText},
      {"backup replaced", true,
       [&] {
         fs::remove(source);
         put(source, R"({"bookings":["x"]})");
       },
       kSourceOrFolderChangedText},
      {"target folder swapped for a link", true,
       [&] {
         // The path now leads through a link into another folder, while a folder descriptor opened
         // earlier would still refer to the moved one. Working on by either would miss the change.
         fs::rename(target_dir_, dir_ / "data-moved");
         fs::create_directories(dir_ / "elsewhere");
         fs::create_directory_symlink(dir_ / "elsewhere", target_dir_);
       },
       kSourceOrFolderChangedText},
      {"staged copy changed", true,
       [&] {
         // Found by prefix because the name holds a process id and a counter. The new content is
         // valid JSON, so only comparison with what was copied can reveal it.
         for (const auto& s : siblings(".bookings.json.restore-stage-")) put(s, R"({"bookings":[3]})");
       },
       kStagedChangedText},
  };
  for (const Case& c : cases) {
    // After the folder case this path is a link, and remove_all deletes only the link itself. The
    // two folders made by that case are therefore removed separately.
    fs::remove_all(target_dir_);
    fs::remove_all(dir_ / "data-moved");
    fs::remove_all(dir_ / "elsewhere");
    fs::create_directories(target_dir_);
    put(source, R"({"bookings":[]})");
    if (c.target_present) put(target, R"({"bookings":["old"]})");
    calls_ = 0;
    auto o = restore_one_file(source, target, RestoreKind::Data, on_call(2, c.meddle));
    ASSERT_FALSE(o.ok) << c.what;
    EXPECT_EQ(o.text, c.text) << c.what;
    EXPECT_FALSE(o.changed) << c.what;
    // The old file is copied before the second check, so a refusal there still reports a kept copy
    // whenever a file was present.
    EXPECT_EQ(o.kept_previous.has_value(), c.target_present) << c.what;
    // (After the folder swap the kept copy lies in the moved folder.)
    if (o.kept_previous && fs::exists(dir_ / "data-moved")) {
      EXPECT_EQ(qs::test::read_text(dir_ / "data-moved" / o.kept_previous->filename()), R"({"bookings":["old"]})");
    } else if (o.kept_previous) {
      EXPECT_EQ(qs::test::read_text(*o.kept_previous), R"({"bookings":["old"]})") << c.what;
    }
    EXPECT_TRUE(siblings(".bookings.json.restore-stage-").empty()) << c.what;
  }
  // The file that appeared was left alone.
  fs::remove_all(target_dir_);
  fs::create_directories(target_dir_);
  // Without the reset the count would go on from the last case and never equal 2 again, so the
  // file would not appear during the restore.
  calls_ = 0;
  (void)restore_one_file(source, target, RestoreKind::Data, on_call(2, [&] { put(target, "theirs"); }));
  EXPECT_EQ(qs::test::read_text(target), "theirs");
}

TEST_F(RestoreOneFile, ChecksAroundTheSwapReportWhatChanged) {
  const fs::path source = backup_ / "sessions.json";
  const fs::path target = target_dir_ / "sessions.json";
  put(source, R"({"sessions":[]})");

  // Refused before anything: nothing kept, nothing changed.
  auto first = restore_one_file(source, target, RestoreKind::Data, [] { return Status(fail("no")); });
  EXPECT_FALSE(first.ok);
  EXPECT_EQ(first.text, "no");
  EXPECT_FALSE(fs::exists(target));

  // Refused after the swap: the target changed, and says so.
  put(target, R"({"sessions":["old"]})");
  calls_ = 0;
  // Runs 1 and 2 pass and run 3, after the swap, fails. The restore is reported as failed although
  // the new file is in place, so `changed` and `kept_previous` are what lead the caller back to
  // the old content.
  auto after = restore_one_file(source, target, RestoreKind::Data, [this]() -> Status {
    if (++calls_ == 3) return fail("after");
    return {};
  });
  ASSERT_FALSE(after.ok);
  EXPECT_EQ(after.text, "after");
  EXPECT_TRUE(after.changed);
  ASSERT_TRUE(after.kept_previous.has_value());
  EXPECT_NE(after.kept_previous->filename().string().find("before-restore-at-replace"), std::string::npos);
  EXPECT_EQ(qs::test::read_text(*after.kept_previous), R"({"sessions":["old"]})");

  // What is in place after the swap is read back against the backup.
  calls_ = 0;
  // The check itself passes here and only overwrites the target while doing so. The failure can
  // thus come only from reading the target back afterwards.
  auto read_back = restore_one_file(source, target, RestoreKind::Data,
                                    on_call(3, [&] { put(target, R"({"sessions":["tampered"]})"); }));
  ASSERT_FALSE(read_back.ok);
  EXPECT_EQ(read_back.text, kReadBackFailedText);
  EXPECT_TRUE(read_back.changed);
}

}  // namespace
}  // namespace qs::recovery
