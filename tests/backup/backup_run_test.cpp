/*
 * Runs the backup commands end to end against a simulated node: staging the wallet and data files,
 * the zip archive, the folder set and the daily run, with the naming and day helpers they build
 * on. Most tests send a command through a headless shell and then check the answer, the files on
 * disk and how often the node was asked for a wallet copy. The node is shared by the suite, while
 * the data home, the places environment and the notice recorder are set up anew per test. Faults
 * and overrides outlive the call they are meant for, so tests lift them before checking results.
 */
#include "backup/backup_run_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "backup/backup_archive.h"
#include "backup/backup_contents.h"
#include "backup/backup_daily.h"
#include "backup/backup_files.h"
#include "backup/backup_key_commands.h"
#include "backup/backup_naming.h"
#include "backup/backup_places.h"
#include "backup/backup_receipts.h"
#include "backup/backup_set.h"
#include "backup/backup_staging.h"
#include "backup/receipt_checks.h"
#include "base/disk_space.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/failing_opens.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::backup {
namespace {

namespace fs = std::filesystem;
using test::parse;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// What Python's zipfile reads from an archive: per entry name, size, date,
// method, then whether every CRC checks out.
std::string python_zip_listing(const fs::path& zip) {
  // testzip gives None when the CRCs check out, so the listing of a whole archive ends in "bad
  // None". Bit 0 of the flags marks an encrypted entry, and method 8 is deflate.
  const std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    print(i.filename, i.file_size, i.date_time, i.compress_type, i.flag_bits & 1)\n"
      "print('bad', z.testzip())\n";
  // The script sits beside the archive and is removed after the run, so a later listing of that
  // folder does not show it.
  const fs::path py = zip.parent_path() / ".list_zip.py";
  write_text(py, script);
  std::string out;
  FILE* p = ::popen(("/usr/bin/python3 '" + py.string() + "' '" + zip.string() + "'").c_str(), "r");
  if (p == nullptr) return out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  ::pclose(p);
  fs::remove(py);
  return out;
}

// The note is rebuilt from the items in the answer, so the expected size follows the wallet's size
// and digest instead of being a fixed number.
std::size_t read_me_note_size(const Json& items) {
  return read_me_note(std::vector<Json>(items.begin(), items.end())).size();
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  // With an error code a folder that does not exist gives an empty list instead of an exception.
  // The sort is needed because a directory listing has no fixed order.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// One node for the suite; every test has a fresh data home and a places
// environment of its own (home, mount table, /sys).
class BackupRuns : public test::SimSuite {
 protected:
  void SetUp() override {
    SimSuite::SetUp();
    home_ = std::make_unique<test::NodeHome>(env_->node.datadir());
    backup_mode("sqlite");
    fs::create_directories(user_home());
    fs::create_directories(places_root() / "sys");
    write_text(places_root() / "mounts", "");
    PlacesEnv e;
    e.home = user_home();
    e.mounts_file = places_root() / "mounts";
    e.sys_root = places_root() / "sys";
    e.user = "owner";
    // No variable is set, so cloud folders in these tests come from the folders a test creates in
    // the home.
    e.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    // The override holds for code that builds no PlacesEnv of its own, such as the commands, and
    // stays until TearDown clears it.
    set_places_env_for_test(e);
    notices_ = std::make_shared<std::vector<std::string>>();
    // The callback shares ownership of the list and does not capture the fixture, so it needs no
    // live test object.
    auto notices = notices_;
    set_companion_notify([notices](std::string_view kind) { notices->emplace_back(kind); });
    auto registry = std::make_shared<Registry>();
    register_backup_run_commands(*registry);
    register_backup_key_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  void TearDown() override {
    set_places_env_for_test(std::nullopt);
    set_companion_notify(nullptr);
  }
  // Blocks until the answer is there. A test that wants a second command while one is running has
  // to call shell_.invoke and wait later.
  InvokeAnswer run(std::string_view command, const Json& payload) {
    return shell_.invoke("main", command, payload).wait();
  }
  // The mode stays on the shared node after a test ends, which is why SetUp goes back to "sqlite".
  void backup_mode(const std::string& mode) { env_->node.call("sim_backupwallet", R"([{"mode":")" + mode + R"("}])"); }
  fs::path places_root() const { return tmp_.path(); }
  fs::path user_home() const { return tmp_.path() / "home"; }
  static fs::path data() { return app_home_dir(); }
  // A drive on a removable disk, mounted read-write or read-only.
  fs::path add_drive(const std::string& name, const std::string& disk, bool read_write) {
    const fs::path point = tmp_.path() / "media" / name;
    fs::create_directories(point);
    fs::create_directories(places_root() / "sys/block" / disk);
    write_text(places_root() / "sys/block" / disk / "removable", "1\n");
    // Rows are appended, so drives add up in the order of the calls. The name goes in unescaped
    // and must not contain a space, which would split the row.
    std::ofstream(places_root() / "mounts", std::ios::app)
        << "/dev/" << disk << "1 " << point.string() << " vfat " << (read_write ? "rw" : "ro") << ",nosuid 0 0\n";
    return point;
  }
  // Looks in the data home, where staging works; a destination has to be checked on its own.
  std::vector<std::string> work_folders_left() const {
    std::vector<std::string> out;
    for (const auto& n : names_in(data()))
      if (n.rfind(".qs-backup-", 0) == 0) out.push_back(n);
    return out;
  }

  std::unique_ptr<test::NodeHome> home_;
  test::TempDir tmp_{"qs-backup-run"};
  HeadlessShell shell_;
  std::shared_ptr<std::vector<std::string>> notices_;
};

TEST_F(BackupRuns, EntriesDecodeBeforeTheBody) {
  // One fault per row: a missing includeWallet, a number for the label or the destination, a
  // string or a fraction for the time, and a string for the lock.
  const std::pair<const char*, const char*> cases[] = {
      {"backup_zip", R"({"destFolder":"","label":""})"},
      {"backup_zip", R"({"destFolder":"","label":5,"includeWallet":true})"},
      {"backup_now", R"({"dest":7})"},
      {"backup_auto", R"({"nowUnix":"1800000000"})"},
      {"backup_auto", R"({"nowUnix":1.5})"},
      {"usb_lock_set", R"({"lock":"true"})"},
  };
  const int asked = env_->calls_of("backupwallet");
  for (const auto& [command, payload] : cases) {
    auto answer = run(command, parse(payload));
    ASSERT_TRUE(answer.is_error()) << command << " " << payload;
    EXPECT_NE(answer.error.find("invalid args"), std::string::npos) << answer.error;
  }
  // No body ran: the node was not asked, no record was written, and the Documents folder that an
  // empty destination stands for was not made.
  EXPECT_EQ(env_->calls_of("backupwallet"), asked);
  EXPECT_FALSE(fs::exists(data() / "backup-usb.json"));
  EXPECT_FALSE(fs::exists(data() / "backup-auto-status.json"));
  EXPECT_FALSE(fs::exists(user_home() / "Documents"));
  EXPECT_EQ(json_write(run("usb_lock_read", Json::object()).value), R"({"lock":true})");
  EXPECT_EQ(json_write(run("usb_lock_set", parse(R"({"lock":false})")).value), R"({"lock":false})");
  EXPECT_EQ(json_write(run("usb_lock_read", Json::object()).value), R"({"lock":false})");
}

TEST_F(BackupRuns, StagingTakesTheNodesCopyAndTheDataFiles) {
  write_text(data() / "shop.json", R"({"name":"가게"})");
  write_text(data() / "orders.json", "[]");
  for (const char* mode : {"sqlite", "bdb", "bdb_swapped"}) {
    SCOPED_TRACE(mode);
    backup_mode(mode);
    auto staged = stage_backup_items(true);
    ASSERT_TRUE(staged.ok()) << staged.message();
    // The wallet and the two data files that exist. Data files that are absent are left out
    // without an error, and the rest keep their fixed order.
    ASSERT_EQ(staged->items.size(), 3u);
    EXPECT_EQ(staged->items[0]["name"], "wallet.dat");
    EXPECT_EQ(staged->items[0]["what"], "지갑 열쇠");
    EXPECT_EQ(staged->items[1]["name"], "shop.json");
    EXPECT_EQ(staged->items[2]["name"], "orders.json");
    // 17 bytes, not characters: 9 up to the opening quote of the name, 6 for two Hangul syllables
    // in UTF-8, and 2 to close.
    EXPECT_EQ(staged->items[1]["size"], 17u);
    const std::string wallet = read_bytes(staged->folder() / "wallet.dat");
    const auto measured = file_size_and_sha256(staged->folder() / "wallet.dat");
    EXPECT_EQ(staged->items[0]["sha256"], measured->sha256);
    // The explicit length keeps the closing zero byte, which building from a plain C string would
    // drop.
    if (std::string(mode) == "sqlite") { EXPECT_EQ(wallet.substr(0, 16), std::string("SQLite format 3\0", 16)); }
    if (std::string(mode) == "bdb") { EXPECT_EQ(wallet.substr(12, 4), std::string("\x62\x31\x05\x00", 4)); }
    // The same four bytes as in the bdb case, in reverse order: staging takes a wallet file of
    // either byte order.
    if (std::string(mode) == "bdb_swapped") { EXPECT_EQ(wallet.substr(12, 4), std::string("\x00\x05\x31\x62", 4)); }
    EXPECT_EQ(staged->wallet_encrypted, std::optional<bool>(false));
  }
  // Each staged backup went out of scope at the end of its pass and took its work folder with it.
  EXPECT_TRUE(work_folders_left().empty());

  // Without the wallet the node is not asked.
  const int asked = env_->calls_of("backupwallet");
  // Calls to the node would now fail, so a staging that succeeds shows that it did not depend on
  // one.
  env_->node.fault("error", "*", 0, -1);
  auto plain = stage_backup_items(false);
  // Cleared before the assertion, because a failed ASSERT ends the test and would leave the fault
  // on the shared node.
  env_->node.clear_faults();
  ASSERT_TRUE(plain.ok()) << plain.message();
  EXPECT_EQ(plain->items.size(), 2u);
  // No value means no wallet was staged, which differs from false, the answer for a wallet that is
  // not encrypted.
  EXPECT_EQ(plain->wallet_encrypted, std::nullopt);
  EXPECT_EQ(env_->calls_of("backupwallet"), asked);
}

TEST_F(BackupRuns, StagingRefusalsLeaveNoWorkFolder) {
  struct Case {
    const char* mode;
    std::function<void()> prepare;
    std::string starts;
  } cases[] = {
      {"error", [] {}, std::string(kWalletCopyRefusedText)},
      // Out of room where the node writes: the node is on, the disk full.
      {"partial", [] { set_drive_free_for_tests([](const fs::path&) { return std::optional<std::uint64_t>(0); }); },
       std::string(kWalletCopyNoSpaceText)},
      {"sqlite", [&] { env_->node.fault("not_json", "backupwallet", 0, -1); }, std::string(kWalletCopyFailedText)},
      {"empty", [] {}, std::string(kWalletCopyEmptyText)},
      {"none", [] {}, "파일을 읽지 못했습니다. 권한을 확인하세요: "},
      {"sqlite", [] { write_text(data() / "tickets.json", R"({"cut": )"); },
       "tickets.json의 내용을 읽지 못했습니다. 원본을 확인한 뒤 다시 백업하세요."},
      {"sqlite", [] { write_text(data() / "tickets.json", ""); },
       "tickets.json의 내용을 읽지 못했습니다. 원본을 확인한 뒤 다시 백업하세요."},
      {"sqlite", [] { fs::create_directories(data() / "passes.json"); },
       "passes.json이 파일이 아닙니다. 원본을 확인하세요."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.starts);
    // Removes what an earlier case planted. remove_all is needed because passes.json may be a
    // directory.
    fs::remove_all(data() / "tickets.json");
    fs::remove_all(data() / "passes.json");
    backup_mode(c.mode);
    // Runs after the mode is set, so a case can add its own obstacle: a full disk, a garbled reply
    // from the node, or a damaged data file.
    c.prepare();
    auto staged = stage_backup_items(true);
    // Both overrides are lifted before the assertions, so a case that fails does not carry its
    // fault into a later test.
    set_drive_free_for_tests(nullptr);
    env_->node.clear_faults();
    ASSERT_FALSE(staged.ok());
    // Compares the beginning only, since some of the sentences go on with a detail.
    EXPECT_EQ(staged.message().rfind(c.starts, 0), 0u) << staged.message();
    EXPECT_TRUE(work_folders_left().empty());
  }
}

TEST_F(BackupRuns, ALockedArchiveOpensWithThePaperKeyShown) {
  write_text(data() / "shop.json", R"({"name":"가게"})");
  const fs::path dest = tmp_.path() / "chosen";
  fs::create_directories(dest);
  auto made = run("backup_zip", parse(R"({"destFolder":")" + dest.string() + R"(","label":" 내 가게 #1 ","includeWallet":true})"));
  ASSERT_FALSE(made.is_error()) << made.error;
  const Json& r = made.value;
  // The label " 내 가게 #1 " is trimmed first; then the space between the words, the space before the
  // sign and the sign itself each become an underscore, which gives "내_가게__1".
  const fs::path archive = dest / "Quillstone-Backup" / "Quillstone-내_가게__1.zip.qnlock";
  EXPECT_EQ(r["path"], archive.string());
  EXPECT_EQ(r["folder"], (dest / "Quillstone-Backup").string());
  EXPECT_EQ(r["name"], "Quillstone-내_가게__1.zip.qnlock");
  EXPECT_EQ(r["wallet_included"], true);
  EXPECT_EQ(r["wallet_encrypted"], false);
  EXPECT_EQ(r["locked"], true);
  EXPECT_EQ(r["verified"], true);
  EXPECT_EQ(r["warning"], "");
  EXPECT_EQ(r["size"], fs::file_size(archive));
  EXPECT_EQ(r["inside"].size(), 2u);
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  // The order of the keys is checked as well, so the answer has to keep the order in which its
  // members were put in.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "folder", "pretty", "name", "size", "size_text", "inside",
                                            "wallet_included", "wallet_encrypted", "locked", "verified", "warning"}));
  EXPECT_EQ(read_bytes(archive).substr(0, 8), "QNRLOCK1");
  // The receipt lies beside the archive under the archive's own name, with a leading dot and
  // ".complete.json" at the end.
  const auto receipt = parse(read_bytes(dest / "Quillstone-Backup" / ".Quillstone-내_가게__1.zip.qnlock.complete.json"));
  EXPECT_EQ(receipt["sha256"], file_size_and_sha256(archive)->sha256);
  EXPECT_EQ(receipt["day"], utc_day_text());
  const auto last = parse(read_bytes(data() / "backup-last.json"));
  // The record names the archive itself, not its folder, and counts the two items without the
  // READ-ME note.
  EXPECT_EQ(last["dest"], archive.string());
  EXPECT_EQ(last["count"], 2);
  EXPECT_TRUE(work_folders_left().empty());

  auto shown = run("cloud_key_show", Json::object());
  ASSERT_FALSE(shown.is_error()) << shown.error;
  const fs::path out = tmp_.path() / "opened.zip";
  // The key from cloud_key_show has to open the archive, so this proves that the key the owner is
  // shown is the one the backup was locked with.
  auto opened = run("cloud_unlock", parse(R"({"locked":")" + archive.string() + R"(","out":")" + out.string() +
                                          R"(","key":")" + shown.value["key"].get<std::string>() + R"("})"));
  ASSERT_FALSE(opened.is_error()) << opened.error;
  const std::string listing = python_zip_listing(out);
  const std::string wallet_size = std::to_string(r["inside"][0]["size"].get<std::uint64_t>());
  // The date is fixed at 1980-01-01, the earliest a zip can hold, so it does not depend on when
  // the backup ran. Flag 0 shows that the entries inside are not encrypted: the lock goes around
  // the whole zip.
  EXPECT_EQ(listing, "wallet.dat " + wallet_size + " (1980, 1, 1, 0, 0, 0) 8 0\n"
                     "shop.json 17 (1980, 1, 1, 0, 0, 0) 8 0\n"
                     "READ-ME.txt " + std::to_string(read_me_note_size(r["inside"])) + " (1980, 1, 1, 0, 0, 0) 8 0\n"
                     "bad None\n");

  // A second run: the first archive and its receipt become the previous copy.
  const std::string first_digest = receipt["sha256"];
  // The label now has no blanks around it but leads to the same file name, so this run replaces
  // the first archive.
  auto again = run("backup_zip", parse(R"({"destFolder":")" + dest.string() + R"(","label":"내 가게 #1","includeWallet":true})"));
  ASSERT_FALSE(again.is_error()) << again.error;
  const fs::path previous = dest / "Quillstone-Backup" / "Quillstone-내_가게__1-previous.zip.qnlock";
  // The digest shows the first archive was moved whole, not written anew; its receipt has to move
  // along, or the previous copy could not be proven.
  EXPECT_EQ(file_size_and_sha256(previous)->sha256, first_digest);
  const auto previous_receipt =
      parse(read_bytes(dest / "Quillstone-Backup" / ".Quillstone-내_가게__1-previous.zip.qnlock.complete.json"));
  EXPECT_EQ(previous_receipt["sha256"], first_digest);

  // A third run while the receipt of the archive it would replace is there
  // but cannot be read: refused before anything is replaced, as that
  // archive's proof would be lost.
  const std::string second_digest = file_size_and_sha256(archive)->sha256;
  {
    // Opening the receipt fails while this object lives. The inner scope ends it before the
    // receipt is read again below.
    test::FailingOpens full({".Quillstone-내_가게__1.zip.qnlock.complete.json"});
    auto refused = run("backup_zip",
                       parse(R"({"destFolder":")" + dest.string() + R"(","label":"내 가게 #1","includeWallet":true})"));
    ASSERT_TRUE(refused.is_error());
    EXPECT_NE(refused.error.find("완료 영수증을 읽지 못했습니다"), std::string::npos) << refused.error;
    // Shows that the planned failure was really met, so the refusal cannot come from something
    // else.
    EXPECT_GT(full.failed(), 0);
  }
  // Neither the current archive nor the previous one moved, and the current receipt still fits its
  // archive.
  EXPECT_EQ(file_size_and_sha256(archive)->sha256, second_digest);
  EXPECT_EQ(file_size_and_sha256(previous)->sha256, first_digest);
  EXPECT_EQ(parse(read_bytes(dest / "Quillstone-Backup" / ".Quillstone-내_가게__1.zip.qnlock.complete.json"))["sha256"],
            second_digest);
}

TEST_F(BackupRuns, ABlankDestinationMeansTheDocumentsFolder) {
  fs::create_directories(tmp_.path() / "shop");
  // A destination of blanks only counts as empty. A real path with a space in front is taken as it
  // stands, names no folder, and is refused rather than trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t", ""},
      {" " + (tmp_.path() / "shop").string(), std::string(kNotAFolderText)},
  };
  for (const auto& [dest, error] : cases) {
    SCOPED_TRACE(dest);
    Json payload = Json::object();
    payload["destFolder"] = dest;
    payload["label"] = "";
    payload["includeWallet"] = false;
    auto made = run("backup_zip", payload);
    if (!error.empty()) {
      EXPECT_EQ(made.error, error);
      continue;
    }
    ASSERT_FALSE(made.is_error()) << made.error;
    // SetUp makes the home without a Documents folder, so the backup has to create it.
    EXPECT_EQ(made.value["folder"], (user_home() / "Documents/Quillstone-Backup").string());
    EXPECT_EQ(made.value["pretty"], "내 서류함/Quillstone-Backup");
    EXPECT_EQ(made.value["wallet_encrypted"], nullptr);
  }
  // The two blank cases wrote to the same place, so the second run turned the first archive into
  // the previous copy.
  EXPECT_TRUE(fs::exists(user_home() / "Documents/Quillstone-Backup/Quillstone-previous.zip.qnlock"));
}

TEST_F(BackupRuns, PlainArchivesWarnAndCarryOnlyWhatWasStaged) {
  // The data home is still empty and the wallet is left out, so nothing is staged and the archive
  // holds just its READ-ME note.
  auto staged = stage_backup_items(false);
  ASSERT_TRUE(staged.ok()) << staged.message();
  const fs::path dest = tmp_.path() / "plain";
  fs::create_directories(dest);
  auto made = test::answer_json(run_backup_archive(*staged, dest, "!!!", false, "2026-12-17"));
  ASSERT_TRUE(made.ok()) << made.message();
  EXPECT_EQ((*made)["name"], "Quillstone-___.zip");
  EXPECT_EQ((*made)["warning"], std::string(kUnlockedWarningText));
  EXPECT_EQ((*made)["wallet_included"], false);
  EXPECT_EQ((*made)["wallet_encrypted"], nullptr);
  // Running the archive step directly does not record a last backup, while the backup_zip command
  // does.
  EXPECT_FALSE(fs::exists(data() / "backup-last.json"));
  EXPECT_EQ(python_zip_listing(dest / "Quillstone-Backup" / "Quillstone-___.zip"),
            "READ-ME.txt " + std::to_string(read_me_note_size(Json::array())) + " (1980, 1, 1, 0, 0, 0) 8 0\nbad None\n");

  // A staged copy that changed length since it was measured publishes nothing.
  write_text(data() / "shop.json", R"({"a":1})");
  auto with_shop = stage_backup_items(false);
  ASSERT_TRUE(with_shop.ok());
  // The text grows from 7 to 8 bytes, so the length no longer equals the size measured at staging.
  write_text(with_shop->folder() / "shop.json", R"({"a":12})");
  auto changed = test::answer_json(run_backup_archive(*with_shop, dest, "x", false, "2026-12-17"));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.message(), "shop.json의 크기가 바뀌었습니다. 다시 백업하세요.");
  EXPECT_FALSE(fs::exists(dest / "Quillstone-Backup" / "Quillstone-x.zip"));

  EXPECT_EQ(run_backup_archive(*staged, tmp_.path() / "nowhere", "", false, "d").message(), kNotAFolderText);
}

TEST_F(BackupRuns, OneBackupAtATime) {
  const fs::path dest = tmp_.path() / "guarded";
  fs::create_directories(dest);
  const int asked = env_->calls_of("backupwallet");
  // The node keeps the call open, which holds the first backup in the middle of staging with the
  // permit taken.
  env_->node.fault("hold", "backupwallet", 60);
  auto first = shell_.invoke("main", "backup_zip",
                             parse(R"({"destFolder":")" + dest.string() + R"(","label":"","includeWallet":true})"));
  // Waits until the node has the call. Without this a later command could take the permit first
  // and the test would prove nothing.
  ASSERT_TRUE(test::eventually([&] { return env_->calls_of("backupwallet") > asked; }));

  auto zip = run("backup_zip", parse(R"({"destFolder":")" + dest.string() + R"(","label":"","includeWallet":false})"));
  ASSERT_TRUE(zip.is_error());
  EXPECT_EQ(zip.error, kBackupBusyText);
  auto now = run("backup_now", parse(R"({"dest":")" + dest.string() + R"("})"));
  ASSERT_TRUE(now.is_error());
  EXPECT_EQ(now.error, kBackupBusyText);
  auto daily = run("backup_auto", parse(R"({"nowUnix":1800000000})"));
  ASSERT_FALSE(daily.is_error()) << daily.error;
  // The daily run answers a clash with "skipped" instead of an error, and leaves no status and no
  // notice, so a busy moment does not show up as a failed backup.
  EXPECT_EQ(json_write(daily.value), R"({"skipped":"다른 백업이 진행 중입니다. 끝난 뒤 다시 눌러 주세요."})");
  EXPECT_FALSE(fs::exists(data() / "backup-auto-status.json"));
  EXPECT_TRUE(notices_->empty());

  // Lets the held call go on; the first backup then has to finish normally in spite of the refused
  // ones.
  env_->node.result("sim_release");
  auto done = first.wait();
  ASSERT_FALSE(done.is_error()) << done.error;
  EXPECT_EQ(done.value["name"], "Quillstone.zip.qnlock");
  // The permit came back with the answer.
  EXPECT_TRUE(BackupRunPermit::try_take().has_value());
}

TEST_F(BackupRuns, ASetFolderIsVerifiedUnderItsFinalName) {
  write_text(data() / "shop.json", R"({"name":"가게"})");
  const fs::path dest = tmp_.path() / "drive";
  fs::create_directories(dest);
  auto bad = run("backup_now", parse(R"({"dest":")" + (dest / "missing").string() + R"("})"));
  EXPECT_EQ(bad.error, kNotAFolderText);
  auto made = run("backup_now", parse(R"({"dest":")" + dest.string() + R"("})"));
  ASSERT_FALSE(made.is_error()) << made.error;
  auto second = run("backup_now", parse(R"({"dest":")" + dest.string() + R"("})"));
  ASSERT_FALSE(second.is_error()) << second.error;
  const auto sets = names_in(dest);
  ASSERT_EQ(sets.size(), 2u);
  const fs::path set = made.value["dest"].get<std::string>();
  EXPECT_EQ(set.parent_path(), dest);
  // 11 characters for "Quillstone-" and 16 for the random part. That part keeps the second backup
  // from meeting the first one's folder.
  EXPECT_EQ(set.filename().string().size(), 27u);
  EXPECT_EQ(set.filename().string().rfind("Quillstone-", 0), 0u);
  // Checked at the path the answer gives, so the receipt has to hold after the set took its final
  // name.
  EXPECT_TRUE(verify_backup_against_receipt(set));
  EXPECT_EQ(names_in(set), (std::vector<std::string>{".backup-complete.json", "READ-ME.txt", "shop.json", "wallet.dat"}));
  // The wallet comes first in the list, so index 1 is shop.json. The paths point into the finished
  // set, not into the work folder.
  EXPECT_EQ(json_write(made.value["done"][1]), R"({"name":"shop.json","path":")" + (set / "shop.json").string() + R"("})");
  EXPECT_EQ(made.value["failed"], Json::array());
  EXPECT_EQ(made.value["complete"], true);
  EXPECT_EQ(made.value["warning"], nullptr);
  EXPECT_EQ(made.value["last"]["dest"], set.string());
  EXPECT_EQ(made.value["last"]["count"], 2);

  // The completion time cannot be recorded: still a complete backup.
  fs::remove(data() / "backup-last.json");
  // A directory in the record's place makes the write fail. The backup itself is done by then, so
  // the answer stays complete and carries a warning.
  fs::create_directories(data() / "backup-last.json");
  auto unrecorded = run("backup_now", parse(R"({"dest":")" + dest.string() + R"("})"));
  ASSERT_FALSE(unrecorded.is_error()) << unrecorded.error;
  EXPECT_EQ(unrecorded.value["complete"], true);
  EXPECT_EQ(unrecorded.value["warning"], std::string(kLastBackupNotRecordedText));
  EXPECT_EQ(unrecorded.value["last"], nullptr);
  EXPECT_EQ(names_in(dest).size(), 3u);
  fs::remove(data() / "backup-last.json");

  // The target exists already: nothing is written, no work folder stays.
  auto staged = stage_backup_items(true);
  ASSERT_TRUE(staged.ok());
  // The target is the first set made above. It must be refused and not merged into, as its receipt
  // vouches for what it holds now.
  EXPECT_EQ(backup_to_folder(*staged, set).message(), kSetTargetTakenText);
  EXPECT_EQ(names_in(dest).size(), 3u);
}

// A destination that is full, or read-only, is said so in Korean after the
// step's own sentence (the system's words go to the log); the backups
// already there stay whole and no work folder is left.
TEST_F(BackupRuns, AFullOrReadOnlyDestinationIsSaidInKorean) {
  write_text(data() / "shop.json", R"({"name":"가게"})");
  const fs::path dest = tmp_.path() / "drive";
  fs::create_directories(dest);
  auto first = run("backup_now", parse(R"({"dest":")" + dest.string() + R"("})"));
  ASSERT_FALSE(first.is_error()) << first.error;
  auto zipped =
      run("backup_zip", parse(R"({"destFolder":")" + dest.string() + R"(","label":"","includeWallet":true})"));
  ASSERT_FALSE(zipped.is_error()) << zipped.error;
  const fs::path archive = dest / "Quillstone-Backup" / "Quillstone.zip.qnlock";
  const std::string archive_digest = file_size_and_sha256(archive)->sha256;
  // The closing slash keeps a sibling whose name merely begins with "drive" from matching; the
  // destination folder itself does not match either.
  const auto inside = [&](const fs::path& p) { return p.string().rfind(dest.string() + "/", 0) == 0; };
  const auto in_work_folder = [&](const fs::path& p) {
    return inside(p) && p.parent_path().filename().string().rfind(".qs-backup-", 0) == 0;
  };
  // A full drive takes new files and refuses their bytes; a read-only one
  // refuses the first folder.
  const auto full = [&](const fs::path& p, StorageStep step) {
    // Fails only the writing of bytes to files directly in a work folder. Creating the folder and
    // the file still succeeds, so the error comes up at the copying step. Zero means no fault.
    return step == StorageStep::write && in_work_folder(p) ? ENOSPC : 0;
  };
  struct Case {
    const char* what;
    StorageFault fault;
    const char* command;
    std::string error;
  };
  // The same full drive is tried with both commands, as a set and an archive are written by
  // different steps and each reports with its own sentence.
  const Case cases[] = {
      {"full", full, "backup_now",
       "wallet.dat을 저장하지 못했습니다. 여유 공간을 확인하세요: 저장 공간이 가득 찼습니다."},
      {"read-only", [&](const fs::path& p, StorageStep) { return inside(p) ? EROFS : 0; }, "backup_now",
       "비공개 백업 작업 폴더를 만들지 못했습니다. 저장 공간과 권한을 확인하세요: 읽기 전용이라 쓸 수 없는 곳입니다."},
      {"full archive", full, "backup_zip", std::string(kPublishKeptText) + "저장 공간이 가득 찼습니다."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_storage_fault_for_tests(c.fault);
    // The two commands name the destination differently: "dest" for backup_now, "destFolder" for
    // backup_zip.
    const std::string args = std::string_view(c.command) == "backup_now"
                                 ? R"({"dest":")" + dest.string() + R"("})"
                                 : R"({"destFolder":")" + dest.string() + R"(","label":"","includeWallet":true})";
    auto refused = run(c.command, parse(args));
    // Lifted before the assertions, so the checks after the loop and later tests meet a working
    // disk.
    set_storage_fault_for_tests(nullptr);
    ASSERT_TRUE(refused.is_error());
    // The whole text is compared, so words from the system slipping into the message would fail
    // the case.
    EXPECT_EQ(refused.error, c.error);
  }
  EXPECT_TRUE(verify_backup_against_receipt(first.value["dest"].get<std::string>()));
  EXPECT_EQ(file_size_and_sha256(archive)->sha256, archive_digest);
  for (const auto& name : names_in(dest)) EXPECT_NE(name.rfind(".qs-backup-", 0), 0u) << name;
  for (const auto& name : names_in(dest / "Quillstone-Backup")) EXPECT_NE(name.rfind(".qs-backup-", 0), 0u) << name;
  EXPECT_TRUE(work_folders_left().empty());
}

TEST(BackupDay, UtcDaysAcrossBoundaries) {
  // -1 is one second before 1970 and belongs to the day before. A division that rounds toward zero
  // would put it on 1970-01-01.
  const std::pair<std::int64_t, const char*> cases[] = {
      {86399, "1970-01-01"}, {86400, "1970-01-02"}, {-1, "1969-12-31"}, {0, "1970-01-01"},
      // 08:00 and 10:00 in Seoul on 2026-12-17 fall on two UTC days.
      {1797465600 - 3600, "2026-12-16"}, {1797465600 + 3600, "2026-12-17"},
  };
  for (const auto& [t, day] : cases) EXPECT_EQ(utc_day_of(t), day) << t;
}

TEST(BackupNames, CleanedLabelsAndChildNames) {
  // A label of blanks adds nothing to the name, not even the dash. Hangul, letters, digits, dash
  // and underscore stay; each other character here becomes one underscore.
  const std::pair<const char*, const char*> labels[] = {
      {"", "Quillstone"},
      {"   ", "Quillstone"},
      {"내 가게 #1", "Quillstone-내_가게__1"},
      {"!!!", "Quillstone-___"},
      {"a-b_c", "Quillstone-a-b_c"},
  };
  for (const auto& [label, base] : labels) EXPECT_EQ(archive_base_name(label), base) << label;
  // Of 60 letters 48 are kept.
  EXPECT_EQ(archive_base_name(std::string(60, 'x')), "Quillstone-" + std::string(48, 'x'));
  // 1572864 divided by 1048576 (1024 times 1024) is 1.5.
  EXPECT_EQ(size_mb_text(1572864), "1.5 MB");

  const auto child = unique_child_path("/b", "Quillstone");
  EXPECT_EQ(child.filename().string().size(), 27u);
  // The search starts at 11, just after "Quillstone-", and finds nothing but lowercase hex digits
  // up to the end.
  EXPECT_EQ(child.filename().string().find_first_not_of("0123456789abcdef", 11), std::string::npos);
}

// The daily backup on a home with a writable drive, a read-only one and a
// cloud folder.
class DailyBackup : public BackupRuns {
 protected:
  static constexpr std::int64_t kDay1 = 1765929600;  // 2025-12-17 00:00 UTC
  static std::string day_of(std::int64_t t) { return utc_day_of(t); }
  // The time is an argument of the command, so a test moves from day to day without waiting.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  Json daily(std::int64_t now) {
    auto r = run("backup_auto", parse(R"({"nowUnix":)" + std::to_string(now) + "}"));
    EXPECT_FALSE(r.is_error()) << r.error;
    return r.value;
  }
};

TEST_F(DailyBackup, WritesEveryPlaceOnceADay) {
  const fs::path stick = add_drive("STICK", "sdx", true);
  // A read-only drive is left out of the results altogether; it is neither tried nor reported as a
  // failure.
  add_drive("DISC", "sdy", false);
  const fs::path cloud = user_home() / "Dropbox";
  fs::create_directories(cloud);
  const int asked = env_->calls_of("backupwallet");

  const Json first = daily(kDay1 + 3600);
  const std::string day = day_of(kDay1);
  EXPECT_EQ(first["made"], day);
  EXPECT_EQ(first["dest"], (data() / "backups" / day).string());
  EXPECT_EQ(first["local_complete"], true);
  EXPECT_EQ(json_write(first["outside"]), R"([{"ok":true,"drive":"STICK","path":")" +
                                              (stick / "Quillstone-Backup/Quillstone.zip.qnlock").string() +
                                              R"(","locked":true}])");
  EXPECT_EQ(json_write(first["cloud"]), R"([{"ok":true,"where":"Dropbox","path":")" +
                                            (cloud / "Quillstone-Backup/Quillstone.zip.qnlock").string() +
                                            R"(","wallet":true,"locked":true}])");
  EXPECT_EQ(first["warning"], "");
  EXPECT_EQ(first["note"],
            "이 컴퓨터·외장 디스크·클라우드 동기화 폴더에 저장했습니다. 클라우드 업로드 완료는 동기화 앱에서 확인하세요.");
  EXPECT_TRUE(verify_backup_against_receipt(data() / "backups" / day));
  // The day, the place and the locked form together decide whether an archive counts as done; the
  // last part of this test relies on that.
  EXPECT_TRUE(daily_archive_done(stick, true, day));
  EXPECT_TRUE(daily_archive_done(cloud, true, day));
  EXPECT_EQ(parse(read_bytes(data() / "backup-auto-status.json")), first);
  EXPECT_TRUE(notices_->empty());
  // The wallet was copied from the node once for the local folder, the drive and the cloud folder
  // together.
  EXPECT_EQ(env_->calls_of("backupwallet"), asked + 1);

  // Later the same UTC day: all done, the node is not asked.
  const Json second = daily(kDay1 + 86399);
  EXPECT_EQ(json_write(second), R"({"skipped":"오늘의 검증된 백업이 있습니다","dest":")" +
                                    (data() / "backups" / day).string() + R"(","local_complete":true})");
  EXPECT_EQ(env_->calls_of("backupwallet"), asked + 1);

  // A drive plugged in later: staged again, the local folder left alone,
  // the finished places skipped.
  const fs::path late = add_drive("LATE", "sdz", true);
  const fs::path stick_archive = stick / "Quillstone-Backup/Quillstone.zip.qnlock";
  // An unchanged time shows that the finished archive was not written again.
  const auto stick_time = fs::last_write_time(stick_archive);
  const Json third = daily(kDay1 + 86000);
  // Null because no new local set was made in this run; "dest" still names the verified one of
  // that day.
  EXPECT_EQ(third["made"], nullptr);
  EXPECT_EQ(third["dest"], (data() / "backups" / day).string());
  ASSERT_EQ(third["outside"].size(), 2u);
  EXPECT_EQ(third["outside"][0]["ok"], true);
  EXPECT_EQ(fs::last_write_time(stick_archive), stick_time);
  EXPECT_EQ(third["outside"][1]["path"], (late / "Quillstone-Backup/Quillstone.zip.qnlock").string());
  EXPECT_TRUE(daily_archive_done(late, true, day));
  EXPECT_EQ(env_->calls_of("backupwallet"), asked + 2);

  // With the USB lock off drives get plain archives; cloud folders stay locked.
  ASSERT_TRUE(usb_lock_set(false).ok());
  // The locked archive made on this drive earlier does not stand in for a plain one, so the drive
  // is written again under the name without ".qnlock".
  const Json fourth = daily(kDay1 + 86100);
  EXPECT_EQ(fourth["outside"][1]["path"], (late / "Quillstone-Backup/Quillstone.zip").string());
  EXPECT_EQ(fourth["outside"][1]["locked"], false);
  EXPECT_EQ(fourth["cloud"][0]["path"], (cloud / "Quillstone-Backup/Quillstone.zip.qnlock").string());
  // "wallet.dat " is 11 characters. Python could list the file directly, without a key.
  EXPECT_EQ(python_zip_listing(late / "Quillstone-Backup/Quillstone.zip").substr(0, 11), "wallet.dat ");
}

TEST_F(DailyBackup, AFailingPlaceWarnsAndTheOthersStillRun) {
  const fs::path good = add_drive("GOOD", "sdv", true);
  const fs::path full = add_drive("FULL", "sdw", true);
  // The drive is mounted read-write, so it passes as a destination; the failure comes when its
  // backup folder has to be made.
  write_text(full / "Quillstone-Backup", "a file where the folder should be");
  const Json status = daily(kDay1);
  ASSERT_EQ(status["outside"].size(), 2u);
  EXPECT_EQ(status["outside"][0]["ok"], true);
  EXPECT_EQ(status["outside"][0]["drive"], "GOOD");
  EXPECT_EQ(status["outside"][1]["ok"], false);
  EXPECT_EQ(status["outside"][1]["why"].get<std::string>().rfind("백업 폴더를 만들지 못했습니다: ", 0), 0u);
  EXPECT_EQ(status["warning"], std::string(kOutsidePartlyFailedText));
  // The note counts the drives as saved because one of them worked. The failed one shows in the
  // warning and in its own "why".
  EXPECT_EQ(status["note"], "이 컴퓨터와 외장 디스크에 백업을 저장했습니다.");
  // Exactly one notice for the whole run.
  EXPECT_EQ(*notices_, std::vector<std::string>{"backup"});
  EXPECT_TRUE(daily_archive_done(good, true, day_of(kDay1)));
}

TEST_F(DailyBackup, RetryFoldersPruningAndAStatusThatCannotBeSaved) {
  const std::string day = day_of(kDay1);
  fs::create_directories(data() / "backups" / day);  // there, but never verified
  const Json retry = daily(kDay1);
  const std::string dest = retry["dest"];
  EXPECT_EQ(fs::path(dest).parent_path(), data() / "backups");
  EXPECT_EQ(fs::path(dest).filename().string().rfind(day + "-retry-", 0), 0u);
  // 7 characters for "-retry-" and 16 for the random part. The folder already there is not
  // touched, since its content was never proven.
  EXPECT_EQ(fs::path(dest).filename().string().size(), day.size() + 7 + 16);
  EXPECT_EQ(retry["note"], "이 컴퓨터의 백업만 확인했습니다. USB 등 별도 기기에도 백업하세요.");
  // A backup on this computer alone gets a hint in the note, but it is no failure and sends no
  // notice.
  EXPECT_TRUE(notices_->empty());

  // Eight more days after the retry, each with a verified set of its own.
  for (int d = 1; d <= 8; ++d) daily(kDay1 + d * 86400);
  std::vector<std::string> days;
  for (const auto& n : names_in(data() / "backups"))
    if (is_daily_backup_name(n)) days.push_back(n);
  ASSERT_EQ(days.size(), 8u);  // the unverified folder stays besides the seven
  EXPECT_EQ(days.front(), day);
  // What is left is the unverified folder of the first day and days 2 to 8, seven verified sets.
  // The set of day 1 is gone, and the folder without proof neither takes one of the seven places
  // nor gets removed.
  EXPECT_EQ(days[1], day_of(kDay1 + 2 * 86400));
  EXPECT_EQ(days.back(), day_of(kDay1 + 8 * 86400));

  fs::remove(data() / "backup-auto-status.json");
  fs::create_directories(data() / "backup-auto-status.json");
  // A day without a backup yet, so the run does its full work and fails only at saving its status.
  const Json unsaved = daily(kDay1 + 20 * 86400);
  EXPECT_EQ(unsaved["warning"], std::string(kStatusNotSavedText));
  EXPECT_EQ(*notices_, std::vector<std::string>{"backup"});
}

// The command itself answers normally. The failure travels inside the status, which is also saved
// and sent as a notice, so an owner who was not looking can still learn of it.
TEST_F(DailyBackup, StagingFailureIsCarriedInTheStatus) {
  backup_mode("error");
  const Json status = daily(kDay1);
  EXPECT_EQ(json_write(status), R"({"error":")" + std::string(kWalletCopyRefusedText) + R"(","local_complete":false})");
  EXPECT_EQ(parse(read_bytes(data() / "backup-auto-status.json")), status);
  EXPECT_EQ(*notices_, std::vector<std::string>{"backup"});
}

TEST_F(BackupRuns, SurveyReadsWhatIsThere) {
  auto fresh = run("backup_survey", Json::object());
  ASSERT_FALSE(fresh.is_error());
  const Json& items = fresh.value["items"];
  // The wallet and the ten shop data files.
  ASSERT_EQ(items.size(), 11u);
  std::vector<std::string> names;
  for (const auto& i : items) names.push_back(i["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"wallet.dat", "shop.json", "shopkey.json", "tickets.json",
                                             "bookings.json", "passes.json", "create_history.json", "sessions.json",
                                             "orders.json", "fills.json", "sweep.json"}));
  // Starts at 1 because wallet.dat is not one of the shop's files; its state is left unchecked
  // here.
  for (std::size_t i = 1; i < items.size(); ++i) EXPECT_EQ(items[i]["exists"], false);
  EXPECT_EQ(fresh.value["excluded"].size(), 3u);
  EXPECT_EQ(fresh.value["last"], nullptr);
  EXPECT_EQ(fresh.value["automatic"], nullptr);

  // A directory is enough for "exists". The survey tells what is there, while staging refuses a
  // directory in a file's place.
  fs::create_directories(data() / "shop.json");
  // Valid JSON is handed on whatever its shape, while the status cut off in the middle below reads
  // as null, like a missing one.
  write_text(data() / "backup-last.json", "[1,2]");
  write_text(data() / "backup-auto-status.json", R"({"skipped":"오늘)");
  auto later = run("backup_survey", Json::object());
  EXPECT_EQ(later.value["items"][1]["exists"], true);
  EXPECT_EQ(later.value["last"], parse("[1,2]"));
  EXPECT_EQ(later.value["automatic"], nullptr);
}

}  // namespace
}  // namespace qs::backup
