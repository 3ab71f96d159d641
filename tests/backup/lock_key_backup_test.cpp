// Backup files of product keys: the payload's shape, an export checked
// twice, its import on a second data home with the paper key, and a
// failure at each step leaving no work folder behind.
#include "backup/lock_key_backup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "backup/backup_key_commands.h"
#include "backup/backup_texts.h"
#include "backup/wallet_file_jobs.h"
#include "base/clock.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "keystore/backup_key.h"
#include "keystore/lock_keys.h"
#include "keystore/locked_file.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/app_test_env.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace {

namespace fs = std::filesystem;

// 64 lowercase hex digits, the form the import accepts; the rows below show that a value such as
// "ABC" is refused.
const std::string kProductKey = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string slurp_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Two data homes (this computer and another) and a folder the owner picks.
class LockKeyBackups : public ::testing::Test {
 protected:
  // Switches the data home by environment variable, so later keystore calls work on that home's
  // keys. The setting holds for the whole process, which is why TearDown removes it.
  void use(const test::TempDir& home) { ::setenv("QUORN_DOROD_HOME", home.path().c_str(), 1); }
  void TearDown() override {
    ::unsetenv("QUORN_DOROD_HOME");
    // The test clock is shared as well; a fixed time left in place would reach the tests that
    // follow.
    clear_test_clock();
  }
  // Returns the paper form of the backup key belonging to the home in use at the moment of the
  // call. A home without a key gets a new one, so calling this after use(there_) gives a different
  // key from the one under here_.
  std::string paper_key() {
    auto key = keystore::load_or_create_backup_key();
    return keystore::backup_key_paper_text(*key);
  }
  // No ".export-" or ".import-" folder is left in the key folder.
  void expect_no_work_folder() {
    // With an error code, a key folder that does not exist yields an empty iteration rather than
    // an exception, and so counts as having no work folder.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(keystore::lock_key_dir(), ec))
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
  }
  test::TempDir here_{"qs-lk-here"}, there_{"qs-lk-there"}, dest_{"qs-lk-dest"};
};

TEST_F(LockKeyBackups, PayloadIsCompactAndTheImportAcceptsOnlyItsShape) {
  EXPECT_EQ(lock_key_backup_payload("SONG", kProductKey),
            R"({"v":1,"kind":"qs-lock-product-key","asset":"SONG","key":")" + kProductKey + R"("})");
  // The fixed text takes 56 bytes and the key 64, which makes 120; the last 4 are the letters of
  // SONG.
  EXPECT_EQ(lock_key_backup_payload("SONG", kProductKey).size(), 120u + 4);
  const std::string k = kProductKey;
  // The order of the members does not matter, but the set does: an extra, repeated or absent
  // member is refused. The version must be the integer 1, not 1.0, and the name may have 100
  // characters but not 101, and no hyphen.
  const std::pair<std::string, bool> rows[] = {
      {R"({"key":")" + k + R"(","asset":"A.B_C","kind":"qs-lock-product-key","v":1})", true},
      {R"({"v":1,"kind":"qs-lock-product-key","asset":")" + std::string(100, 'A') + R"(","key":")" + k + R"("})",
       true},
      {R"({"v":1,"kind":"qs-lock-product-key","asset":")" + std::string(101, 'A') + R"(","key":")" + k + R"("})",
       false},
      {R"({"v":1,"kind":"qs-lock-product-key","asset":"A-B","key":")" + k + R"("})", false},
      {R"({"v":2,"kind":"qs-lock-product-key","asset":"A","key":")" + k + R"("})", false},
      {R"({"v":1.0,"kind":"qs-lock-product-key","asset":"A","key":")" + k + R"("})", false},
      {R"({"v":1,"kind":"other","asset":"A","key":")" + k + R"("})", false},
      {R"({"v":1,"kind":"qs-lock-product-key","asset":"A","key":"ABC"})", false},
      {R"({"v":1,"v":1,"kind":"qs-lock-product-key","asset":"A","key":")" + k + R"("})", false},
      {R"({"v":1,"kind":"qs-lock-product-key","asset":"A","key":")" + k + R"(","x":0})", false},
      {R"({"v":1,"kind":"qs-lock-product-key","asset":"A"})", false},
  };
  for (const auto& [text, ok] : rows) {
    auto r = parse_lock_key_backup(text);
    EXPECT_EQ(r.ok(), ok) << text;
    if (!ok) {
      // One text serves every malformed payload, so the answer does not tell which rule was
      // broken.
      EXPECT_EQ(r.message(), kKeyBackupContentText);
    }
  }
}

TEST_F(LockKeyBackups, AnExportImportsOnAnotherHomeWithThePaperKey) {
  // 1,700,000,000 seconds is 2023-11-14 22:13:20 UTC, the stamp expected in the file name below.
  set_test_clock_ms(1'700'000'000'000);
  use(here_);
  // A product key is stored under "s." followed by the asset name; the export is asked for the
  // asset name alone.
  ASSERT_TRUE(keystore::write_lock_key(keystore::lock_key_dir(), "s.SONG", kProductKey));
  // Taken while the first home is in use. The import on the second home needs this key and not
  // that home's own.
  const std::string paper = paper_key();
  auto exported = qs::test::answer_json(lock_key_export("SONG", dest_.path().string()));
  ASSERT_TRUE(exported) << exported.message();
  const fs::path file = (*exported)["path"].get<std::string>();
  EXPECT_EQ(file.filename(), "quillstone-lockkey-SONG-20231114-221320.qnlock");
  EXPECT_EQ((*exported)["verified"], true);
  EXPECT_EQ((*exported)["size"].get<std::uintmax_t>(), fs::file_size(file));
  // The payload is 124 bytes and the file 176, so locking adds 52.
  EXPECT_EQ(fs::file_size(file), 172u + 4);
  expect_no_work_folder();
  // Opened with the backup key it is exactly the payload.
  {
    auto key = keystore::load_or_create_backup_key();
    const fs::path opened = dest_.path() / "opened";
    ASSERT_TRUE(keystore::read_locked_file(file, opened, *key));
    EXPECT_EQ(slurp_bytes(opened), lock_key_backup_payload("SONG", kProductKey));
    fs::remove(opened);
  }
  // The same second again: the first file stays.
  EXPECT_EQ(lock_key_export("SONG", dest_.path().string()).message(), new_file_create_error());
  // An unchanged size shows that the refused second export neither truncated nor extended the
  // first file.
  EXPECT_EQ(fs::file_size(file), 172u + 4);

  use(there_);
  // Here paper_key() runs under the second home and returns that home's key, which cannot open the
  // file.
  EXPECT_EQ(lock_key_import(file.string(), paper_key()).message(), keystore::kWrongLockKeyText);
  expect_no_work_folder();
  auto imported = qs::test::answer_json(lock_key_import(file.string(), paper));
  ASSERT_TRUE(imported) << imported.message();
  EXPECT_EQ(json_write(*imported), R"({"ok":true,"asset":"SONG"})");
  EXPECT_EQ(**keystore::read_lock_key(keystore::lock_key_dir(), "s.SONG"), kProductKey);
  EXPECT_TRUE(lock_key_import(file.string(), paper)) << "the same value again is fine";
  expect_no_work_folder();
}

TEST_F(LockKeyBackups, EachFailingStepLeavesNothingBehind) {
  use(here_);
  const std::string dest = dest_.path().string();
  EXPECT_EQ(lock_key_export("A/B", dest).message(), kProductNameText);
  // This name gets past the product-name rule and is stopped by the key store's own rule, hence
  // the different text.
  EXPECT_EQ(lock_key_export(std::string(119, 'N'), dest).message(), keystore::kLockKeyNameText);
  EXPECT_EQ(lock_key_export("NONE", dest).message(), kNoProductKeyText);
  EXPECT_FALSE(check_export_folder((dest_.path() / "missing").string()).ok());
  EXPECT_EQ(lock_key_export("NONE", (dest_.path() / "missing").string()).message(),
            check_export_folder((dest_.path() / "missing").string()).message())
      << "the folder is judged first";
  // The export accepts a hyphen in the name but the import does not. The file therefore opens with
  // the right key and is refused only once its payload is read, after work has begun.
  ASSERT_TRUE(keystore::write_lock_key(keystore::lock_key_dir(), "s.HY-PHEN", kProductKey));
  auto exported = qs::test::answer_json(lock_key_export("HY-PHEN", dest));
  ASSERT_TRUE(exported) << exported.message();
  expect_no_work_folder();
  const std::string file = (*exported)["path"];
  EXPECT_EQ(lock_key_import(file, paper_key()).message(), kKeyBackupContentText) << "the import's name rule";
  expect_no_work_folder();

  EXPECT_EQ(lock_key_import((dest_.path() / "nothing").string(), paper_key()).message(), kCannotOpenFileText);
  EXPECT_EQ(lock_key_import(dest_.path().string(), paper_key()).message(), kNotKeyBackupText);
  fs::create_symlink(file, dest_.path() / "link.qnlock");
  // The link points to a valid export and is still refused: the path must name a plain file
  // itself.
  EXPECT_EQ(lock_key_import((dest_.path() / "link.qnlock").string(), paper_key()).message(), kNotKeyBackupText);
  std::ofstream(dest_.path() / "big.qnlock", std::ios::binary) << std::string(4097, 'x');
  // The key is unusable too, yet the text is about the file, so the size is judged before the key.
  // At 4096 bytes, one less, the same key gets its own message.
  EXPECT_EQ(lock_key_import((dest_.path() / "big.qnlock").string(), "short").message(), kNotKeyBackupText);
  std::ofstream(dest_.path() / "small.qnlock", std::ios::binary) << std::string(4096, 'x');
  EXPECT_EQ(lock_key_import((dest_.path() / "small.qnlock").string(), "short").message(), keystore::kPaperKeyShortText);
  // With a usable key the import goes on to the content, and 4096 letters are not a locked file.
  EXPECT_EQ(lock_key_import((dest_.path() / "small.qnlock").string(), paper_key()).message(),
            keystore::kNotLockedFileText);
  expect_no_work_folder();
}

// Runs both operations as named commands through the shell's handler, to cover registration and
// the reading of arguments besides the work itself.
TEST_F(LockKeyBackups, TheCommandsGoThroughTheEntry) {
  use(here_);
  ASSERT_TRUE(keystore::write_lock_key(keystore::lock_key_dir(), "s.CMD", kProductKey));
  auto registry = std::make_shared<Registry>();
  register_backup_key_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  const InvokeAnswer out =
      shell.invoke("main", "lock_key_export", Json{{"asset", "CMD"}, {"dest", dest_.path().string()}}).wait();
  ASSERT_FALSE(out.is_error()) << out.error;
  EXPECT_EQ(out.value["verified"], true);
  // The import runs in the same home, where the same key value is already stored, and that is
  // accepted.
  const InvokeAnswer in =
      shell.invoke("main", "lock_key_import", Json{{"file", out.value["path"]}, {"key", paper_key()}}).wait();
  // Compares the error text when the command fails, so a failing run prints its reason.
  EXPECT_EQ(in.is_error() ? in.error : json_write(in.value), R"({"ok":true,"asset":"CMD"})");
  // The absent argument is reported by name before the file "x" matters.
  const InvokeAnswer missing = shell.invoke("main", "lock_key_import", Json{{"file", "x"}}).wait();
  EXPECT_TRUE(missing.error.starts_with("invalid args `key`")) << missing.error;
}

}  // namespace
}  // namespace qs::backup
