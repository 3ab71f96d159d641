/*
 * Checks a backup receipt against the files in a folder, and the rules that tell a daily backup
 * folder by its name. Each test gets its own folder with a five-byte wallet.dat, and receipts are
 * written as JSON text so that wrongly typed members can be tried too.
 */
#include "backup/receipt_checks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/files.h"
#include "base/json.h"

namespace qs::backup {
namespace {

class ReceiptChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep runs side by side out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("receipt-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "wallet.dat") << "hello";  // 5 bytes
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::vector<Json> files(std::string_view text) { return json_parse(text)->get<std::vector<Json>>(); }
  std::filesystem::path dir_;
};

// The digest a receipt must carry for the five bytes written in SetUp; lowercase, since the
// capital form is refused below.
constexpr const char* kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

TEST_F(ReceiptChecks, FilesMatch) {
  const std::vector<std::string> allowed = {"wallet.dat", "shop.json"};
  // The size is inserted as raw JSON, so a caller can pass a number, a fraction or a quoted
  // string.
  const auto entry = [](std::string_view size, std::string_view digest) {
    std::string s = R"([{"name":"wallet.dat","size":)";
    s.append(size).append(R"(,"sha256":")").append(digest).append("\"}]");
    return s;
  };
  const std::string good = entry("5", kHelloSha);
  EXPECT_TRUE(receipt_files_match(files(good), dir_, allowed));
  // A receipt that lists no files matches, even when no name is allowed.
  EXPECT_TRUE(receipt_files_match({}, dir_, allowed));
  EXPECT_TRUE(receipt_files_match({}, dir_, {}));
  std::string upper = kHelloSha;
  for (char& c : upper) c = (c >= 'a' && c <= 'f') ? char(c - 32) : c;
  EXPECT_FALSE(receipt_files_match(files(entry("5", upper)), dir_, allowed));
  for (const char* size : {"5.0", "\"5\"", "4"}) EXPECT_FALSE(receipt_files_match(files(entry(size, kHelloSha)), dir_, allowed)) << size;
  EXPECT_FALSE(receipt_files_match(files(good), dir_, {"other"}));
  EXPECT_FALSE(receipt_files_match(files(good), dir_, {}));
  EXPECT_FALSE(receipt_files_match(files(R"([{"name":"shop.json","size":0,"sha256":""}])"), dir_, allowed));
  // The name is now present but as a folder, which must fail just as the absent file did.
  std::filesystem::create_directory(dir_ / "shop.json");
  EXPECT_FALSE(receipt_files_match(files(R"([{"name":"shop.json","size":0,"sha256":""}])"), dir_, allowed));
  EXPECT_FALSE(receipt_files_match(files(R"([{"name":5}])"), dir_, allowed));
}

TEST_F(ReceiptChecks, WalletFileNamedExactly) {
  EXPECT_TRUE(receipt_lists_wallet_file(files(R"([{"name":"a"},{"name":"wallet.dat"}])")));
  EXPECT_FALSE(receipt_lists_wallet_file(files(R"([{"name":"Wallet.dat"}])")));
}

TEST_F(ReceiptChecks, DailyFolderNames) {
  struct Case {
    const char* name;
    bool daily;
  };
  // The retry suffix needs at least one hex digit, in either case: "2a9F" passes, while "g" and an
  // empty suffix do not.
  const Case cases[] = {
      {"2024-05-31", true},          {"2024-05-31-retry-1", true},  {"2024-05-31-retry-2a9F", true},
      {"2024-05-31-x", false},       {"2024-5-31", false},          {"2024_05_31", false},
      {"2024-05-31-retry", false},   {"2024-05-31-retry-", false},  {"2024-05-31-retry-g", false},
      {"2024-05-31-retro-1", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_daily_backup_name(c.name), c.daily) << c.name;
  std::filesystem::create_directory(dir_ / "2024-05-31");
  std::filesystem::create_directory(dir_ / "misc");
  int asked = 0;
  // Accepts whatever it is asked about and counts the calls. The count of 1 shows that a folder
  // with a wrong name is turned away before the costly check.
  auto verify = [&asked](const std::filesystem::path&) { return ++asked, true; };
  EXPECT_TRUE(is_verified_daily_backup(std::filesystem::directory_entry(dir_ / "2024-05-31"), verify));
  EXPECT_FALSE(is_verified_daily_backup(std::filesystem::directory_entry(dir_ / "misc"), verify));
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace qs::backup
