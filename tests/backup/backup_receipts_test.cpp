/*
 * Checks the proofs kept for a zip backup: that an archive holds exactly the staged items and
 * their note, and that a receipt beside it matches its size and digest. Python writes most of the
 * archives, so the verifier is tried on zips its own writer did not make. The fixture keeps one
 * folder of entries and the matching items_; tests change the folder, pack it again and compare
 * the refusal text.
 */
#include "backup/backup_receipts.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "backup/backup_archive.h"
#include "backup/backup_contents.h"
#include "backup/backup_files.h"
#include "backup/receipt_checks.h"
#include "base/json.h"
#include "support/json_text.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void file_put(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Archives made by Python's zipfile from a folder of entry files: every
// file in `entries` becomes an entry of its own name, stored uncompressed.
void python_zip(const fs::path& entries, const fs::path& zip) {
  // Names are added in sorted order. The paths stand in single quotes inside the shell command, so
  // they must not contain one.
  const std::string cmd = "/usr/bin/python3 -c \"import os,sys,zipfile\n"
                          "z=zipfile.ZipFile(sys.argv[2],'w',zipfile.ZIP_STORED)\n"
                          "for n in sorted(os.listdir(sys.argv[1])): z.write(os.path.join(sys.argv[1],n),n)\n"
                          "z.close()\" '" +
                          entries.string() + "' '" + zip.string() + "'";
  // A failed ASSERT leaves just this helper; the test that called it goes on.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

class ArchiveChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(entries());
    file_put(entries() / "shop.json", R"({"shop":"HELLOHELLO"})");
    // The item is measured from the file itself, so its size and digest fit the good archive
    // without being written out by hand.
    const auto measured = file_size_and_sha256(entries() / "shop.json");
    items_ = {test::parse(R"({"name":"shop.json","what":"x","size":)" + std::to_string(measured->size) +
                          R"(,"sha256":")" + measured->sha256 + R"("})")};
    // Written once items_ is filled, because the note is computed from the items and later
    // compared with them.
    file_put(entries() / "READ-ME.txt", read_me_note(items_));
  }
  fs::path entries() const { return tmp_.path() / "entries"; }
  fs::path zip(const char* name) const { return tmp_.path() / name; }
  test::TempDir tmp_{"qs-archive-checks"};
  std::vector<Json> items_;
};

// The steps share one entries folder, so the first ones put back what they changed; otherwise a
// later step would be refused for an earlier reason. good.zip is kept for the last step, which
// damages a copy of it.
TEST_F(ArchiveChecks, OnlyTheStagedItemsAndTheirNoteVerify) {
  python_zip(entries(), zip("good.zip"));
  EXPECT_TRUE(verify_backup_archive(items_, zip("good.zip")).ok());

  file_put(entries() / "READ-ME-copy.txt", read_me_note(items_));
  python_zip(entries(), zip("extra.zip"));
  fs::remove(entries() / "READ-ME-copy.txt");
  EXPECT_EQ(verify_backup_archive(items_, zip("extra.zip")).message(), kArchiveCountText);

  file_put(entries() / "READ-ME.txt", read_me_note(items_) + "\n");
  python_zip(entries(), zip("note.zip"));
  EXPECT_EQ(verify_backup_archive(items_, zip("note.zip")).message(), kReadMeMismatchText);
  file_put(entries() / "READ-ME.txt", read_me_note(items_));

  // Only the last letter differs and the length stays the same, so the size cannot give it away
  // and the digest has to.
  file_put(entries() / "shop.json", R"({"shop":"HELLOHELLP"})");
  python_zip(entries(), zip("other.zip"));
  EXPECT_EQ(verify_backup_archive(items_, zip("other.zip")).message(),
            "백업의 shop.json이 원본 사본과 다릅니다. 다시 백업하세요.");

  // The archive still has two entries, so the count passes and the lookup by name is what fails.
  fs::rename(entries() / "shop.json", entries() / "shops.json");
  python_zip(entries(), zip("renamed.zip"));
  EXPECT_EQ(verify_backup_archive(items_, zip("renamed.zip")).message(),
            "백업에서 shop.json을 찾지 못했습니다. 다시 백업하세요.");

  // Stored bytes changed after the archive was written: the reader's CRC.
  std::string bytes = file_text(zip("good.zip"));
  const auto at = bytes.find("HELLOHELLO");
  ASSERT_NE(at, std::string::npos);
  // The search works because the entries are stored uncompressed. Changing one letter in place
  // leaves the zip's structure and its recorded CRC alone, so the data no longer fits the CRC.
  bytes[at + 9] = 'P';
  file_put(zip("crc.zip"), bytes);
  const auto damaged = verify_backup_archive(items_, zip("crc.zip"));
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.message().rfind("백업 파일이 손상되었습니다. 다시 백업하세요: ", 0), 0u) << damaged.message();
}

TEST_F(ArchiveChecks, ReceiptsMatchOnlyByIntegerSizeAndDigest) {
  const fs::path file = tmp_.path() / "a.zip";
  file_put(file, std::string(1234, 'a'));
  const auto measured = file_size_and_sha256(file);
  EXPECT_TRUE(file_matches_receipt(file, archive_receipt("2026-12-17", 5, 1234, measured->sha256)));
  Json as_text = archive_receipt("2026-12-17", 5, 1234, measured->sha256);
  // The digits are right, but text is not an integer size, so the receipt does not match.
  as_text["size"] = "1234";
  EXPECT_FALSE(file_matches_receipt(file, as_text));
  EXPECT_FALSE(file_matches_receipt(file, archive_receipt("2026-12-17", 5, 1233, measured->sha256)));

  // Having no receipt is a normal answer without content, not an error.
  EXPECT_FALSE(load_matching_archive_receipt(file).value().has_value());
  ASSERT_TRUE(write_archive_receipt(tmp_.path(), file, archive_receipt("day-1", 5, 1234, measured->sha256)).ok());
  // The second write moves the first receipt to the "complete-previous" name, so one older receipt
  // is kept.
  ASSERT_TRUE(write_archive_receipt(tmp_.path(), file, archive_receipt("day-2", 6, 1234, measured->sha256)).ok());
  EXPECT_EQ(load_matching_archive_receipt(file).value()->at("day"), "day-2");
  EXPECT_EQ(test::parse(file_text(tmp_.path() / ".a.zip.complete-previous.json"))["day"], "day-1");
  EXPECT_EQ(file_text(tmp_.path() / ".a.zip.complete.json"),
            R"({"version":1,"day":"day-2","at":6,"size":1234,"sha256":")" + measured->sha256 + R"("})");
  // The size is still 1234, so it is the digest that makes the receipt left on disk stop matching.
  file_put(file, std::string(1234, 'b'));
  EXPECT_FALSE(load_matching_archive_receipt(file).value().has_value());
}

TEST_F(ArchiveChecks, AnItemBeyondTheSmallZipLimitIsRefused) {
  auto work = create_backup_work_dir(tmp_.path());
  ASSERT_TRUE(work.ok());
  const fs::path big = work->path() / "wallet.dat";
  {
    int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 4294967296 is one more than the largest value a 32-bit zip size field can hold, 4294967295.
    ASSERT_EQ(::ftruncate(fd, 4294967296LL), 0);  // sparse: no space taken
    ::close(fd);
  }
  // The item's size agrees with the file, so the refusal is not about a changed length. The work
  // folder moves into the staged backup, which owns it from here on.
  StagedBackup staged{std::move(*work), {test::parse(R"({"name":"wallet.dat","what":"x","size":4294967296,"sha256":""})")},
                      std::nullopt};
  const auto written = write_backup_zip(staged, tmp_.path() / "big.zip");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.message().rfind("wallet.dat을 끝까지 담지 못했습니다: ", 0), 0u) << written.message();
  EXPECT_FALSE(fs::exists(tmp_.path() / "big.zip"));
}

}  // namespace
}  // namespace qs::backup
