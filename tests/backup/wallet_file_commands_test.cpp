/*
 * Drives the backup file commands through a headless shell against a simulated node, and checks
 * their exact answers, the wallet calls that reach the node and the files left behind. SetUp
 * registers the commands in a new registry and gives the shell its handler; run() then sends a
 * payload and waits. The node is shared by the suite and the passphrase backoff outlives a test,
 * so SetUp resets the backoff, while tests compare call counts with an earlier reading or clear
 * the call log. A node fault has to be queued before the command that should meet it.
 */
#include "backup/backup_file_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "backup/attempt_backoff.h"
#include "backup/key_sheet.h"
#include "backup/wallet_file_jobs.h"
#include "backup/wallet_file_flows.h"
#include "backup/wallet_pass_check.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "commands/gate.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"
#include "platform/headless_shell.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"
#include "support/wallet_test_support.h"
#include "support/temp_dir.h"

namespace qs::backup {
namespace wallet_file_commands_test {

namespace fs = std::filesystem;
using test::parse;

const std::string kPass(test::kPassphrase);
// The node answering every call with an error, as while it starts.
constexpr const char* kNodeDown = R"("code":-28,"message":"Loading block index...")";

// A file that cannot be opened reads as an empty string, so a caller cannot tell a missing file
// from an empty one.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An "xdg-open" on PATH that records the file it got and exits with the
// code kept in a file beside it.
class FakeOpener {
 public:
  // getenv gives null for an unset PATH, and a std::string must not be built from null, hence the
  // fallback to empty text.
  FakeOpener() : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    // The script appends, so two openings leave two lines, and it reads its exit code anew on each
    // run. A test can therefore change the outcome with exit_with() and leave the script as it is.
    std::ofstream(dir_ / "xdg-open") << "#!/bin/sh\necho \"$1\" >> \"" << (dir_ / "opened").string()
                                     << "\"\nexit $(cat \"" << (dir_ / "code").string() << "\")\n";
    fs::permissions(dir_ / "xdg-open", fs::perms::owner_all);
    // The script reads the code file whenever it runs, so the file has to exist before the first
    // opening.
    exit_with(0);
    ::setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  // The destructor body runs before dir_ is destroyed, so PATH stops naming the folder before the
  // folder goes.
  ~FakeOpener() { ::setenv("PATH", old_path_.c_str(), 1); }
  void exit_with(int code) { std::ofstream(dir_ / "code", std::ios::trunc) << code; }
  std::string opened() const { return slurp(dir_ / "opened"); }

 private:
  test::TempDir dir_{"qs-opener"};
  std::string old_path_;
};

// The commands against a node whose wallet is encrypted; each test has a
// fresh data home and a locked wallet.
class WalletFileCommands : public test::EncryptedWalletSuite {
 protected:
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    // A fatal failure in the base SetUp returns only from that function. Without this check the
    // lines below would go on to use a node that may not have started.
    if (HasFatalFailure()) return;
    home_ = std::make_unique<test::NodeHome>(env_->node.datadir());
    env_->result("sim_backupwallet", R"([{"mode":"sqlite"}])");
    // Failures counted in an earlier test would otherwise make this one start inside a wait.
    wallet_pass_backoff().reset();
    clear_test_clock();
    auto registry = std::make_shared<Registry>();
    register_backup_file_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // A test that fixed the clock must not leave it fixed for the tests after it.
  void TearDown() override { clear_test_clock(); }

  // Blocks until the command has answered. A test that has to act while a command is still running
  // calls shell_.invoke itself and waits later.
  InvokeAnswer run(std::string_view command, const Json& payload) {
    return shell_.invoke("main", command, payload).wait();
  }
  // The node's record of wallet calls since the test began: "method" or
  // "method:<second parameter>".
  std::vector<std::string> wallet_calls() {
    std::vector<std::string> out;
    for (const auto& c : env_->result("sim_call_log")) {
      const std::string m = c["method"];
      // rfind(text, 0) is 0 only when the name starts with that text. The three names listed here
      // do not start with "wallet" and would otherwise be dropped.
      if (m.rfind("wallet", 0) != 0 && m != "getwalletinfo" && m != "getmywords" && m != "backupwallet") continue;
      // The second parameter is the unlock time in seconds, so an entry reads
      // "walletpassphrase:2". The passphrase, the first parameter, stays out of the list.
      out.push_back(m == "walletpassphrase" ? m + ":" + json_write(c["params"][1]) : m);
    }
    return out;
  }
  static Json export_args(const fs::path& dest, const std::string& pass) {
    return Json{{"dest", dest.string()}, {"walletPass", pass}};
  }

  std::unique_ptr<test::NodeHome> home_;
  test::TempDir usb_{"qs-usb"};
  // Declared last and so destroyed first, before the folders and the home that its commands work
  // with.
  HeadlessShell shell_;
};

TEST(AttemptBackoff, WaitDoublesFromTheFifthFailureUpToFifteenMinutes) {
  // Entry n - 1 belongs to failure n. The fifth gives 30 and each further one doubles it: 60, 120,
  // 240, 480. The tenth would give 960 and is cut to 900.
  const std::int64_t expected[] = {0, 0, 0, 0, 30, 60, 120, 240, 480, 900, 900, 900};
  for (std::uint64_t n = 1; n <= 12; ++n) EXPECT_EQ(backoff_wait_seconds(n), expected[n - 1]) << n;
}

TEST_F(WalletFileCommands, WrongPassphrasesWaitAndARightOneResets) {
  // With a fixed clock the seconds named in the wait texts are exact and the test need not sleep.
  set_test_clock_ms(1'800'000'000'000);
  for (int i = 1; i <= 4; ++i) {
    auto wrong = verify_wallet_passphrase("not it");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.message(), kWalletPassIncorrectText);
    EXPECT_EQ(wallet_pass_backoff().remaining(), 0) << i;
  }
  // The fifth failure still gets the ordinary text. The wait it starts is first seen by the next
  // attempt.
  EXPECT_EQ(verify_wallet_passphrase("not it").message(), kWalletPassIncorrectText);
  // Read after the five real attempts. The count must be the same after the two refused ones,
  // which shows that a wait is answered without asking the node, even for the right passphrase.
  const int unlocks = env_->calls_of("walletpassphrase");
  EXPECT_EQ(verify_wallet_passphrase(kPass).message(), "여러 번 틀려서 잠시 기다려야 해요. 30초 뒤에 다시 해 주세요.");
  // Ten of the thirty seconds pass, so the next text has to name 20.
  advance_test_clock_ms(10'000);
  // An empty passphrase during the wait gets the wait, not its own text.
  EXPECT_EQ(verify_wallet_passphrase("").message(), "여러 번 틀려서 잠시 기다려야 해요. 20초 뒤에 다시 해 주세요.");
  EXPECT_EQ(env_->calls_of("walletpassphrase"), unlocks);
  advance_test_clock_ms(20'000);
  // 10 + 20 seconds have passed and the wait is over. Success sets the failure count back to zero,
  // so the wrong attempt further down counts as the first and brings no wait.
  ASSERT_TRUE(verify_wallet_passphrase(kPass));
  EXPECT_EQ(wallet_pass_backoff().failures(), 0u);
  EXPECT_EQ(verify_wallet_passphrase("").message(), kWalletPassEmptyText);
  EXPECT_EQ(verify_wallet_passphrase("still not it").message(), kWalletPassIncorrectText);
  EXPECT_EQ(wallet_pass_backoff().remaining(), 0);
  // Ten and more in a row wait 900 seconds, never longer.
  for (int i = 2; i <= 11; ++i) {
    // Skips exactly the wait that is left, otherwise the attempt would get the wait text. With the
    // failure before the loop this makes eleven in a row.
    advance_test_clock_ms(wallet_pass_backoff().remaining() * 1000);
    ASSERT_EQ(verify_wallet_passphrase("still not it").message(), kWalletPassIncorrectText);
  }
  EXPECT_EQ(wallet_pass_backoff().remaining(), 900);
}

TEST_F(WalletFileCommands, TheWalletIsLeftInTheLockStateItHad) {
  // Locked before: locked again.
  ASSERT_TRUE(verify_wallet_passphrase(kPass));
  // The lock state is read before the unlock, because the unlock itself changes it. The check
  // opens the wallet for two seconds only and then locks it without waiting for that time to run
  // out.
  EXPECT_EQ(wallet_calls(), (std::vector<std::string>{"getwalletinfo", "walletpassphrase:2", "walletlock"}));
  // Unlocked for 500 more seconds: unlocked again for what was left.
  env_->result("sim_wallet", R"([{"unlock":500}])");
  // Emptying the log makes wallet_calls() list just the calls of the next check, so they can be
  // compared by position.
  env_->result("sim_call_log", R"([{"clear":true}])");
  ASSERT_TRUE(verify_wallet_passphrase(kPass));
  auto calls = wallet_calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1], "walletpassphrase:2");
  ASSERT_EQ(calls[2].rfind("walletpassphrase:", 0), 0u) << calls[2];
  // "walletpassphrase:" is 17 characters long, so "walletpassphrase:497" leaves 497.
  const int again = std::stoi(calls[2].substr(17));
  // The renewed unlock may be shorter than 500 by the time the check took, with ten seconds
  // allowed here, but it must never be longer than what the user had left.
  EXPECT_GE(again, 490);
  EXPECT_LE(again, 500);
  EXPECT_GT(env_->result("getwalletinfo")["unlocked_until"].get<std::int64_t>(), 0);
  // One second left: locked instead.
  env_->result("sim_wallet", R"([{"unlock":1}])");
  env_->result("sim_call_log", R"([{"clear":true}])");
  ASSERT_TRUE(verify_wallet_passphrase(kPass));
  EXPECT_EQ(wallet_calls().back(), "walletlock");
  // No wallet state: taken as locked, and locked afterwards.
  env_->node.fault("error", "getwalletinfo", 0, 1, R"("code":-1,"message":"busy")");
  env_->result("sim_call_log", R"([{"clear":true}])");
  ASSERT_TRUE(verify_wallet_passphrase(kPass));
  EXPECT_EQ(wallet_calls().back(), "walletlock");
  // Another failure of the unlock is not counted.
  env_->node.fault("error", "walletpassphrase", 0, 1, R"("code":-1,"message":"busy")");
  EXPECT_EQ(verify_wallet_passphrase(kPass).message(), kWalletPassUncheckedText);
  // The count was zero after the success just before. An error that says nothing about the
  // passphrase must not bring the user closer to a wait.
  EXPECT_EQ(wallet_pass_backoff().failures(), 0u);
}

TEST_F(WalletFileCommands, ExportsLandVerifiedInTheChosenFolder) {
  auto sealed = run("wallet_export", export_args(usb_.path(), kPass));
  ASSERT_FALSE(sealed.is_error()) << sealed.error;
  const fs::path sealed_path = sealed.value["path"].get<std::string>();
  // The command answers with the resolved folder, so the expected value is resolved too. A
  // temporary folder reached through a symlink would otherwise not match.
  EXPECT_EQ(sealed_path.parent_path(), fs::canonical(usb_.path()));
  EXPECT_EQ(sealed_path.extension(), ".qswallet");
  EXPECT_EQ(sealed_path.filename().string().rfind("Quillstone-wallet-", 0), 0u);
  // Comparing the whole answer as text also catches a field that was added or lost. The size is
  // taken from the file on disk, not from the answer.
  EXPECT_EQ(json_write(sealed.value),
            json_write(Json{{"ok", true},
                            {"path", sealed_path.string()},
                            {"folder", fs::canonical(usb_.path()).string()},
                            {"size", fs::file_size(sealed_path)},
                            {"verified", true},
                            {"backup_pass", false}}));
  auto key = keystore::load_or_create_backup_key();
  // Opens the export with the stored backup key, which shows that the sealed file can really be
  // turned back into a wallet.
  ASSERT_TRUE(keystore::read_locked_file(sealed_path, usb_.path() / "opened", *key));
  // The SQLite header is 16 bytes including its closing zero byte. The explicit length keeps that
  // byte, where a plain literal would stop at 15.
  EXPECT_EQ(slurp(usb_.path() / "opened").substr(0, 16), std::string("SQLite format 3\0", 16));

  env_->result("sim_backupwallet", R"([{"mode":"bdb_swapped"}])");
  // The folder is spelled with a trailing "/./" to show that such a path is accepted. The copy
  // made in the simulator's swapped mode must still be reported as plain "bdb".
  auto plain = run("wallet_core_export", export_args(usb_.path() / "." / "", kPass));
  ASSERT_FALSE(plain.is_error()) << plain.error;
  EXPECT_EQ(plain.value["format"], "bdb");
  EXPECT_EQ(plain.value["weak_pass"], false);
  EXPECT_EQ(plain.value["locked_with_backup_key"], false);
  const fs::path plain_path = plain.value["path"].get<std::string>();
  EXPECT_EQ(plain_path.filename().string().rfind("wallet-for-ravencoin-core-", 0), 0u);
  EXPECT_EQ(plain.value["size"], fs::file_size(plain_path));

  // Nothing of the jobs stays in the data home.
  for (const auto& e : fs::directory_iterator(app_home_dir()))
    EXPECT_EQ(e.path().filename().string().rfind(".qs-backup-", 0), std::string::npos) << e.path();
  EXPECT_FALSE(wallet_file_busy_for_tests());
}

TEST_F(WalletFileCommands, ExportsRefusedBeforeAnyCopy) {
  const std::string no_pass_sealed =
      "지갑 암호가 아직 없어요. 암호가 없는 지갑은 파일로 꺼내면 그 파일을 주운 사람이 돈을 쓸 수 "
      "있어요. 먼저 「지갑 화면 → 암호 걸기」에서 10글자 이상 암호를 정한 뒤 다시 해 주세요.";
  const std::string no_pass_core =
      "지갑 암호가 아직 없어요. 코어용 wallet.dat 은 52글자 열쇠로 잠기지 않아서, 지갑 암호가 "
      "없으면 그 파일을 주운 사람이 바로 돈을 쓸 수 있어요. 먼저 「지갑 화면 → 암호 걸기」에서 10글자 이상 암호를 "
      "정한 뒤 다시 해 주세요.";
  const std::string silent = "노드가 응답하지 않아 지갑 암호가 있는지 확인할 수 없어요. 노드를 켠 뒤 다시 해 주세요.";
  // A getwalletinfo result without unlocked_until means a wallet that has no passphrase, which is
  // what the first two cases feed in. Each command has its own text for that, while the silent
  // node reads the same for both.
  struct Case {
    std::string command;
    std::string fault;  // on getwalletinfo
    std::string pass;
    std::string text;
  } cases[] = {
      {"wallet_export", R"("result":{"walletname":"wallet.dat"})", kPass, no_pass_sealed},
      {"wallet_core_export", R"("result":{"walletname":"wallet.dat"})", kPass, no_pass_core},
      {"wallet_export", "drop", kPass, silent},
      {"wallet_core_export", "drop", kPass, silent},
      {"wallet_export", "", "wrong passphrase", "지갑 암호가 맞지 않습니다."},
      {"wallet_core_export", "", "", "지갑 암호를 넣어 주세요."},
  };
  // The node also counts the calls of earlier tests, so only the difference from here on means
  // something.
  const int copies = env_->calls_of("backupwallet");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.text);
    // "drop" is this table's own word for an error answer. Other non-empty text is used as the
    // result itself, and empty text leaves the node alone.
    if (c.fault == "drop")
      env_->node.fault("error", "getwalletinfo", 0, 1, kNodeDown);
    else if (!c.fault.empty())
      env_->node.fault("result", "getwalletinfo", 0, 1, c.fault);
    auto answer = run(c.command, export_args(usb_.path(), c.pass));
    ASSERT_TRUE(answer.is_error());
    EXPECT_EQ(answer.error, c.text);
  }
  EXPECT_EQ(env_->calls_of("backupwallet"), copies);
  EXPECT_TRUE(fs::is_empty(usb_.path()));
  // The wrong passphrase in the table was counted as a failure; the cases below start from zero
  // again.
  wallet_pass_backoff().reset();

  // From here the passphrase is accepted and the copy itself goes wrong. The two commands word
  // that differently.
  env_->result("sim_backupwallet", R"([{"mode":"error"}])");
  EXPECT_EQ(run("wallet_export", export_args(usb_.path(), kPass)).error,
            "지갑 사본을 만들지 못했어요. 노드가 켜져 있는지 확인한 뒤 다시 해 주세요.");
  EXPECT_EQ(run("wallet_core_export", export_args(usb_.path(), kPass)).error,
            "노드가 지갑 사본을 만들지 못했어요. 노드가 켜져 있는지 확인한 뒤 다시 해 주세요.");
  env_->result("sim_backupwallet", R"([{"mode":"empty"}])");
  EXPECT_EQ(run("wallet_core_export", export_args(usb_.path(), kPass)).error,
            "노드가 만든 지갑 사본이 비어 있어요. 노드 상태를 확인한 뒤 다시 해 주세요.");
  // A failed copy must leave neither a partial file in the chosen folder nor the job guard held,
  // or each later job would be told that one is running.
  EXPECT_TRUE(fs::is_empty(usb_.path()));
  EXPECT_FALSE(wallet_file_busy_for_tests());
}

TEST_F(WalletFileCommands, WeakPassCountsCharacters) {
  // Ten Korean characters (30 bytes) are not weak; nine are.
  auto ten = run("wallet_core_export", export_args(usb_.path(), kPass));
  ASSERT_FALSE(ten.is_error()) << ten.error;
  EXPECT_EQ(ten.value["weak_pass"], false);
  // Nine characters take 27 bytes in UTF-8, so a check that counted bytes against ten would let
  // this one pass.
  const std::string nine = "가나다라마바사아자";
  env_->node.call("walletpassphrasechange", json_write(Json::array({kPass, nine})));
  auto weak = run("wallet_core_export", export_args(usb_.path(), nine));
  // Changed back before the assertion below. A failing ASSERT leaves the test at once, and the
  // shared node would keep the short passphrase for the tests that follow.
  env_->node.call("walletpassphrasechange", json_write(Json::array({nine, kPass})));
  ASSERT_FALSE(weak.is_error()) << weak.error;
  EXPECT_EQ(weak.value["weak_pass"], true);
}

TEST_F(WalletFileCommands, ExportFolderMustLieOutsideTheProgramsFolders) {
  const fs::path home = app_home_dir();
  fs::create_directories(home / "inner");
  // A sibling whose path begins with the same text as the home, as "/x/home2" does beside
  // "/x/home". Comparing paths as plain text would refuse it, and the table expects it to be
  // accepted.
  fs::create_directories(home.string() + "2");
  // The link lies outside the home but leads into it, so the folder has to be resolved before it
  // is compared.
  fs::create_directory_symlink(home / "inner", usb_.path() / "link-into-home");
  std::ofstream(usb_.path() / "a-file") << "x";
  const std::string inside = "이 프로그램이 쓰는 폴더 안에는 내보낼 수 없어요. iCloud·USB 처럼 다른 곳을 골라 주세요.";
  // Besides the home, the node's data folder is refused as well. The last case shows that blanks
  // and a line break around the path are ignored.
  struct Case {
    std::string dest;
    std::string text;  // empty: accepted
  } cases[] = {
      {"", "저장할 폴더를 폴더 선택창에서 골라 주세요."},
      {"relative/folder", "저장할 폴더를 폴더 선택창에서 골라 주세요."},
      {(usb_.path() / "missing").string(), "그 폴더를 열 수 없어요. 폴더를 다시 골라 주세요(USB 가 빠졌을 수 있어요)."},
      {(usb_.path() / "a-file").string(), "폴더가 아니에요. 저장할 폴더를 골라 주세요."},
      {home.string(), inside},
      {(home / "inner").string(), inside},
      {(usb_.path() / "link-into-home").string(), inside},
      {env_->node.datadir().string(), inside},
      {home.string() + "2", ""},
      {"  " + usb_.path().string() + " \n", ""},
  };
  for (const auto& c : cases) {
    auto checked = check_export_folder(c.dest);
    EXPECT_EQ(checked ? "" : checked.message(), c.text) << c.dest;
  }
  // This folder lies beside the home, not inside it, so the test removes it itself.
  fs::remove_all(home.string() + "2");
}

TEST_F(WalletFileCommands, OneWalletFileJobAtATime) {
  const std::string busy = std::string(kWalletFileBusyText);
  {
    // The guard is held by this value and given back at the end of the block, which the export
    // further down relies on.
    auto held = take_wallet_file_job();
    ASSERT_TRUE(held);
    EXPECT_FALSE(take_wallet_file_job());
    EXPECT_EQ(run("wallet_export", export_args(usb_.path(), kPass)).error, busy);
    EXPECT_EQ(run("wallet_core_export", export_args(usb_.path(), kPass)).error, busy);
    EXPECT_EQ(run("key_sheet_print", Json{{"lang", "ko"}, {"walletPass", kPass}}).error, busy);
    // Busy is the answer even for a made-up file and key, so the guard comes before a look at
    // either.
    EXPECT_EQ(run("wallet_import_prepare", Json{{"file", "/x.qswallet"}, {"mode", "key"}, {"secret", "k"}}).error,
              busy);
  }
  // An export waiting on the node holds the guard; a second job is refused
  // at once and the first still completes.
  // The node is shared by the suite, so earlier tests' calls are counted too.
  const int before = env_->calls_of("backupwallet");
  // The fault is set before the export starts, so that its copy call stays open while the test
  // looks at the guard.
  env_->node.fault("hold", "backupwallet", 30);
  auto first = shell_.invoke("main", "wallet_export", export_args(usb_.path(), kPass));
  // Waits up to ten seconds (2000 times 5 ms) for the copy call to reach the node. Only then is
  // the first export sure to be in the middle of its job.
  for (int i = 0; i < 2000 && env_->calls_of("backupwallet") == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(wallet_file_busy_for_tests());
  EXPECT_EQ(run("wallet_core_export", export_args(usb_.path(), kPass)).error, busy);
  // The held call has to be let go before the wait below, which would otherwise sit there for as
  // long as the hold lasts.
  env_->result("sim_release");
  auto done = first.wait();
  EXPECT_FALSE(done.is_error()) << done.error;
  EXPECT_FALSE(wallet_file_busy_for_tests());
}

TEST_F(WalletFileCommands, ImportAndInspectEntriesDecodeFirst) {
  // A missing field fails while the payload is decoded, and the error names it. An empty secret,
  // as in the next call, does decode, so there the complaint is about the relative file path.
  auto no_secret = run("wallet_import_prepare", Json{{"file", "/x.qswallet"}, {"mode", "key"}});
  ASSERT_TRUE(no_secret.is_error());
  EXPECT_NE(no_secret.error.find("`secret`"), std::string::npos) << no_secret.error;
  EXPECT_EQ(run("wallet_import_prepare", Json{{"file", "x.qswallet"}, {"mode", "key"}, {"secret", ""}}).error,
            "가져올 파일을 파일 선택창에서 골라 주세요.");
  // Cancelling with nothing prepared is not an error.
  EXPECT_EQ(json_write(run("wallet_import_cancel", Json::object()).value), R"({"ok":true})");
  EXPECT_EQ(run("restore_drop_inspect", Json{{"path", (usb_.path() / "gone.qnlock").string()}}).error,
            "그 파일을 열 수 없어요. 다시 놓아 주세요.");
  EXPECT_TRUE(run("restore_drop_inspect", Json::object()).is_error());
}

TEST_F(WalletFileCommands, KeySheetShowsTheKeyThenGoes) {
  FakeOpener opener;
  // One minute until deletion keeps the sheet in place while the test reads it.
  set_key_sheet_timings_for_tests(std::chrono::milliseconds(60000), std::chrono::milliseconds(3000));
  auto printed = run("key_sheet_print", Json{{"lang", "en"}, {"walletPass", kPass}});
  ASSERT_FALSE(printed.is_error()) << printed.error;
  // The answer still says ten minutes although the test set one; it does not follow the test
  // timings.
  EXPECT_EQ(json_write(printed.value), R"({"ok":true,"deletes_in_minutes":10})");
  const fs::path sheet = app_home_dir() / "key-sheet.html";
  ASSERT_TRUE(fs::exists(sheet));
  // The page shows the key in readable form, so only the owner may read or write the file.
  EXPECT_EQ(fs::status(sheet).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  const std::string page = slurp(sheet);
  auto key = keystore::load_or_create_backup_key();
  EXPECT_NE(page.find("<div class=\"key\">" + keystore::backup_key_paper_text(*key) + "</div>"), std::string::npos);
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string::npos);
  // One line means the browser was asked exactly once, with the path of the sheet.
  EXPECT_EQ(opener.opened(), sheet.string() + "\n");

  // A wrong passphrase, a silent node and a failing browser leave no sheet.
  key_sheet_remove();
  EXPECT_EQ(run("key_sheet_print", Json{{"lang", "en"}, {"walletPass", "wrong"}}).error, "지갑 암호가 맞지 않습니다.");
  env_->node.fault("error", "getwalletinfo", 0, 1, kNodeDown);
  EXPECT_EQ(run("key_sheet_print", Json{{"lang", "en"}, {"walletPass", kPass}}).error,
            "노드가 응답하지 않아 지갑 암호가 있는지 확인할 수 없어요. 노드를 켠 뒤 다시 해 주세요.");
  // The opener now reports failure. The command has to pass that on as an error and also take the
  // sheet away, since nobody was shown it.
  opener.exit_with(4);
  auto refused = run("key_sheet_print", Json{{"lang", "en"}, {"walletPass", kPass}});
  ASSERT_TRUE(refused.is_error());
  EXPECT_EQ(refused.error.rfind("브라우저를 열지 못했어요: ", 0), 0u) << refused.error;
  EXPECT_FALSE(fs::exists(sheet));
  EXPECT_FALSE(wallet_file_busy_for_tests());
}

TEST_F(WalletFileCommands, OnlyTheLatestPrintsDeletionRemovesTheSheet) {
  FakeOpener opener;
  const fs::path sheet = app_home_dir() / "key-sheet.html";
  // The first print is due for deletion after 300 ms, the second only after ten minutes. Sleeping
  // 1.2 seconds passes the first date and stays far from the second.
  set_key_sheet_timings_for_tests(std::chrono::milliseconds(300), std::chrono::milliseconds(3000));
  ASSERT_FALSE(run("key_sheet_print", Json{{"lang", "ko"}, {"walletPass", kPass}}).is_error());
  set_key_sheet_timings_for_tests(std::chrono::milliseconds(600000), std::chrono::milliseconds(3000));
  ASSERT_FALSE(run("key_sheet_print", Json{{"lang", "ko"}, {"walletPass", kPass}}).is_error());
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(fs::exists(sheet));  // the first print's deletion came due and left it
  // The third print shows that the latest deletion does take effect. The loop allows it up to ten
  // seconds rather than relying on the exact 100 ms.
  set_key_sheet_timings_for_tests(std::chrono::milliseconds(100), std::chrono::milliseconds(3000));
  ASSERT_FALSE(run("key_sheet_print", Json{{"lang", "ko"}, {"walletPass", kPass}}).is_error());
  for (int i = 0; i < 1000 && fs::exists(sheet); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(sheet));
}

TEST(KeySheetPage, LanguageAndEscaping) {
  const std::string paper = "abcd-efgh";
  // Codes are matched exactly: "EN" and "en-US" are not "en" and fall back to Korean, as does an
  // empty one.
  struct Case {
    std::string lang, code, title;
  } cases[] = {{"en", "en", "Quillstone backup key"}, {"ja", "ja", "Quillstone バックアップキー"},
               {"zh", "zh", "Quillstone 备份密钥"},     {"EN", "ko", "퀼스톤 백업 열쇠"},
               {"en-US", "ko", "퀼스톤 백업 열쇠"},     {"", "ko", "퀼스톤 백업 열쇠"}};
  for (const auto& c : cases) {
    const std::string page = key_sheet_html(c.lang, paper);
    EXPECT_EQ(page.rfind("<!doctype html><html lang=\"" + c.code + "\"><head><meta charset=\"utf-8\"><title>" + c.title +
                             "</title><style>@page{size:A4;margin:18mm}",
                         0),
              0u)
        << c.lang;
    EXPECT_NE(page.find("<h1>" + c.title + "</h1><p><b>"), std::string::npos) << c.lang;
    EXPECT_EQ(page.find('\n'), std::string::npos);
    // The tip is for the screen only; this print rule keeps it off the paper.
    EXPECT_NE(page.find("@media print{.tip{display:none}}</style></head><body>"), std::string::npos);
    // This desktop runs on Linux: the print keys it names are Ctrl+P alone.
    EXPECT_NE(page.find("Ctrl+P"), std::string::npos) << c.lang;
    EXPECT_EQ(page.find("⌘"), std::string::npos) << c.lang;
  }
  // Between tags a quote needs no escaping, so here, unlike in an attribute, it stays as it is.
  EXPECT_EQ(html_escape_text("a&b<c>\"d'"), "a&amp;b&lt;c&gt;\"d'");
  EXPECT_EQ(html_escape_text("&amp;"), "&amp;amp;");
  EXPECT_NE(key_sheet_html("ko", "<k&>").find("<div class=\"key\">&lt;k&amp;&gt;</div>"), std::string::npos);
}

TEST_F(WalletFileCommands, StatusAndExclusiveCheckNeverFail) {
  auto status = run("wallet_file_status", Json::object());
  EXPECT_EQ(json_write(status.value), R"({"node_up":true,"wallet_encrypted":true,"backup_pass":false})");
  // The mere presence of this file turns backup_pass to true; one meaningless byte is enough.
  std::ofstream(keystore::backup_envelope_path()) << "x";
  env_->node.fault("error", "getwalletinfo", 0, 1, kNodeDown);
  status = run("wallet_file_status", Json::object());
  // With no answer from the node the encryption state is null, meaning unknown. False would claim
  // that the wallet has no passphrase.
  EXPECT_EQ(json_write(status.value), R"({"node_up":false,"wallet_encrypted":null,"backup_pass":true})");

  const std::string note = std::string(kExclusiveNote);
  auto running = run("exclusive_check", Json::object());
  EXPECT_EQ(json_write(running.value),
            json_write(Json{{"lock_present", true}, {"node_responding", true}, {"note", note}}));
  // An error answer counts as not responding, while the lock file of the running node is still
  // found. The two fields are worked out separately.
  env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-28,"message":"Loading")");
  auto stopped = run("exclusive_check", Json::object());
  EXPECT_EQ(stopped.value["lock_present"], true);
  EXPECT_EQ(stopped.value["node_responding"], false);
  // A node folder without ".lock".
  test::TempDir empty{"qs-empty-node"};
  home_->point_at(empty.path());
  // The node is still running and would answer, wherever the home points, so its silence has to be
  // arranged too.
  env_->node.fault("error", "getblockchaininfo", 0, 1, kNodeDown);
  auto nothing = run("exclusive_check", Json::object());
  EXPECT_EQ(json_write(nothing.value),
            json_write(Json{{"lock_present", false}, {"node_responding", false}, {"note", note}}));
  // The empty folder is deleted when the test ends, so the home is pointed back before that.
  home_->point_at(env_->node.datadir());
}

TEST_F(WalletFileCommands, RevealSeedUnlocksBrieflyAndLocksAgain) {
  // A passphrase of nothing but spaces counts as none and is refused without a single wallet call.
  for (const char* blank : {"", "   "}) {
    auto refused = run("reveal_seed", Json{{"passphrase", blank}});
    EXPECT_EQ(refused.error, "지갑 암호가 필요합니다.");
  }
  EXPECT_TRUE(wallet_calls().empty());
  // Beyond that blank check the passphrase is used as typed. The leading space makes it wrong, and
  // the attempt is counted by the same backoff as verify_wallet_passphrase.
  EXPECT_EQ(run("reveal_seed", Json{{"passphrase", " " + std::string(kPass)}}).error, "암호가 맞지 않습니다.");
  EXPECT_EQ(wallet_pass_backoff().failures(), 1u);

  env_->result("sim_call_log", R"([{"clear":true}])");
  auto words = run("reveal_seed", Json{{"passphrase", kPass}});
  ASSERT_FALSE(words.is_error()) << words.error;
  EXPECT_EQ(words.value["count"], 12);
  EXPECT_EQ(words.value["words"].size(), 12u);
  EXPECT_EQ(words.value["has_extra_passphrase"], false);
  // The unlock lasts 30 seconds here, not two, because getmywords has to run while the wallet is
  // open. The lock still follows at once.
  EXPECT_EQ(wallet_calls(),
            (std::vector<std::string>{"getwalletinfo", "walletpassphrase:30", "getmywords", "walletlock"}));
  EXPECT_EQ(wallet_pass_backoff().failures(), 0u);

  // The raw string leaves the escapes to the JSON parser. Double spaces, a line break and the wide
  // space U+3000 all separate words and give no empty ones, so four remain. The non-empty
  // passphrase sets has_extra_passphrase.
  env_->node.fault("result", "getmywords", 0, 1, R"("result":{"word_list":" alpha  beta\ngamma\u3000delta ","passphrase":"x"})");
  auto spaced = run("reveal_seed", Json{{"passphrase", kPass}});
  EXPECT_EQ(json_write(spaced.value),
            R"({"words":["alpha","beta","gamma","delta"],"count":4,"has_extra_passphrase":true})");

  // Two known node messages get a text of their own; an unknown one is passed on behind the name
  // of the method.
  struct Case {
    std::string error;
    std::string text;
  } cases[] = {
      {"Error: Please enter the wallet passphrase with walletpassphrase first.",
       "지갑이 그새 다시 잠겼습니다. 한 번 더 눌러 주세요."},
      {"Wallet doesn't have 12 words.",
       "이 지갑에는 복구 단어가 없습니다. 예전 방식으로 만들어진 지갑이면 wallet.dat 파일 자체를 백업해야 합니다."},
      {"Something else", "getmywords: Something else"},
  };
  for (const auto& c : cases) {
    env_->node.fault("error", "getmywords", 0, 1, R"("code":-4,"message":)" + json_write(Json(c.error)));
    env_->result("sim_call_log", R"([{"clear":true}])");
    EXPECT_EQ(run("reveal_seed", Json{{"passphrase", kPass}}).error, c.text);
    // The wallet is open by the time getmywords fails, so the error path has to lock it as well.
    EXPECT_EQ(wallet_calls().back(), "walletlock") << c.error;
  }
  // A list of blanks yields no words and is answered like a wallet without them, not as a success
  // with a count of zero.
  env_->node.fault("result", "getmywords", 0, 1, R"("result":{"word_list":"  "})");
  EXPECT_EQ(run("reveal_seed", Json{{"passphrase", kPass}}).error, cases[1].text);
  // An unencrypted wallet gives no words.
  env_->node.fault("result", "getwalletinfo", 0, 1, R"("result":{"walletname":"wallet.dat"})");
  EXPECT_EQ(run("reveal_seed", Json{{"passphrase", kPass}}).error,
            "이 지갑에는 아직 암호가 없습니다. 「지갑」 화면에서 암호를 먼저 걸어 주세요 — 복구 단어는 암호로 잠긴 "
            "지갑에서만 꺼낼 수 있습니다.");
  // A running wait answers before any node call.
  for (int i = 0; i < 5; ++i) (void)verify_wallet_passphrase("wrong");
  env_->result("sim_call_log", R"([{"clear":true}])");
  // The clock is real in this test, so the seconds left may differ and only the start of the text
  // is compared.
  EXPECT_EQ(run("reveal_seed", Json{{"passphrase", kPass}}).error.rfind("여러 번 틀려서 잠시 기다려야 해요. ", 0), 0u);
  EXPECT_TRUE(wallet_calls().empty());
}

TEST_F(WalletFileCommands, AddressPoolMakesAddressesOneByOne) {
  const int before = env_->calls_of("getnewaddress");
  // 0 and 501 lie just outside the accepted range of 1 to 500. The unchanged call count below
  // shows that both are refused before an address is made.
  for (int count : {0, 501}) EXPECT_EQ(run("address_pool", Json{{"count", count}, {"label", "x"}}).error, "1개에서 500개 사이로 만들어 주세요.");
  EXPECT_EQ(env_->calls_of("getnewaddress"), before);
  EXPECT_TRUE(run("address_pool", Json{{"count", 1}}).is_error());  // label is required

  env_->result("sim_call_log", R"([{"clear":true}])");
  // An empty label is allowed and is sent to the node as it is; only a missing one is an error.
  auto made = run("address_pool", Json{{"count", 3}, {"label", ""}});
  ASSERT_FALSE(made.is_error()) << made.error;
  EXPECT_EQ(made.value["count"], 3);
  ASSERT_EQ(made.value["addresses"].size(), 3u);
  std::vector<std::string> labels;
  for (const auto& c : env_->result("sim_call_log"))
    if (c["method"] == "getnewaddress") labels.push_back(json_write(c["params"]));
  // Three separate calls, each with the label as its only parameter.
  EXPECT_EQ(labels, std::vector<std::string>(3, R"([""])"));

  // The first call fails, so the text reports 0 addresses made, followed by the method and the
  // node's own message.
  env_->node.fault("error", "getnewaddress", 0, 1, R"("code":-12,"message":"Keypool ran out")");
  EXPECT_EQ(run("address_pool", Json{{"count", 2}, {"label", "a"}}).error, "0개까지 만들고 멈췄습니다: getnewaddress: Keypool ran out");
  // A successful answer that is not a string, here the number 5, stops the run just as an error
  // does.
  env_->node.fault("result", "getnewaddress", 0, 1, R"("result":5)");
  EXPECT_EQ(run("address_pool", Json{{"count", 2}, {"label", "a"}}).error,
            "0개까지 만들고 멈췄습니다: getnewaddress did not return an address");
}

}  // namespace wallet_file_commands_test
}  // namespace qs::backup
