/*
 * Drives the restore commands through a headless shell, as a window would, and checks both their
 * answers and the files left on disk. A restore reads a backup folder or an unpacked archive,
 * replaces files in the home or node folder, keeps the old ones beside them under dotted names,
 * and notes its progress in a record that a later start can tidy and report. One restore at a time
 * may hold the gate. The home folder is found through an environment variable, so it has to be set
 * before a command runs. The wallet is tested against a simulated node.
 */
#include "recovery/backup_restore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "backup/receipt_checks.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "node_rpc/node_rpc.h"
#include "platform/headless_shell.h"
#include "recovery/backup_restore_commands.h"
#include "recovery/backup_zip.h"
#include "recovery/restore_lock.h"
#include "recovery/restore_open.h"
#include "recovery/restore_progress.h"
#include "restore_zip_craft.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/sim_node.h"
#include "support/temp_dir.h"
#include "support/waiting.h"

namespace qs::recovery {
namespace {

namespace fs = std::filesystem;

// The parent folder must already exist. An existing file is replaced whole, and the unnamed stream
// closes at the end of the statement, so the content can be read back at once.
void write_file(const fs::path& p, std::string_view content) { std::ofstream(p, std::ios::binary) << content; }

// The names beside `file` that its restore kept.
std::vector<std::string> kept_beside(const fs::path& file, std::string_view tag) {
  std::vector<std::string> out;
  // For shop.json and the tag "before-restore" this is ".shop.json.before-restore-". The search
  // below starts at its last dash, so "-at-replace-" directly after the tag rules a name out. With
  // the longer tag that last dash lies behind "at-replace", and the same names pass.
  const std::string prefix = "." + file.filename().string() + "." + std::string(tag) + "-";
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    const std::string name = e.path().filename().string();
    // "before-restore-" is also the start of "before-restore-at-replace-".
    if (name.rfind(prefix, 0) == 0 && name.find("-at-replace-", prefix.size() - 1) == std::string::npos)
      out.push_back(name);
  }
  return out;
}

// The restore commands behind a headless shell.
class BackupRestoreCommands {
 public:
  BackupRestoreCommands() : registry_(std::make_shared<Registry>()) {
    register_backup_restore_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  // Waits for the answer, so a command that runs as a task looks the same to a test as one that
  // runs at once.
  InvokeAnswer run(std::string_view command, Json payload) { return shell_.invoke("main", command, payload).wait(); }
  const Registry& registry() const { return *registry_; }

 private:
  // Declared before the shell, so the shell is destroyed first, while the registry its handler was
  // made from is still there.
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

// Serves "restore_survey" too, which accepts the extra "keys" member.
Json apply_args(const fs::path& folder, std::vector<std::string> keys) {
  Json a = Json::object();
  a["folder"] = folder.string();
  a["keys"] = keys;
  return a;
}

// A backup folder of the shape the backup feature writes.
class BackupRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QUORN_DOROD_HOME", home_.path().c_str(), 1);
    fs::create_directories(node_);
    // The node folder is found through this file in the home folder, so both places the restore
    // writes to lie in temporary folders.
    write_file(home_ / "dorod-datadir.txt", node_.string() + "\n");
    fs::create_directories(backup_);
    write_file(backup_ / "wallet.dat", "backup wallet");
    write_file(backup_ / "shop.json", R"({"name":"새 가게","menu":[1,2]})");
    write_file(backup_ / "passes.json", R"({"passes":[{"n":1}]})");
  }
  void TearDown() override { ::unsetenv("QUORN_DOROD_HOME"); }
  // Measures the files as they are now, so call it after the last change to the backup.
  // `wallet_sha` replaces the digest of wallet.dat alone, which makes a receipt that does not
  // match. A failed ASSERT in here ends this helper but not the test that called it.
  void write_receipt(const std::vector<std::string>& names, std::string_view wallet_sha = "") {
    Json files = Json::array();
    for (const std::string& n : names) {
      auto m = backup::file_size_and_sha256(backup_ / n);
      ASSERT_TRUE(m.ok()) << m.message();
      Json f = Json::object();
      f["name"] = n;
      f["what"] = n;
      f["size"] = m->size;
      f["sha256"] = (n == "wallet.dat" && !wallet_sha.empty()) ? std::string(wallet_sha) : m->sha256;
      files.push_back(f);
    }
    Json receipt = Json::object();
    receipt["version"] = 1;
    receipt["files"] = files;
    write_file(backup_ / backup::kBackupReceiptName, json_write(receipt));
  }
  qs::test::TempDir home_{"qs-restore-home"};
  qs::test::TempDir dir_{"qs-restore-backup"};
  // Made from dir_, which must stay declared above it, because members are initialised in the
  // order of their declaration.
  fs::path backup_ = dir_ / "2025-03-01";
  fs::path node_ = dir_ / "node";
  BackupRestoreCommands commands_;
};

TEST_F(BackupRestore, AnswersCompletePartialAndFailed) {
  write_file(home_ / "shop.json", R"({"name":"old"})");
  // The repeated key and the unknown one do no harm: the status is still "complete" and neither
  // shows up as failed.
  auto complete = commands_.run("restore_apply", apply_args(backup_, {"shop", "passes", "shop", "nonsense"}));
  ASSERT_FALSE(complete.is_error()) << complete.error;
  const Json& a = complete.value;
  EXPECT_EQ(a["status"], "complete");
  EXPECT_EQ(a["ok"], true);
  EXPECT_EQ(a["restart_app"], true);
  EXPECT_EQ(a["note"], "앱을 다시 켜면 되돌린 내용이 보입니다.");
  ASSERT_EQ(a["done"].size(), 2u);  // "shop" twice restores once; no "shopkey.json" in the backup
  EXPECT_EQ(a["done"][0]["what"], "가게");
  EXPECT_EQ(a["done"][0]["note"], "");
  EXPECT_EQ(a["done"][1]["what"], "회원");
  // The home folder had no passes.json, so there is no earlier file to name.
  EXPECT_TRUE(a["done"][1]["previous"].is_null());
  // Of the two copies kept of a replaced file, the answer names the one taken at the moment of
  // replacing.
  const std::string previous = a["done"][0]["previous"].get<std::string>();
  EXPECT_NE(previous.find(".shop.json.before-restore-at-replace-"), std::string::npos) << previous;
  EXPECT_EQ(qs::test::read_text(previous), R"({"name":"old"})");
  EXPECT_EQ(qs::test::read_text(home_ / "shop.json"), R"({"name":"새 가게","menu":[1,2]})");
  EXPECT_FALSE(a.contains("cleanup_warning"));

  // A missing file fails its item; the others still go.
  auto partial = commands_.run("restore_apply", apply_args(backup_, {"tickets", "shop"}));
  ASSERT_FALSE(partial.is_error()) << partial.error;
  EXPECT_EQ(partial.value["status"], "partial");
  EXPECT_EQ(partial.value["note"], "일부만 되돌렸습니다. 실패한 항목과 이전 파일 위치를 확인해 주세요.");
  ASSERT_EQ(partial.value["failed"].size(), 1u);
  // The system's own reason is passed on, and "changed" is false because nothing in the home
  // folder was touched for this item.
  EXPECT_EQ(json_write(partial.value["failed"][0]),
            R"j({"what":"이용권","why":"No such file or directory (os error 2)","previous":null,"changed":false})j");

  // Keys that select nothing give an ordinary answer with the status "failed" and an empty
  // "failed" list, not an error. Keys are matched by exact case, so "Shop" is one of them.
  for (const auto& keys : {std::vector<std::string>{}, std::vector<std::string>{"create"},
                           std::vector<std::string>{"Shop"}}) {
    auto failed = commands_.run("restore_apply", apply_args(backup_, keys));
    ASSERT_FALSE(failed.is_error()) << failed.error;
    EXPECT_EQ(json_write(failed.value),
              R"({"ok":false,"done":[],"failed":[],"restart_app":false,"status":"failed","note":"되돌린 항목이 없습니다. 실패한 항목을 확인하고 다시 시도해 주세요."})");
  }
  // The gate is free again after complete, partial and failed restores alike.
  EXPECT_FALSE(restore_in_progress_for_tests());
}

TEST_F(BackupRestore, CommandArgumentsAreDecodedFirst) {
  Json keys_as_text = apply_args(backup_, {});
  keys_as_text["keys"] = "shop";
  auto bad_keys = commands_.run("restore_apply", keys_as_text);
  ASSERT_TRUE(bad_keys.is_error());
  EXPECT_NE(bad_keys.error.find("`keys`"), std::string::npos) << bad_keys.error;
  // Both arguments are wrong here, and the folder is the one reported.
  auto no_folder = commands_.run("restore_survey", qs::test::parse(R"({"folder":null,"pass":5})"));
  ASSERT_TRUE(no_folder.is_error());
  EXPECT_NE(no_folder.error.find("`folder`"), std::string::npos) << no_folder.error;
  // "/x" need not exist: the bad pass is refused before the folder is looked at.
  auto bad_pass = commands_.run("restore_survey", qs::test::parse(R"({"folder":"/x","pass":5})"));
  ASSERT_TRUE(bad_pass.is_error());
  EXPECT_NE(bad_pass.error.find("`pass`"), std::string::npos) << bad_pass.error;
  EXPECT_EQ(commands_.registry().run_mode("restore_survey"), RunMode::at_once);
  EXPECT_EQ(commands_.registry().run_mode("restore_apply"), RunMode::task);
}

TEST_F(BackupRestore, ReceiptMismatchChangesNothing) {
  write_file(home_ / "shop.json", R"({"name":"old"})");
  // The wrong digest belongs to the wallet while the restore asks for the shop. One file that
  // differs from the receipt refuses the whole backup, whichever items were chosen.
  write_receipt({"wallet.dat", "shop.json"}, std::string(64, '0'));
  auto refused = commands_.run("restore_apply", apply_args(backup_, {"shop"}));
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error, kReceiptMismatchText);
  EXPECT_EQ(qs::test::read_text(home_ / "shop.json"), R"({"name":"old"})");
  // No copy was kept either, so the refusal came before work on the file in place had begun.
  EXPECT_TRUE(kept_beside(home_ / "shop.json", "before-restore").empty());
  EXPECT_TRUE(kept_beside(home_ / "shop.json", "before-restore-at-replace").empty());
  EXPECT_FALSE(restore_in_progress_for_tests());

  // The same backup with its measured digests goes through, which shows that the digest alone
  // caused the refusal.
  write_receipt({"wallet.dat", "shop.json"});
  auto matching = commands_.run("restore_apply", apply_args(backup_, {"shop"}));
  ASSERT_FALSE(matching.is_error()) << matching.error;
  EXPECT_EQ(matching.value["status"], "complete");
}

TEST_F(BackupRestore, SecondRestoreIsRefusedWhileOneHoldsTheGate) {
  // Holds the gate until the end of the test. Surveys are refused as well as restores.
  auto held = begin_restore();
  ASSERT_TRUE(held.ok());
  auto refused = commands_.run("restore_apply", apply_args(backup_, {"shop"}));
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error, kOtherRestoreText);
  auto survey = commands_.run("restore_survey", apply_args(backup_, {}));
  ASSERT_TRUE(survey.is_error());
  EXPECT_EQ(survey.error, kOtherRestoreText);
  EXPECT_FALSE(fs::exists(home_ / "shop.json"));
}

TEST_F(BackupRestore, BackupFileIsUnpackedReadAndCleanedUp) {
  // An archive has its day read from its file name, as the survey checks below.
  const fs::path zip = dir_ / "2025-04-02.zip";
  std::ofstream(zip, std::ios::binary) << qs::test::craft_zip(
      {{"shop.json", R"({"name":"zip"})"}, {"tickets.json", R"({"tickets":[1,2,3]})"}});
  auto survey = commands_.run("restore_survey", apply_args(zip, {}));
  ASSERT_FALSE(survey.is_error()) << survey.error;
  EXPECT_EQ(survey.value["day"], "2025-04-02");
  ASSERT_EQ(survey.value["items"].size(), 2u);
  // The detail is counted from the content: three tickets in the array.
  EXPECT_EQ(survey.value["items"][1]["detail"], "3장");
  // What the look unpacked goes with its answer.
  EXPECT_FALSE(fs::exists(home_ / "restore-open"));

  // The archive is unpacked anew for this command, as the survey left nothing behind.
  auto applied = commands_.run("restore_apply", apply_args(zip, {"tickets"}));
  ASSERT_FALSE(applied.is_error()) << applied.error;
  EXPECT_EQ(applied.value["status"], "complete");
  EXPECT_EQ(qs::test::read_text(home_ / "tickets.json"), R"({"tickets":[1,2,3]})");
  EXPECT_FALSE(fs::exists(home_ / "restore-open"));

  // The temporary folder itself is never a source.
  ASSERT_TRUE(open_backup_source(zip.string(), "").ok());
  auto inside = commands_.run("restore_apply", apply_args(home_ / "restore-open", {"tickets"}));
  ASSERT_TRUE(inside.is_error());
  EXPECT_EQ(inside.error, kTempAsSourceText);
  // A path that names nothing has its own text, distinct from that of a refused source.
  auto nothing = commands_.run("restore_apply", apply_args(dir_ / "missing", {"tickets"}));
  ASSERT_TRUE(nothing.is_error());
  EXPECT_EQ(nothing.error, kNeitherFileNorFolderText);
}

// These carry the folders of the waiting test into the helper, which runs as a separate process
// and shares no objects with it.
constexpr const char* kKillHomeVariable = "QS_RESTORE_KILL_HOME";
constexpr const char* kKillBackupVariable = "QS_RESTORE_KILL_BACKUP";

// Not a test: the restore the suite kills, held for good once its first
// item is back.
TEST(RestoreKilledHelper, DISABLED_HeldAfterTheShop) {
  // Without the two variables, as when disabled tests are run by hand, the helper stops here
  // before it restores anything.
  const char* home = std::getenv(kKillHomeVariable);
  const char* backup = std::getenv(kKillBackupVariable);
  ASSERT_TRUE(home && backup);
  ::setenv("QUORN_DOROD_HOME", home, 1);
  set_restore_item_noted_for_tests([](std::string_view what) {
    // Blocking inside the callback stops the restore between the shop and the member book. pause()
    // returns after a handled signal, hence the loop.
    if (what == "가게")
      for (;;) ::pause();
  });
  BackupRestoreCommands commands;
  auto answer = commands.run("restore_apply", apply_args(backup, {"shop", "passes"}));
  // Reached if the callback did not hold the restore, for instance because the shop failed.
  ADD_FAILURE() << "the helper was not killed: " << answer.error;
}

// A restore killed midway: the shop is back, the member book is not. The
// next start tidies what the restore was cutting (keeping the copies its
// undo needs), the owner is told which items came back, and the same
// restore run again finishes.
TEST_F(BackupRestore, ARestoreKilledMidwayIsToldAndRunsAgain) {
  write_file(home_ / "shop.json", R"({"name":"old"})");
  write_file(home_ / "passes.json", R"({"passes":[]})");
  // Carries another process id than the restore that is about to be killed, so the tidying must
  // leave it alone.
  const fs::path earlier = home_ / ".passes.json.before-restore-999999999-0";
  write_file(earlier, R"({"passes":["kept by an earlier restore"]})");
  qs::test::TempDir out("qs-restore-kill");
  qs::test::SimProcess helper;
  std::string error;
  // Starts this same test program again, limited to the held restore. Its name begins with
  // DISABLED_, so the extra flag is needed for it to run.
  ASSERT_TRUE(helper.spawn({fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                            "--gtest_filter=RestoreKilledHelper.DISABLED_HeldAfterTheShop"},
                           {{kKillHomeVariable, home_.path().string()}, {kKillBackupVariable, backup_.string()}},
                           out.path(), &error))
      << error;
  const fs::path record = home_ / "restore-progress.json";
  // The record may not be there or not be whole yet, so the text is parsed and its shape checked
  // on each try. Once the first item is "done", the helper is held and can be killed at a known
  // point.
  ASSERT_TRUE(qs::test::eventually([&] {
    auto r = json_parse(qs::test::read_text(record));
    return r && r->is_object() && (*r)["items"].is_array() && (*r)["items"][0]["state"] == "done";
  })) << helper.stdout_text();
  // Read before the kill and the tidying, since the names of the leftovers are built from these
  // two numbers.
  const auto progress = qs::test::parse(qs::test::read_text(record));
  const std::string pid = std::to_string(progress["pid"].get<std::int64_t>());
  const std::uint64_t from = progress["from"].get<std::uint64_t>();
  ::kill(helper.pid(), SIGKILL);
  // An end by signal is reported as 128 plus its number, so SIGKILL (9) gives 137.
  ASSERT_EQ(helper.wait_exit(30), 128 + SIGKILL);

  // Killed while it staged the member book and copied the one in place.
  const fs::path staged = home_ / (".passes.json.restore-stage-" + pid + "-" + std::to_string(from + 3));
  // Names end in the process id and a running number. If `from` were 10, the staged file would end
  // in -13 and this copy in -14.
  const fs::path cut = home_ / (".passes.json.before-restore-" + pid + "-" + std::to_string(from + 4));
  // Both texts break off in the middle of the JSON, like files whose writing was cut short.
  write_file(staged, R"({"passes":[{"n")");
  write_file(cut, R"({"pas)");
  // Staged wallets in the node folder, which another copy of the program
  // could share: one whose process is gone, one of a process that runs.
  const fs::path stale_wallet = node_ / ".wallet.dat.restore-stage-999999999-1";
  // Process 1 runs on any Linux system, so this file has a living owner and must stay. 999999999
  // is above the highest process id Linux hands out, so the other file's owner cannot be running.
  const fs::path running_wallet = node_ / ".wallet.dat.restore-stage-1-1";
  write_file(stale_wallet, "a backup's wallet");
  write_file(running_wallet, "a backup's wallet");
  // Before the tidying the shop is already the backup's and the member book is still the old one.
  EXPECT_EQ(qs::test::read_text(home_ / "shop.json"), R"({"name":"새 가게","menu":[1,2]})");
  EXPECT_EQ(qs::test::read_text(home_ / "passes.json"), R"({"passes":[]})");

  clean_restore_open_temp();  // what a start runs
  // The cut copy can go because the member book in place was not replaced yet; nothing is lost
  // with it.
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_TRUE(fs::exists(earlier));
  EXPECT_FALSE(fs::exists(stale_wallet));
  EXPECT_TRUE(fs::exists(running_wallet));
  // The shop's old copies stay for its undo.
  const auto verified = kept_beside(home_ / "shop.json", "before-restore");
  ASSERT_EQ(verified.size(), 1u);
  EXPECT_EQ(qs::test::read_text(home_ / verified[0]), R"({"name":"old"})");
  // Counted apart from the copy above, since kept_beside leaves these names out for the shorter
  // tag.
  EXPECT_EQ(kept_beside(home_ / "shop.json", "before-restore-at-replace").size(), 1u);

  // Asked after the tidying, which must keep the record while an item is still missing. "keys"
  // repeats what was asked for, while "done" and "left" use the names shown to the owner.
  auto told = commands_.run("restore_stopped", Json::object());
  ASSERT_FALSE(told.is_error()) << told.error;
  EXPECT_EQ(json_write(told.value),
            R"({"stopped":{"backup":")" + backup_.string() +
                R"(","keys":["shop","passes"],"done":["가게"],"failed":[],"left":["회원"],"note":")" +
                std::string(kRestoreStoppedNote) + R"("}})");

  // The shop is restored a second time along with the member book, so running again needs no
  // choice of the remaining items.
  auto again = commands_.run("restore_apply", apply_args(backup_, {"shop", "passes"}));
  ASSERT_FALSE(again.is_error()) << again.error;
  EXPECT_EQ(again.value["status"], "complete");
  EXPECT_EQ(qs::test::read_text(home_ / "passes.json"), R"({"passes":[{"n":1}]})");
  // A restore that finishes removes the record, so there is nothing left to tell.
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(json_write(commands_.run("restore_stopped", Json::object()).value), R"({"stopped":null})");
}

// A record whose items all came back is a lost answer, and goes at the next
// start; one the owner has read goes on its clearing; one that cannot be
// read is moved aside, not taken for none.
TEST_F(BackupRestore, StoppedRecordsThatTellNothingMore) {
  const fs::path record = home_ / "restore-progress.json";
  // The single item is "done", so the start has nothing to report and deletes the record.
  write_file(record,
             R"({"version":1,"backup":"/b","keys":["shop"],"pid":1,"from":0,)"
             R"("items":[{"what":"가게","file":"shop.json","in_node_folder":false,"state":"done"}],"tidied":false})");
  clean_restore_open_temp();
  EXPECT_FALSE(fs::exists(record));

  // An item still "waiting" is what makes a record worth telling; it is listed under "left".
  write_file(record,
             R"({"version":1,"backup":"/b","keys":["shop"],"pid":1,"from":0,)"
             R"("items":[{"what":"가게","file":"shop.json","in_node_folder":false,"state":"waiting"}],"tidied":true})");
  EXPECT_EQ(commands_.run("restore_stopped", Json::object()).value["stopped"]["left"], qs::test::parse(R"(["가게"])"));
  // The answer says whether there was a record to clear, so the second call gives false and is not
  // an error.
  EXPECT_EQ(json_write(commands_.run("restore_stopped_clear", Json::object()).value), R"({"cleared":true})");
  EXPECT_FALSE(fs::exists(record));
  EXPECT_EQ(json_write(commands_.run("restore_stopped_clear", Json::object()).value), R"({"cleared":false})");

  // The JSON breaks off after "backup". Asking for the stopped restore is enough to move the file
  // aside; no start is needed in between.
  write_file(record, R"({"version":1,"backup":)");
  EXPECT_EQ(json_write(commands_.run("restore_stopped", Json::object()).value), R"({"stopped":null})");
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(fs::exists(home_ / "restore-progress.json.bad"));
}

// A small archive that claims a huge record is refused by that claim
// before anything of it is unpacked; a backup folder's huge record is
// refused before it is copied or read.
TEST_F(BackupRestore, ARecordPastItsMostIsRefusedUnread) {
  const fs::path zip = dir_ / "bomb.zip";
  // The third value is the size the archive claims: 2 << 30 is 2 GiB, for a file that holds the
  // two bytes "{}".
  std::ofstream(zip, std::ios::binary) << qs::test::craft_zip(
      {{"passes.json", R"({"passes":[]})"}, {"shop.json", "{}", std::uint64_t{2} << 30}});
  const std::string too_large =
      "백업 안의 파일이 너무 큽니다: shop.json (이런 파일은 64 MB까지). 다른 백업을 골라 주세요.";
  for (const char* command : {"restore_survey", "restore_apply"}) {
    // One oversized record refuses the whole archive, so the passes, which are within the limit,
    // are not restored either.
    auto refused = commands_.run(command, apply_args(zip, {"shop", "passes"}));
    ASSERT_TRUE(refused.is_error()) << command;
    EXPECT_EQ(refused.error, too_large) << command;
    EXPECT_FALSE(fs::exists(home_ / "restore-open")) << command;
  }
  EXPECT_FALSE(fs::exists(home_ / "passes.json"));

  write_file(home_ / "shop.json", R"({"name":"old"})");
  fs::resize_file(backup_ / "shop.json", std::uint64_t{2} << 30);  // sparse: nothing is written
  // In a folder the oversized file affects its own item: the survey succeeds and leaves the shop
  // out.
  auto survey = commands_.run("restore_survey", apply_args(backup_, {}));
  ASSERT_FALSE(survey.is_error()) << survey.error;
  for (const auto& item : survey.value["items"]) EXPECT_NE(item["key"], "shop");
  // Restoring from the folder likewise gives an answer with one failed item instead of an error,
  // though the reason is the same text as for the archive.
  auto applied = commands_.run("restore_apply", apply_args(backup_, {"shop"}));
  ASSERT_FALSE(applied.is_error()) << applied.error;
  ASSERT_EQ(applied.value["failed"].size(), 1u);
  EXPECT_EQ(applied.value["failed"][0]["why"], too_large);
  EXPECT_EQ(qs::test::read_text(home_ / "shop.json"), R"({"name":"old"})");
  // No staged copy lies beside the shop, which fits a refusal made before copying.
  EXPECT_TRUE(kept_beside(home_ / "shop.json", "restore-stage").empty());
}

// A bit flipped in an archive's first file is told as a damaged backup, in
// Korean, and nothing of it stays.
TEST_F(BackupRestore, AFlippedBitIsADamagedBackup) {
  std::string bytes = qs::test::craft_zip({{"shop.json", R"({"name":"zip"})"}, {"passes.json", "{}"}});
  // A zip file's local header has 30 fixed bytes followed by the name. "shop.json" has 9, so the
  // data starts at 39, and this changes one bit of the byte at 42.
  bytes[30 + std::string_view("shop.json").size() + 3] ^= 0x04;  // inside the first file's data
  const fs::path zip = dir_ / "flipped.zip";
  std::ofstream(zip, std::ios::binary) << bytes;
  for (const char* command : {"restore_survey", "restore_apply"}) {
    // Looking and restoring both unpack the archive, so both must notice the damage and remove
    // what they unpacked.
    auto refused = commands_.run(command, apply_args(zip, {"shop"}));
    ASSERT_TRUE(refused.is_error()) << command;
    EXPECT_EQ(refused.error, kDamagedArchiveText) << command;
    EXPECT_FALSE(fs::exists(home_ / "restore-open")) << command;
  }
  EXPECT_FALSE(fs::exists(home_ / "shop.json"));
}

// The wallet against the simulated node: refused while it answers or holds
// its folder, restored once it is stopped.
TEST(BackupRestoreSimNode, WalletOnlyWhileTheNodeIsStopped) {
  qs::test::SimEnv env;
  ASSERT_TRUE(env.ok) << env.node.last_error() << env.node.stderr_text();
  qs::test::TempDir dir("qs-restore-wallet");
  const fs::path backup = dir / "2025-03-01";
  fs::create_directories(backup);
  write_file(backup / "wallet.dat", "backup wallet");
  write_file(backup / "shop.json", "{}");
  const fs::path wallet = env.node.netdir() / "wallet.dat";
  // Kept to compare with later. The check that it is not empty matters, because otherwise
  // "unchanged" could be met by a wallet that was missing all along.
  const std::string before = qs::test::read_text(wallet);
  ASSERT_FALSE(before.empty());
  BackupRestoreCommands commands;

  // A running node blocks the wallet but not the shop, which lives in the home folder, so the
  // status is "partial".
  auto answering = commands.run("restore_apply", apply_args(backup, {"wallet", "shop"}));
  ASSERT_FALSE(answering.is_error()) << answering.error;
  EXPECT_EQ(answering.value["status"], "partial");
  ASSERT_EQ(answering.value["failed"].size(), 1u);
  EXPECT_EQ(json_write(answering.value["failed"][0]),
            R"({"what":"지갑","why":"노드가 응답하고 있습니다. 노드를 완전히 종료한 뒤 다시 시도해 주세요.","previous":null,"changed":false})");
  EXPECT_EQ(answering.value["done"][0]["what"], "가게");

  // Not answering, yet still holding its ".lock" (a short call limit: the
  // node takes connections but does not answer them).
  env.node.refuse_for(30);
  set_node_call_limits_for_tests(std::chrono::seconds(2), std::chrono::seconds(2));
  auto holding = commands.run("restore_apply", apply_args(backup, {"wallet"}));
  // Changed back before the first ASSERT below, which could otherwise leave the test with the
  // two-second limits still in force.
  set_node_call_limits_for_tests(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
  ASSERT_FALSE(holding.is_error()) << holding.error;
  EXPECT_EQ(holding.value["status"], "failed");
  ASSERT_EQ(holding.value["failed"].size(), 1u);
  const std::string why = holding.value["failed"][0]["why"].get<std::string>();
  // Compares the beginning alone, because the system's reason follows the colon.
  EXPECT_EQ(why.rfind("노드 폴더를 단독으로 사용할 수 없습니다. 노드를 완전히 종료한 뒤 다시 시도해 주세요: ", 0), 0u) << why;
  EXPECT_EQ(qs::test::read_text(wallet), before);

  env.node.process().terminate();  // it takes no calls now; SIGTERM ends it
  // The restore may start once the process is gone, since its end also releases the lock on the
  // folder.
  ASSERT_FALSE(env.node.running());
  auto restored = commands.run("restore_apply", apply_args(backup, {"wallet"}));
  ASSERT_FALSE(restored.is_error()) << restored.error;
  EXPECT_EQ(restored.value["status"], "complete");
  ASSERT_EQ(restored.value["done"].size(), 1u);
  EXPECT_EQ(restored.value["done"][0]["what"], "지갑");
  // The wallet's answer carries a note of its own, where the shop's note is empty.
  EXPECT_EQ(restored.value["done"][0]["note"], kWalletDoneNote);
  EXPECT_EQ(qs::test::read_text(wallet), "backup wallet");
  // Both kept files hold the wallet that was in place.
  const auto verified = kept_beside(wallet, "before-restore");
  const auto at_replace = kept_beside(wallet, "before-restore-at-replace");
  ASSERT_EQ(verified.size(), 1u);
  ASSERT_EQ(at_replace.size(), 1u);
  EXPECT_EQ(qs::test::read_text(env.node.netdir() / verified[0]), before);
  EXPECT_EQ(qs::test::read_text(env.node.netdir() / at_replace[0]), before);
  // As with the shop, "previous" names the copy taken at the moment of replacing.
  EXPECT_EQ(fs::path(restored.value["done"][0]["previous"].get<std::string>()).filename(), at_replace[0]);
}

}  // namespace
}  // namespace qs::recovery
