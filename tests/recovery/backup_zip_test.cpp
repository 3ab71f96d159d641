/*
 * Feeds crafted archives to the backup unpacker and checks both the answer and what lands on disk.
 * Tests write a zip into a temporary folder with archive(), hand it to validate_backup_zip or
 * open_locked_backup with a destination from fresh_destination(), then compare the message or read
 * the unpacked files. Refusals are compared with message texts, so rewording one can break a test
 * here. Fresh destinations matter because an entry whose name already exists there is an error.
 */
#include "recovery/backup_zip.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "keystore/backup_key.h"
#include "keystore/locked_backup_open.h"
#include "keystore/locked_file.h"
#include "recovery/copy_verify.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "restore_zip_craft.h"

namespace qs::recovery {
namespace {

using qs::test::CraftedEntry;

class BackupZip : public ::testing::Test {
 protected:
  // The temporary stream is destroyed at the end of its statement, so the file is closed before
  // the path is returned. Calls without a name overwrite the same backup.zip, so an earlier
  // default path then holds the newer entries.
  std::filesystem::path archive(const std::vector<CraftedEntry>& entries, const std::string& name = "backup.zip") {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << qs::test::craft_zip(entries);
    return p;
  }
  // The counter goes up before use, so folders run out1, out2 and on, and two calls in one test
  // never share one.
  std::filesystem::path fresh_destination() {
    const auto d = dir_ / ("out" + std::to_string(++outs_));
    std::filesystem::create_directory(d);
    return d;
  }
  static size_t files_in(const std::filesystem::path& d) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(d)) ++n;
    return n;
  }
  qs::test::TempDir dir_{"qs-backup-zip"};
  int outs_ = 0;
};

TEST_F(BackupZip, UnpacksPlainFilesFlatUnderTheirLastName) {
  // a/../passes.json steps into a and back out, which stays inside the archive and is accepted;
  // only the last name, passes.json, is kept. Mode 0100644 marks a regular file.
  const auto zip = archive({{"shop.json", R"({"name":"x"})"},
                            {"sub/", ""},
                            {"a/../passes.json", "{}", std::nullopt, 0100644},
                            {"my notes.json", "[]"}});
  const auto out = fresh_destination();
  ASSERT_TRUE(validate_backup_zip(zip, out).ok());
  EXPECT_EQ(qs::test::read_text(out / "shop.json"), R"({"name":"x"})");
  EXPECT_EQ(qs::test::read_text(out / "passes.json"), "{}");
  EXPECT_EQ(qs::test::read_text(out / "my notes.json"), "[]");
  EXPECT_EQ(files_in(out), 3u);  // the folder entry made nothing
}

TEST_F(BackupZip, RefusesHostileArchives) {
  struct Case {
    const char* what;
    std::vector<CraftedEntry> entries;
    std::string_view text;
  };
  // Names are reduced to their last part, so a/x.json and b/x.json collide on x.json. The nul case
  // passes a length of 8, because a plain literal would end at the nul and become just "a". Sizes
  // are wrong both ways: 2 real bytes declared as 5, and 7 declared as 3. In the 4 GiB pair the
  // total counts: 2 + (4 GiB - 2) is exactly 4 GiB, while 3 + (4 GiB - 2) is one byte over.
  const std::vector<Case> cases = {
      {"symbolic link", {{"wallet.dat", "target", std::nullopt, 0120777}}, kNonRegularEntryText},
      {"pipe", {{"wallet.dat", "", std::nullopt, 0010644}}, kNonRegularEntryText},
      {"climbs out", {{"../x.json", "{}"}}, kBadEntryPathText},
      {"climbs out later", {{"a/../../x.json", "{}"}}, kBadEntryPathText},
      {"rooted", {{"/x.json", "{}"}}, kBadEntryPathText},
      {"backslash", {{"a\\x.json", "{}"}}, kBadEntryPathText},
      {"colon", {{"c:x.json", "{}"}}, kBadEntryPathText},
      {"nul", {{std::string("a\0b.json", 8), "{}"}}, kBadEntryPathText},
      {"no last name", {{"a/..", "{}"}}, kBadEntryPathText},
      {"same name in two folders", {{"a/x.json", "{}"}, {"b/x.json", "[]"}}, kDuplicateEntryText},
      {"shorter than declared", {{"x.json", "{}", 5}}, kEntrySizeMismatchText},
      {"longer than declared", {{"x.json", R"({"a":1})", 3}}, kEntrySizeMismatchText},
      // Exactly 4 GiB declared passes the bound (the lie is caught at the copy) ...
      {"exactly 4 GiB", {{"a", "xy"}, {"wallet.dat", "yy", (std::uint64_t{4} << 30) - 2}}, kEntrySizeMismatchText},
      // ... one byte more does not, before anything of it is read.
      {"4 GiB and a byte", {{"a", "xyz"}, {"wallet.dat", "yy", (std::uint64_t{4} << 30) - 2}}, kTooLargeText},
  };
  for (const Case& c : cases) {
    const auto out = fresh_destination();
    auto r = validate_backup_zip(archive(c.entries), out);
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.message(), c.text) << c.what;
  }
  // Each file within what its kind holds: a record 64 MiB, a note 1 MiB, the
  // wallet a whole archive; past it refused by its declared size, before
  // anything of it is read or written.
  const struct {
    const char* name;
    // The UINT64_MAX of wallet.dat would wrap a 64-bit total: the 2 bytes of passes.json plus
    // UINT64_MAX give 1. Expecting the per-file message pins that the entry is refused on its own
    // size. The 2 GiB shop.json would fit a 4 GiB total, so the limit of its kind has to stop it.
    std::uint64_t declared;
    const char* text;
  } too_large[] = {
      {"shop.json", std::uint64_t{2} << 30,
       "백업 안의 파일이 너무 큽니다: shop.json (이런 파일은 64 MB까지). 다른 백업을 골라 주세요."},
      {"tickets.json", (std::uint64_t{64} << 20) + 1,
       "백업 안의 파일이 너무 큽니다: tickets.json (이런 파일은 64 MB까지). 다른 백업을 골라 주세요."},
      {"READ-ME.txt", (std::uint64_t{1} << 20) + 1,
       "백업 안의 파일이 너무 큽니다: READ-ME.txt (이런 파일은 1 MB까지). 다른 백업을 골라 주세요."},
      {"wallet.dat", UINT64_MAX,
       "백업 안의 파일이 너무 큽니다: wallet.dat (이런 파일은 4096 MB까지). 다른 백업을 골라 주세요."},
  };
  for (const auto& c : too_large) {
    const auto out = fresh_destination();
    auto r = validate_backup_zip(archive({{"passes.json", "{}"}, {c.name, "{}", c.declared}}), out);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.message(), c.text);
    EXPECT_FALSE(std::filesystem::exists(out / c.name)) << c.name;
  }
}

TEST_F(BackupZip, EntryLimitIsInclusive) {
  std::vector<CraftedEntry> entries;
  // f0 to f1023 make exactly 1024 entries, the largest count accepted; f1024 below makes 1025.
  for (int i = 0; i < 1024; ++i) entries.push_back({"f" + std::to_string(i), "x"});
  const auto ok_out = fresh_destination();
  ASSERT_TRUE(validate_backup_zip(archive(entries), ok_out).ok());
  EXPECT_EQ(files_in(ok_out), 1024u);

  entries.push_back({"f1024", "x"});
  const auto refused_out = fresh_destination();
  auto r = validate_backup_zip(archive(entries), refused_out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.message(), kTooManyEntriesText);
  EXPECT_EQ(files_in(refused_out), 0u);  // refused before any file was written
}

TEST_F(BackupZip, ArchiveItselfMustBeAPlainZip) {
  const auto out = fresh_destination();
  const auto junk = dir_ / "junk.zip";
  std::ofstream(junk) << "this is not an archive at all";
  auto not_zip = validate_backup_zip(junk, out);
  ASSERT_FALSE(not_zip.ok());
  EXPECT_EQ(not_zip.message(), kNotABackupText);

  const auto link = dir_ / "link.zip";
  // The link points at a good archive, so the refusal comes from the link itself and not from its
  // contents.
  std::filesystem::create_symlink(archive({{"x.json", "{}"}}), link);
  auto linked = validate_backup_zip(link, out);
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.message(), kOnlyRegularFilesText);

  // A file already in the destination must survive: unpacking fails with the system's own text
  // instead of overwriting it.
  std::ofstream(out / "x.json") << "mine";
  auto clash = validate_backup_zip(archive({{"x.json", "{}"}}), out);
  ASSERT_FALSE(clash.ok());
  EXPECT_NE(clash.message().find("File exists"), std::string::npos) << clash.message();
  EXPECT_EQ(qs::test::read_text(out / "x.json"), "mine");
}

TEST_F(BackupZip, LockedBackupsOpenOnlyWithAKey) {
  // The data home holds this computer's backup key.
  struct HomeHere {
    explicit HomeHere(const std::filesystem::path& p) { ::setenv("QUORN_DOROD_HOME", p.c_str(), 1); }
    // Runs on an early return from an ASSERT too, so the setting does not reach later tests.
    ~HomeHere() { ::unsetenv("QUORN_DOROD_HOME"); }
  } home_here(dir_.path());
  const auto plain = archive({{"shop.json", "{}"}});
  // The content is an ordinary zip; the name alone makes it count as locked.
  const auto by_extension = archive({{"shop.json", "{}"}}, "backup.zip.qnlock");
  const auto by_korean_extension = archive({{"shop.json", "{}"}}, "backup.잠김");
  // Here the name says nothing and the leading bytes decide.
  const auto by_header = dir_ / "backup.bin";
  std::ofstream(by_header, std::ios::binary) << "QNRLOCK1" << std::string(40, '\x01');
  for (const auto& locked : {by_extension, by_korean_extension, by_header}) {
    EXPECT_TRUE(is_locked_backup_file(locked)) << locked;
    auto r = open_locked_backup(locked, fresh_destination(), "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.message(), keystore::kOtherComputerNeedsPassText);
  }
  EXPECT_FALSE(is_locked_backup_file(plain));
  // Only the exact extensions count.
  EXPECT_FALSE(is_locked_backup_file(archive({{"shop.json", "{}"}}, "backup.zip.QNLOCK")));
  EXPECT_FALSE(is_locked_backup_file(archive({{"shop.json", "{}"}}, "backup.zip.Qnlock")));
  const auto out = fresh_destination();
  auto opened = open_locked_backup(plain, out, "");
  ASSERT_TRUE(opened.ok()) << opened.message();
  // An archive that is not locked is unpacked straight away, and the answer is the destination it
  // was given.
  EXPECT_EQ(*opened, out);
  EXPECT_EQ(qs::test::read_text(out / "shop.json"), "{}");

  // Locked with this computer's key: opens with nothing typed.
  auto key = keystore::load_or_create_backup_key();
  ASSERT_TRUE(key.ok()) << key.message();
  ASSERT_TRUE(keystore::lock_file_with_backup_key(plain, dir_ / "mine.qnlock", *key).ok());
  const auto mine_out = fresh_destination();
  auto mine = open_locked_backup(dir_ / "mine.qnlock", mine_out, "");
  ASSERT_TRUE(mine.ok()) << mine.message();
  EXPECT_EQ(qs::test::read_text(mine_out / "shop.json"), "{}");
}

}  // namespace
}  // namespace qs::recovery
