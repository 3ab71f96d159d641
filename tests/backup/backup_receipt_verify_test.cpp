/*
 * Checks when a backup folder counts as proven by its receipt, how a file is measured, and which
 * shop files belong to a backup. The fixture writes two small files with fixed digests; a test
 * then builds a receipt beside them with entry() and receipt() and asks
 * verify_backup_against_receipt for the verdict.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "backup/receipt_checks.h"
#include "base/json.h"

namespace qs::backup {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of the text SetUp writes into wallet.dat. Being a constant, it also catches an error
// in the hashing that a freshly measured value would share.
constexpr const char* kHelloDigest = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr const char* kEmptyObjectDigest = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

class BackupReceiptVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test programs that run at the same time out of each
    // other's folder.
    dir_ = fs::temp_directory_path() /
           ("receipt-verify-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    std::ofstream(dir_ / "wallet.dat") << "hello";
    std::ofstream(dir_ / "shop.json") << "{}";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void receipt(std::string_view text) { std::ofstream(dir_ / kBackupReceiptName, std::ios::trunc) << text; }
  // The size goes in without quotes, so it reaches the receipt as a JSON number.
  static std::string entry(std::string_view name, std::string_view size, std::string_view digest) {
    return R"({"name":")" + std::string(name) + R"(","what":"x","size":)" + std::string(size) + R"(,"sha256":")" +
           std::string(digest) + "\"}";
  }
  fs::path dir_;
};

TEST_F(BackupReceiptVerify, OnlyAMatchingRecordWithTheWalletVerifies) {
  const std::string wallet = entry("wallet.dat", "5", kHelloDigest);
  const std::string shop = entry("shop.json", "2", kEmptyObjectDigest);
  struct Case {
    std::string text;
    bool verifies;
  };
  // The refused records that parse stay close to a good one: a version that is a float, a string
  // or 2, a size of 6 for the 5 bytes on disk, the wallet's digest on shop.json, or an entry such
  // as fills.json that has no file in the folder.
  const std::vector<Case> cases = {
      {R"({"version":1,"files":[)" + wallet + "," + shop + "]}", true},
      {R"({"files":[)" + wallet + R"(],"version":1})", true},  // member order does not matter
      {R"({"version":1.0,"files":[)" + wallet + "]}", false},
      {R"({"version":"1","files":[)" + wallet + "]}", false},
      {R"({"version":2,"files":[)" + wallet + "]}", false},
      {R"({"version":1,"files":{}})", false},
      {R"({"version":1,"files":[)" + shop + "]}", false},  // no wallet, no backup
      {R"({"version":1,"files":[)" + entry("wallet.dat", "0", kHelloDigest) + "]}", false},
      {R"({"version":1,"files":[)" + wallet + "," + entry("notes.txt", "2", kEmptyObjectDigest) + "]}", false},
      {R"({"version":1,"files":[)" + entry("wallet.dat", "6", kHelloDigest) + "]}", false},
      {R"({"version":1,"files":[)" + wallet + "," + entry("shop.json", "2", kHelloDigest) + "]}", false},
      {R"({"version":1,"files":[)" + wallet + "," + entry("fills.json", "2", kEmptyObjectDigest) + "]}", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    receipt(c.text);
    EXPECT_EQ(verify_backup_against_receipt(dir_), c.verifies) << c.text;
  }
  // Both files are still whole here; without the receipt nothing vouches for them.
  fs::remove(dir_ / kBackupReceiptName);
  EXPECT_FALSE(verify_backup_against_receipt(dir_));
}

TEST_F(BackupReceiptVerify, MeasuresOnlyPlainFiles) {
  auto ok = file_size_and_sha256(dir_ / "wallet.dat");
  ASSERT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(ok->size, 5u);
  EXPECT_EQ(ok->sha256, kHelloDigest);
  // The link leads to a file that measures well, yet it is refused, so the entry itself has to be
  // examined and not what it points to.
  fs::create_symlink(dir_ / "wallet.dat", dir_ / "link.dat");
  fs::create_directory(dir_ / "folder.dat");
  for (const char* name : {"link.dat", "folder.dat"}) {
    auto r = file_size_and_sha256(dir_ / name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.message(), "백업 항목이 파일이 아닙니다. 원본 파일을 확인하세요.") << name;
  }
  auto missing = file_size_and_sha256(dir_ / "none.dat");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.message().rfind("파일을 읽지 못했습니다. 권한을 확인하세요: ", 0), 0u) << missing.message();
}

// The order matters beyond this test: staged items and the survey list follow it, after the
// wallet.
TEST(ShopDataFiles, TheTenFilesInTheirOrder) {
  const auto files = shop_data_files("/data");
  ASSERT_EQ(files.size(), 10u);
  const std::vector<std::string> names = {"shop.json",   "shopkey.json",        "tickets.json",  "bookings.json",
                                          "passes.json", "create_history.json", "sessions.json", "orders.json",
                                          "fills.json",  "sweep.json"};
  EXPECT_EQ(shop_data_file_names(), names);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].path, fs::path("/data") / names[i]);
  EXPECT_EQ(files[0].description, "가게 이름·메뉴·사진·영업 정보 — 이 파일이 곧 가게입니다");
  EXPECT_EQ(files[9].description, "자동 송금 설정");
}

}  // namespace
}  // namespace qs::backup
