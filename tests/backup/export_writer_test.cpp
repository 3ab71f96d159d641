/*
 * Checks the two writers that put a wallet copy into a chosen folder, one plain and one sealed
 * with a key. The first tests cover what the writers lean on: recognising a wallet header, summing
 * the space needed and formatting the time stamp. The fixture then runs the writers between a work
 * folder and a target folder, and compares the files left in each. Hooks replace the free-space
 * lookup and let a test interfere just before the rename or just after the file is published.
 */
#include "backup/export_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "backup/wallet_file_jobs.h"
#include "crypto/secure.h"
#include "keystore/locked_file.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace export_writer_test {

namespace fs = std::filesystem;

// The length is passed explicitly because a string built from the bare literal would end at the
// zero byte, which belongs to the 16-byte header.
const std::string kSqlite = std::string("SQLite format 3\0", 16);
// The mark sits at offset 12, after twelve bytes that are zero here, so 16 bytes are needed to
// recognise it. The next constant holds the same four bytes in reverse order, and both must give
// "bdb".
const std::string kBdbLittle = std::string(12, '\0') + std::string("\x62\x31\x05\x00", 4);
const std::string kBdbBig = std::string(12, '\0') + std::string("\x00\x05\x31\x62", 4);

void write_bytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// Sorted because directory iteration has no specified order; the tests compare whole lists.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WalletFileKind, HeadersOfBothDatabases) {
  struct Case {
    std::string head;
    std::optional<std::string> kind;
  } cases[] = {
      {kSqlite + "rest", "sqlite"},
      {kBdbLittle, "bdb"},
      {kBdbBig, "bdb"},
      {kSqlite.substr(0, 15), std::nullopt},          // one byte short
      {std::string("SQLite format 3 ", 16), std::nullopt},  // no zero byte
      {std::string(16, '\0'), std::nullopt},
      {std::string(12, '\0') + std::string("\x62\x31\x05\x01", 4), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wallet_file_kind(c.head), c.kind) << c.head.size();
    // The yes-or-no check must agree with the kind lookup on each row, so the two cannot drift
    // apart.
    EXPECT_EQ(looks_like_wallet_file(c.head), c.kind.has_value());
  }
}

TEST(ExportSpace, NeedIsBytesPlusFourMebibytes) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  // 2 MiB to write with 5 MiB free: 6 MiB needed, shown as 7.
  auto short_space = export_space_check(2 * MiB, 5 * MiB);
  ASSERT_FALSE(short_space);
  EXPECT_EQ(short_space.message(), "저장할 곳의 빈 공간이 모자라요. 필요한 공간은 약 7MB, 남은 공간은 5MB 예요.");
  // The limit is inclusive: exactly 6 MiB free is enough for 2 MiB of data, and one byte less is
  // refused.
  EXPECT_TRUE(export_space_check(2 * MiB, 6 * MiB));
  EXPECT_FALSE(export_space_check(2 * MiB, 6 * MiB - 1));
  EXPECT_TRUE(export_space_check(UINT64_MAX, std::nullopt));  // unknown free space goes on
  // A wrapped sum of UINT64_MAX and 4 MiB would come to 4 MiB minus 1 and seem to fit. Held at
  // UINT64_MAX, it is still one more than the free space given here.
  EXPECT_FALSE(export_space_check(UINT64_MAX, UINT64_MAX - 1));  // saturates, never wraps
}

TEST(ExportStamp, UtcFieldsZeroPadded) {
  EXPECT_EQ(export_stamp_at(0), "19700101-000000");
  // A time before 1970 gives the stamp of second 0 instead of a negative date.
  EXPECT_EQ(export_stamp_at(-5), "19700101-000000");
  EXPECT_EQ(export_stamp_at(1709251199), "20240229-235959");
  // 951782400 is midnight on 29 February 2000, and 3661 seconds add one hour, one minute and one
  // second, so each time field needs its leading zero.
  EXPECT_EQ(export_stamp_at(951782400 + 3661), "20000229-010101");
}

class ExportWriters : public ::testing::Test {
 protected:
  // Declared before the paths below because members are initialised in order and those paths are
  // built from it.
  test::TempDir dir_{"qs-export"};
  fs::path folder_ = dir_.path() / "usb";
  fs::path work_ = dir_.path() / "work";
  // The node's copy lies in the work folder itself, so a run that tidies up leaves exactly this
  // one name there.
  fs::path node_copy_ = dir_.path() / "work" / "wallet.dat";
  std::string stamp_ = "20240102-030405";
  // Reports the free space as unknown, which the space check lets pass, so the result does not
  // depend on the disk running the test. Tests that need another hook copy this object and fill
  // that hook in.
  ExportWriteHooks no_space_lookup_{[](const fs::path&) { return std::optional<std::uint64_t>(); }, {}};
  void SetUp() override {
    fs::create_directories(folder_);
    fs::create_directories(work_);
  }
  SecretKey key_{};
};

TEST_F(ExportWriters, PlainCopyIsExactAndTakesTheNextFreeName) {
  const std::string wallet = kBdbBig + "wallet body";
  write_bytes(node_copy_, wallet);
  // The first name is taken by a file; the second by a stale temporary
  // file of an earlier run, which is neither reused nor deleted.
  write_bytes(folder_ / ("wallet-for-ravencoin-core-" + stamp_ + ".dat"), "someone else's");
  write_bytes(folder_ / (".wallet-for-ravencoin-core-" + stamp_ + "-2.dat.part"), "stale");
  auto written = write_core_wallet_copy(node_copy_, folder_, stamp_, no_space_lookup_);
  ASSERT_TRUE(written) << written.message();
  // Number 2 is skipped although only its temporary name is taken: a candidate needs both its
  // final and its temporary name free.
  EXPECT_EQ(written->path, folder_ / ("wallet-for-ravencoin-core-" + stamp_ + "-3.dat"));
  EXPECT_EQ(written->format, "bdb");
  EXPECT_EQ(written->size, wallet.size());
  EXPECT_EQ(read_bytes(written->path), wallet);
  EXPECT_EQ(read_bytes(folder_ / (".wallet-for-ravencoin-core-" + stamp_ + "-2.dat.part")), "stale");
  // The three names are the two files written above and the new copy, so the writer's own
  // temporary file is gone.
  EXPECT_EQ(names_in(folder_).size(), 3u);
}

TEST_F(ExportWriters, HundredTakenNamesStop) {
  write_bytes(node_copy_, kSqlite);
  write_bytes(folder_ / ("wallet-for-ravencoin-core-" + stamp_ + ".dat"), "x");
  // The unnumbered name and the suffixes 2 to 100 make exactly 100 taken names, after which the
  // writer gives up.
  for (int k = 2; k <= 100; ++k) write_bytes(folder_ / ("wallet-for-ravencoin-core-" + stamp_ + "-" + std::to_string(k) + ".dat"), "x");
  auto written = write_core_wallet_copy(node_copy_, folder_, stamp_, no_space_lookup_);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.message(), "같은 이름의 파일이 너무 많아요. 다른 폴더를 골라 주세요.");
  EXPECT_EQ(names_in(folder_).size(), 100u);
}

TEST_F(ExportWriters, RefusalsLeaveNothingInTheFolder) {
  struct Case {
    std::string copy;
    // Chooses the writer. An empty copy has a different message in each, so it appears once for
    // either value.
    bool sealed;
    std::string text;
  } cases[] = {
      {"", false, "노드가 만든 지갑 사본이 비어 있어요. 노드 상태를 확인한 뒤 다시 해 주세요."},
      {"", true, "지갑 사본이 비어 있어요. 노드 상태를 확인한 뒤 다시 해 주세요."},
      {kSqlite.substr(0, 15), false, "노드가 만든 사본이 지갑 파일처럼 보이지 않아요. 아무 파일도 만들지 않았어요."},
      {std::string(40, 'x'), false, "노드가 만든 사본이 지갑 파일처럼 보이지 않아요. 아무 파일도 만들지 않았어요."},
  };
  for (const auto& c : cases) {
    write_bytes(node_copy_, c.copy);
    if (c.sealed) {
      auto r = write_sealed_wallet_copy(node_copy_, folder_, key_, work_, stamp_, no_space_lookup_);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.message(), c.text);
    } else {
      auto r = write_core_wallet_copy(node_copy_, folder_, stamp_, no_space_lookup_);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.message(), c.text);
    }
    // Checked after each row, so a refusal that left a file cannot hide behind a later row.
    EXPECT_TRUE(names_in(folder_).empty());
  }
  // Too little space: the sealed writer needs twice the copy.
  write_bytes(node_copy_, kSqlite + std::string(1024 * 1024 - 16, 'w'));
  // The copy is exactly 1 MiB. The plain writer needs 1 + 4 = 5 MiB and just fits; the sealed one
  // needs 2 + 4 = 6 MiB, which the message shows as 7.
  ExportWriteHooks five_mib{[](const fs::path&) { return std::optional<std::uint64_t>(5 * 1024 * 1024); }, {}};
  EXPECT_TRUE(write_core_wallet_copy(node_copy_, folder_, stamp_, five_mib));
  // The plain copy succeeded and left its file, so the folder is emptied to make the last check
  // speak for the sealed writer alone.
  fs::remove_all(folder_);
  fs::create_directories(folder_);
  auto sealed = write_sealed_wallet_copy(node_copy_, folder_, key_, work_, stamp_, five_mib);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.message(), "저장할 곳의 빈 공간이 모자라요. 필요한 공간은 약 7MB, 남은 공간은 5MB 예요.");
  EXPECT_TRUE(names_in(folder_).empty());
}

TEST_F(ExportWriters, ChangedBytesOnReadBackDeleteTheFile) {
  write_bytes(node_copy_, kSqlite + "wallet");
  ExportWriteHooks flip = no_space_lookup_;
  flip.after_publish = [](const fs::path& p) {
    std::string bytes = read_bytes(p);
    // Flipping one bit of the last byte keeps the length, so only a comparison of the contents can
    // notice the change.
    bytes.back() ^= 1;
    write_bytes(p, bytes);
  };
  auto plain = write_core_wallet_copy(node_copy_, folder_, stamp_, flip);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.message(),
            "쓴 파일을 다시 읽었더니 내용이 달라요. 만든 파일은 지웠어요. 저장 장치를 확인한 뒤 다시 해 주세요.");
  auto sealed = write_sealed_wallet_copy(node_copy_, folder_, key_, work_, stamp_, flip);
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.message(),
            "쓴 파일을 다시 읽었더니 내용이 달라요. 저장 장치에 문제가 있을 수 있어요. 만든 파일은 지웠어요. 다시 해 "
            "주세요.");
  EXPECT_TRUE(names_in(folder_).empty());
  // The sealed writer must also clear its own files from the work folder when the read-back fails.
  EXPECT_EQ(names_in(work_), std::vector<std::string>{"wallet.dat"});
}

TEST_F(ExportWriters, AFileAppearingUnderTheFinalNameIsNeverReplaced) {
  write_bytes(node_copy_, kSqlite + "wallet");
  ExportWriteHooks intruder = no_space_lookup_;
  intruder.before_rename = [](const fs::path& final_path) { write_bytes(final_path, "arrived meanwhile"); };
  for (bool sealed : {false, true}) {
    // The two writers return different result types; taking the error out of each gives both
    // branches one common type.
    auto r = sealed ? write_sealed_wallet_copy(node_copy_, folder_, key_, work_, stamp_, intruder).take_error()
                    : write_core_wallet_copy(node_copy_, folder_, stamp_, intruder).take_error();
    EXPECT_EQ(r.message, kExportNameNotFinalText);
  }
  // Capital Q sorts before lowercase w. The exact list also shows that neither writer left a
  // temporary file behind.
  EXPECT_EQ(names_in(folder_), (std::vector<std::string>{"Quillstone-wallet-" + stamp_ + ".qswallet",
                                                         "wallet-for-ravencoin-core-" + stamp_ + ".dat"}));
  EXPECT_EQ(read_bytes(folder_ / ("wallet-for-ravencoin-core-" + stamp_ + ".dat")), "arrived meanwhile");
}

TEST_F(ExportWriters, SealedCopyOpensWithTheKeyAndLeavesNoWorkFiles) {
  const std::string wallet = kSqlite + "sealed wallet";
  write_bytes(node_copy_, wallet);
  // Gives the key a non-zero byte, so that reading the file back depends on the key that was
  // passed in.
  key_[0] = 7;
  auto sealed = write_sealed_wallet_copy(node_copy_, folder_, key_, work_, stamp_, no_space_lookup_);
  ASSERT_TRUE(sealed) << sealed.message();
  EXPECT_EQ(sealed->path, folder_ / ("Quillstone-wallet-" + stamp_ + ".qswallet"));
  EXPECT_EQ(sealed->size, fs::file_size(sealed->path));
  EXPECT_EQ(read_bytes(sealed->path).substr(0, 8), "QNRLOCK1");
  // Unlocks into a separate file outside both folders, so the name lists checked below are not
  // disturbed.
  ASSERT_TRUE(keystore::read_locked_file(sealed->path, dir_.path() / "opened", key_));
  EXPECT_EQ(read_bytes(dir_.path() / "opened"), wallet);
  EXPECT_EQ(names_in(work_), std::vector<std::string>{"wallet.dat"});
  EXPECT_EQ(names_in(folder_), std::vector<std::string>{"Quillstone-wallet-" + stamp_ + ".qswallet"});
}

}  // namespace export_writer_test
}  // namespace qs::backup
