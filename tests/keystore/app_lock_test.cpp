// The application lock: its file read fail-closed, its changes written and
// announced, its tickets, the unlock's decision table against the simulated
// node, the wrong-try wait, and the gate in front of the commands.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/app_lock.h"
#include "home/paths.h"
#include "keystore/app_lock.h"
#include "keystore/app_unlock.h"
#include "keystore/backup_key.h"
#include "keystore/keystore_commands.h"
#include "keystore_home.h"
#include "platform/headless_shell.h"
#include "support/answer_json.h"
#include "support/node_sim_env.h"
#include "support/temp_dir.h"
#include "support/wallet_test_support.h"
#include "wallet/wallet_commands.h"

namespace qs::keystore::test {
namespace {

namespace fs = std::filesystem;
using qs::test::take_calls;

// The lock state of a fresh process over the current data home: no file,
// no backup key or password.
void fresh_app_lock() {
  // Missing files are no error here, and remove_all also takes away a folder that stands under one
  // of these names. The reset comes last, so state loaded afterwards cannot come from the removed
  // files.
  std::error_code ec;
  for (const char* name : {"app-lock.json", "cloud-backup.key", "backup-key-envelope"})
    fs::remove_all(app_home_path(name), ec);
  reset_app_lock_for_tests();
}

// Stores the envelope the way the unlock will look for it: the home's backup key, made on first
// use, sealed under the password. The password needs at least 10 characters or the wrap fails. A
// failed ASSERT leaves just this helper; the calling test goes on and fails at its own
// expectations.
void set_backup_password(const std::string& password) {
  auto key = load_or_create_backup_key();
  ASSERT_TRUE(key) << key.message();
  auto sealed = wrap_backup_key_with_pass(*key, password);
  ASSERT_TRUE(sealed);
  spit(backup_envelope_path(), std::string(sealed->begin(), sealed->end()));
}

// The key store's commands behind the gate the program puts in front of
// them, with one main window that records events.
class LockShell {
 public:
  explicit LockShell(bool with_wallet = false) : registry_(std::make_shared<Registry>()) {
    keystore_subsystem().register_commands(*registry_);
    if (with_wallet) wallet::wallet_subsystem().register_commands(*registry_);
    // The gate gets the function, not its answer at this moment: tests engage the lock long after
    // this object is built and the next command is already refused.
    shell_.set_command_handler(make_invoke_handler(registry_, {.app_locked = qs::app_lock_is_locked}));
    (void)shell_.create_window(WindowSpec{.label = "main", .url = "index.html"});
    keystore_subsystem().install();
  }
  // The probe is set through a free function and so outlives the object unless cleared here. With
  // two LockShells alive, the first one destroyed clears it for both.
  ~LockShell() { set_app_lock_probe(nullptr); }
  HeadlessShell& shell() { return shell_; }
  // The answer written out, or "error: <text>".
  std::string run(std::string_view command, Json payload = Json::object()) {
    // wait() blocks until the command has answered, so a test's next line sees the command's
    // effects. An error and a value both become one string, which lets a single comparison cover
    // either outcome.
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // Takes Json rather than text so that a test can also send null, which the command treats as
  // "nothing entered".
  std::string unlock(const Json& passphrase) { return run("app_unlock", Json{{"passphrase", passphrase}}); }
  // Reading also empties the record, so each call returns just what was announced since the call
  // before. Tests call it without using the result to drop events they do not want to count.
  std::vector<std::string> lock_events() {
    std::vector<std::string> out;
    for (const auto& e : shell_.events("main"))
      if (e.event == kAppLockChangedEvent) out.push_back(json_write(e.payload));
    shell_.clear_events();
    return out;
  }

 private:
  std::shared_ptr<Registry> registry_;
  HeadlessShell shell_;
};

// The lock state and the test clock live outside the fixture and would leak from one test into the
// next. home_ is built before SetUp and destroyed after TearDown, so both resets run while this
// test's home still exists.
class AppLockHome : public ::testing::Test {
 protected:
  void SetUp() override { reset_app_lock_for_tests(); }
  void TearDown() override {
    reset_app_lock_for_tests();
    clear_test_clock();
  }
  // A fresh process over a home whose file holds `content`.
  AppLockState loaded_from(const std::string& content) {
    // The file has to be written before the reset. Otherwise state already in memory could answer
    // the snapshot and the content would go unread.
    spit(home_ / "app-lock.json", content);
    reset_app_lock_for_tests();
    return app_lock_snapshot();
  }
  std::string file() { return slurp(home_ / "app-lock.json"); }
  KeystoreHome home_;
};

// What a file loads as when it is there but cannot be taken as a lock state: locked, with since 0.
// The 0 tells it apart from a lock whose file merely gives no time, which loads with since null.
constexpr const char* kFailClosed = R"({"locked":true,"reason":"manual","since":0})";

TEST_F(AppLockHome, FileCasesLoadAsAFreshProcessSeesThem) {
  const std::string far_brace = std::string(R"({"locked":false,"reason":null,)") + std::string(4100, ' ') + "}";
  // Three rules meet in this table. A locked file needs a known reason in exact case, while since
  // may be absent. An unlocked file loses its reason and since even when it carries them. Unknown
  // keys, repeated keys and wrong types, 5.0 for since included, fail closed. The reader also
  // looks at a bounded stretch from the start: an "x" right behind the object fails, one 5000
  // blanks later goes unnoticed.
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {R"({"locked":true,"reason":"store","since":5})", R"({"locked":true,"reason":"store","since":5})"},
      {R"({"locked":true,"reason":"standby"})", R"({"locked":true,"reason":"standby","since":null})"},
      {R"({"locked":true,"reason":"manual","since":null})", R"({"locked":true,"reason":"manual","since":null})"},
      {R"({"locked":true,"reason":"vacation","since":5})", kFailClosed},
      {R"({"locked":true,"since":5})", kFailClosed},
      {R"({"locked":true,"reason":null,"since":5})", kFailClosed},
      {R"({"locked":true,"reason":"Manual","since":5})", kFailClosed},
      {R"({"locked":false,"reason":"manual","since":5})", R"({"locked":false,"reason":null,"since":null})"},
      {R"({"locked":false})", R"({"locked":false,"reason":null,"since":null})"},
      {" \t\r\n{\"locked\":false,\"reason\":null,\"since\":null}\n ", R"({"locked":false,"reason":null,"since":null})"},
      {R"({"locked":false,"reason":null,"since":null,"extra":1})", kFailClosed},
      {R"({"locked":false,"locked":false})", kFailClosed},
      {R"({"locked":false,"since":1,"since":2})", kFailClosed},
      {R"({"locked":"false"})", kFailClosed},
      {R"({"locked":false,"since":5.0})", kFailClosed},
      {R"({"locked":false,"reason":7})", kFailClosed},
      {R"({"reason":null})", kFailClosed},
      {"", kFailClosed},
      {"     ", kFailClosed},
      {"true", kFailClosed},
      {"[]", kFailClosed},
      {R"({"locked":false}x)", kFailClosed},
      {R"({"locked":false})" + std::string(5000, ' '), R"({"locked":false,"reason":null,"since":null})"},
      {R"({"locked":true,"reason":"store","since":5})" + std::string(5000, ' ') + "x",
       R"({"locked":true,"reason":"store","since":5})"},
      {far_brace, kFailClosed},
  };
  for (const Case& c : cases) {
    const AppLockState s = loaded_from(c.content);
    // Some contents are thousands of blanks long, so a failure prints just the first 80 bytes.
    EXPECT_EQ(json_write(qs::test::answer_json(s)), c.expected) << c.content.substr(0, 80);
    EXPECT_EQ(file(), c.content) << "the reader never rewrites the file";
  }
}

TEST_F(AppLockHome, MissingFileStartsUnlockedAndAnUnopenableOneLocked) {
  // No file is the normal first start and means unlocked. Asking for the state does not create the
  // file either.
  EXPECT_FALSE(app_lock_is_locked());
  EXPECT_FALSE(fs::exists(home_ / "app-lock.json"));

  // A folder under the file's name exists but cannot be read as a file. It must not pass for a
  // first start, or damaging the file would open the lock.
  fs::create_directory(home_ / "app-lock.json");
  reset_app_lock_for_tests();
  EXPECT_EQ(json_write(qs::test::answer_json(app_lock_snapshot())), kFailClosed);
}

TEST_F(AppLockHome, EngageAndReleaseWriteTheFileAndTellEveryWindow) {
  // The clock counts milliseconds and since is kept in seconds, so 100'000 here appears as 100 in
  // the file.
  set_test_clock_ms(100'000);
  LockShell lock;
  (void)lock.shell().create_window(WindowSpec{.label = "standby", .url = "index.html"});
  EXPECT_FALSE(app_lock_setup(lock.shell()));

  auto engaged = app_lock_engage("manual");
  ASSERT_TRUE(engaged) << engaged.message();
  EXPECT_EQ(file(), R"({"locked":true,"reason":"manual","since":100})");
  EXPECT_EQ(lock.shell().events("standby").size(), 1u) << "every window hears it";
  // The event carries locked and reason but not since; a window that needs the time has to ask for
  // the state.
  EXPECT_EQ(lock.lock_events(), (std::vector<std::string>{R"({"locked":true,"reason":"manual"})"}));

  // Engaged again while on: the reason changes, since stays.
  set_test_clock_ms(200'000);
  const AppLockTicket before = app_lock_ticket();
  EXPECT_FALSE(before.unlocked);
  ASSERT_TRUE(app_lock_engage("store"));
  EXPECT_EQ(file(), R"({"locked":true,"reason":"store","since":100})");
  // app_lock_engage turns a reason it does not know into "manual" and still locks. The
  // app_lock_now command is stricter and refuses such a reason.
  ASSERT_TRUE(app_lock_engage("vacation"));
  EXPECT_EQ(file(), R"({"locked":true,"reason":"manual","since":100})");
  // Engaging counts even when the lock is already on: two calls, two steps.
  EXPECT_EQ(app_lock_ticket().count, before.count + 2);
  lock.lock_events();

  ASSERT_TRUE(app_lock_release());
  EXPECT_EQ(file(), R"({"locked":false,"reason":null,"since":null})");
  EXPECT_EQ(lock.lock_events(), (std::vector<std::string>{R"({"locked":false,"reason":null})"}));

  // The file of this process is what the next one reads.
  ASSERT_TRUE(app_lock_engage("standby"));
  // The release cleared the old since, so the new lock takes the current clock, 200'000 ms, and
  // not the 100 of the first lock. The reset drops the memory state, which leaves the file as the
  // one source for the next line.
  reset_app_lock_for_tests();
  EXPECT_EQ(json_write(qs::test::answer_json(app_lock_snapshot())),
            R"({"locked":true,"reason":"standby","since":200})");
}

TEST_F(AppLockHome, AnUnwritableFileKeepsTheChangeInMemoryAndStillAnnouncesIt) {
  LockShell lock;
  app_lock_setup(lock.shell());
  ASSERT_FALSE(app_lock_is_locked());
  // A folder with something in it where the file belongs: no rename can
  // replace it.
  fs::create_directories(home_ / "app-lock.json" / "held");
  // The change is made in memory although the save fails, so the error means "not stored" and not
  // "not locked". A caller that took it for "nothing happened" would show the wrong state.
  auto engaged = app_lock_engage("manual");
  ASSERT_FALSE(engaged);
  EXPECT_EQ(engaged.message(), kAppLockSaveFailedText);
  EXPECT_TRUE(app_lock_is_locked());
  EXPECT_EQ(lock.lock_events(), (std::vector<std::string>{R"({"locked":true,"reason":"manual"})"}));
  EXPECT_EQ(lock.run("app_lock_now", {{"reason", "manual"}}), std::string("error: ") + std::string(kAppLockSaveFailedText));
  // Drops whatever the command announced, so that the count at the end covers the release alone.
  lock.lock_events();

  // The release follows the same rule as the engage: it reports the failed save, yet memory is
  // unlocked and the event goes out.
  Status released = app_lock_release();
  EXPECT_EQ(released.message(), kAppLockSaveFailedText);
  EXPECT_FALSE(app_lock_is_locked());
  EXPECT_EQ(lock.lock_events().size(), 1u);
}

// Building a LockShell does not connect the lock to its windows; app_lock_setup does. Tests that
// expect events therefore call it first.
TEST_F(AppLockHome, ChangesBeforeSetupChangeTheFileButSendNoEvent) {
  LockShell lock;
  ASSERT_TRUE(app_lock_engage("manual"));
  EXPECT_TRUE(lock.lock_events().empty());
  EXPECT_TRUE(fs::exists(home_ / "app-lock.json"));
}

// A ticket remembers the count at one moment. Engaging raises the count and releasing does not
// bring it back, so work begun before a lock stays invalid after the unlock and needs a new
// ticket.
TEST_F(AppLockHome, ATicketOutlivesNoLockEvenWhenUnlockedAgain) {
  const AppLockTicket t = app_lock_ticket();
  EXPECT_TRUE(t.unlocked);
  EXPECT_TRUE(app_lock_ticket_valid(t.count));
  ASSERT_TRUE(app_lock_engage("manual"));
  EXPECT_FALSE(app_lock_ticket_valid(t.count));
  ASSERT_TRUE(app_lock_release());
  EXPECT_FALSE(app_lock_ticket_valid(t.count));
  EXPECT_TRUE(app_lock_ticket_valid(app_lock_ticket().count));
}

// Guards the order of writes. If a change were made in memory and written later without keeping
// the order, two threads could store their states the other way round, and a restart would then
// read a state that memory had already left.
TEST_F(AppLockHome, TheFileEndsWithTheLastChangeWhateverTheThreadsDid) {
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([t, round] {
        // The seeds differ for each thread and round (t * 31 + round with round below 3), so every
        // thread's choices repeat from run to run. How the threads interleave does not.
        std::mt19937 rng(static_cast<unsigned>(t * 31 + round));
        for (int i = 0; i < 12; ++i) {
          if (rng() % 2) (void)app_lock_engage(rng() % 2 ? "manual" : "store");
          else (void)app_lock_release();
        }
      });
    for (auto& th : threads) th.join();
    // Compared after all threads have joined, so no write can still be under way.
    EXPECT_EQ(file(), app_lock_file_text(app_lock_snapshot())) << round;
  }
}

// The wait starts at 30 seconds and doubles with each try: 30, 60, 120, 240, 480. The tenth would
// give 960 and is held at 900. The largest count checks that the doubling does not overflow into a
// short or negative wait.
TEST(AppLockWait, GrowsFromTheFifthWrongTryUpToTheCap) {
  const std::pair<std::uint32_t, std::int64_t> rows[] = {
      {0, 0},     {1, 0},     {4, 0},      {5, 30},     {6, 60},  {7, 120},
      {8, 240},   {9, 480},   {10, 900},   {11, 900},   {UINT32_MAX, 900},
  };
  for (auto [tries, wait] : rows) EXPECT_EQ(app_lock_wait_seconds(tries), wait) << tries;
}

TEST_F(AppLockHome, WrongTriesCountOnTheClockAndAReleaseClearsThem) {
  set_test_clock_ms(1'000'000);
  ASSERT_TRUE(app_lock_engage("manual"));
  for (int i = 0; i < 4; ++i) app_lock_count_wrong_try(app_lock_now_seconds());
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 0);
  // The fifth try starts a wait of 30 seconds. Five seconds later 25 are left, and after 25 more
  // none.
  app_lock_count_wrong_try(app_lock_now_seconds());
  advance_test_clock_ms(5'000);
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 25);
  advance_test_clock_ms(25'000);
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 0);
  // An expired wait does not clear the count: this is the sixth try and costs 60 seconds, not 30.
  app_lock_count_wrong_try(app_lock_now_seconds());
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 60);
  ASSERT_TRUE(app_lock_release());
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 0);
  ASSERT_TRUE(app_lock_engage("manual"));
  app_lock_count_wrong_try(app_lock_now_seconds());
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 0) << "the count started again";
  // A restart forgets the count and the wait, not the lock.
  for (int i = 0; i < 6; ++i) app_lock_count_wrong_try(app_lock_now_seconds());
  // The count is held in memory and the lock in the file, so the reset brings back the lock alone.
  reset_app_lock_for_tests();
  EXPECT_TRUE(app_lock_is_locked());
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 0);
}

TEST_F(AppLockHome, TheGateLetsOnlyTheLockedListThrough) {
  LockShell lock;
  const Json name = {{"name", "s.GATE"}};
  EXPECT_EQ(lock.run("lock_secret_get", name), R"({"hex":null})");
  // The first 32 characters end right after "manual". What follows includes since, which comes
  // from the real clock in this test and cannot be compared. For "store", one letter shorter,
  // other tests cut at 31.
  EXPECT_EQ(lock.run("app_lock_now", {{"reason", "manual"}}).substr(0, 32), R"({"locked":true,"reason":"manual")");
  EXPECT_EQ(lock.run("lock_secret_get", name), "error: " + std::string(kLockedRefusedText));
  EXPECT_EQ(lock.run("app_lock_state").substr(0, 32), R"({"locked":true,"reason":"manual")");
  // The lock command's own argument checks.
  for (const char* bad : {"standby", "Manual", ""})
    EXPECT_EQ(lock.run("app_lock_now", {{"reason", bad}}), "error: " + std::string(kLockReasonInvalidText)) << bad;
  EXPECT_TRUE(lock.run("app_lock_now", Json::object()).starts_with("error: invalid args `reason`"));
  // A wrong type is refused as an invalid argument, before it can be weighed as a passphrase.
  EXPECT_TRUE(lock.run("app_unlock", {{"passphrase", 5}}).starts_with("error: invalid args `passphrase`"));
}

// --- the unlock against the simulated node ---

std::string released(const std::string& by) {
  return R"({"locked":false,"verified_by":")" + by + R"(","no_secret":)" + (by == "none" ? "true" : "false") + "}";
}
std::string error_of(std::string_view text) { return "error: " + std::string(text); }

constexpr std::string_view kBackupPass = "backup-password-1";

// The lock's files are removed after the base class has set up its environment and before the
// shell is built, so each test starts unlocked with no backup password. TearDown destroys the
// shell first, so its probe is gone before the state beneath it is reset.
class AppUnlockEncrypted : public qs::test::EncryptedWalletSuite {
 protected:
  void SetUp() override {
    EncryptedWalletSuite::SetUp();
    fresh_app_lock();
    lock_ = std::make_unique<LockShell>();
  }
  void TearDown() override {
    lock_.reset();
    fresh_app_lock();
    clear_test_clock();
  }
  void lock_now() { ASSERT_TRUE(app_lock_engage("manual")); }
  std::unique_ptr<LockShell> lock_;
};

TEST_F(AppUnlockEncrypted, TheWalletPassphraseUnlocksAndAWrongOneCounts) {
  EXPECT_EQ(lock_->unlock(Json("wrong passphrase")), R"({"locked":false})") << "not locked: nothing asked";
  lock_now();
  // Empties the node's call log, so the count below covers the three attempts that follow.
  take_calls(*env_);
  EXPECT_EQ(lock_->unlock(Json("wrong passphrase")), error_of(kUnlockWrongText));
  // Null asks the user to enter something and does not reach the node. That is why three attempts
  // leave just two walletpassphrase calls in the log.
  EXPECT_EQ(lock_->unlock(nullptr), error_of(kEnterWalletPassText));
  EXPECT_EQ(lock_->unlock(Json(std::string(qs::test::kPassphrase))), released("wallet"));
  EXPECT_FALSE(app_lock_is_locked());
  const auto calls = take_calls(*env_);
  // The check opens the wallet for two seconds and locks it again; the
  // passphrase never shows in the node's log.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), R"(walletpassphrase ["***",2])"), 2) << testing::PrintToString(calls);
  EXPECT_TRUE(wallet_locked());
}

TEST_F(AppUnlockEncrypted, TheFifthWrongTryMakesTheOwnerWait) {
  set_test_clock_ms(5'000'000);
  lock_now();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lock_->unlock(Json("wrong")), error_of(kUnlockWrongText)) << i;
  take_calls(*env_);
  advance_test_clock_ms(5'000);
  // Even the right passphrase is refused while the wait runs: 30 seconds from the fifth try, less
  // the 5 that have passed. The log was emptied just before, so it shows whether the node was
  // asked.
  EXPECT_EQ(lock_->unlock(Json(std::string(qs::test::kPassphrase))),
            error_of(std::string(kUnlockWaitPrefix) + "25" + std::string(kUnlockWaitSuffix)));
  EXPECT_TRUE(take_calls(*env_).empty()) << "a refused attempt asks nothing";
  advance_test_clock_ms(25'000);
  EXPECT_EQ(lock_->unlock(Json(std::string(qs::test::kPassphrase))), released("wallet"));
}

TEST_F(AppUnlockEncrypted, ANodeErrorOtherThanWrongPassphraseFallsBackToTheBackupPassword) {
  lock_now();
  env_->node.fault("error", "walletpassphrase", 0, 2, R"("code":-4,"message":"x")");
  // The passphrase is right, but the node's error does not say so, and no backup password exists
  // to check it against. The answer blames the node and not the text.
  EXPECT_EQ(lock_->unlock(Json(std::string(qs::test::kPassphrase))), error_of(kUnlockNodeSilentText));
  set_backup_password(std::string(kBackupPass));
  // With an envelope stored there is a second secret the text can be checked against, and
  // verified_by names the one that matched.
  EXPECT_EQ(lock_->unlock(Json(std::string(kBackupPass))), released("backup"));
}

// A "store" lock is granted when some secret can end it. Here that is the wallet's passphrase,
// though no backup password is set.
TEST_F(AppUnlockEncrypted, StoreLockNeedsNoMoreThanTheWalletPassphrase) {
  const std::string state = lock_->run("app_lock_state");
  EXPECT_EQ(state, R"({"locked":false,"reason":null,"since":null,"wallet_encrypted":true,"backup_pass":false})");
  EXPECT_EQ(lock_->run("app_lock_now", {{"reason", "store"}}).substr(0, 31), R"({"locked":true,"reason":"store")");
  EXPECT_EQ(lock_->unlock(Json(std::string(qs::test::kPassphrase))), released("wallet"));
}

TEST_F(AppUnlockEncrypted, AStoreLockOutlivesARestartAndOnlyThePassphraseEndsIt) {
  set_test_clock_ms(9'000'000);
  EXPECT_EQ(lock_->run("app_lock_now", {{"reason", "store"}}).substr(0, 31), R"({"locked":true,"reason":"store")");
  EXPECT_EQ(lock_->run("lock_secret_get", {{"name", "s.X"}}), error_of(kLockedRefusedText));

  // The next process over the same data home.
  lock_.reset();
  // The old shell has to go before the new one is made. A plain assignment would build the new
  // shell first and then destroy the old one, whose destructor would clear the probe under the new
  // gate.
  reset_app_lock_for_tests();
  lock_ = std::make_unique<LockShell>();
  // Nothing has engaged the lock since the reset, so this refusal comes from the file alone.
  EXPECT_EQ(lock_->run("lock_secret_get", {{"name", "s.X"}}), error_of(kLockedRefusedText));
  EXPECT_EQ(lock_->run("app_lock_state").substr(0, 31), R"({"locked":true,"reason":"store")");
  // Five wrong tries start a 30 second wait. The clock stands still until it is advanced, so the
  // right passphrase is turned away first and accepted exactly 30 seconds later.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(lock_->unlock(Json("not the passphrase")), error_of(kUnlockWrongText));
  EXPECT_TRUE(lock_->unlock(Json(std::string(qs::test::kPassphrase))).starts_with(error_of(kUnlockWaitPrefix)));
  advance_test_clock_ms(30'000);
  EXPECT_EQ(lock_->unlock(Json(std::string(qs::test::kPassphrase))), released("wallet"));
  EXPECT_EQ(lock_->run("lock_secret_get", {{"name", "s.X"}}), R"({"hex":null})");
}

TEST_F(AppUnlockEncrypted, UnlockChecksNeverOverlapAnotherFlowsWindow) {
  // This shell also knows the wallet commands, since sign_message opens the wallet as well. It is
  // destroyed before TearDown releases lock_.
  LockShell both(true);
  const std::string address = qs::test::fresh_address(*env_);
  const std::string pass(qs::test::kPassphrase);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(app_lock_engage("manual"));
    take_calls(*env_);
    std::vector<InvokeTicket> tickets;
    // The six commands are started without waiting in between, so they can overlap. Their answers
    // are ignored, because a signature may meet the gate while the lock is still on. Just the
    // order of the node calls matters.
    for (int i = 0; i < 3; ++i) {
      tickets.push_back(both.shell().invoke("main", "app_unlock", Json{{"passphrase", pass}}));
      tickets.push_back(both.shell().invoke(
          "main", "sign_message", Json{{"address", address}, {"message", "m"}, {"passphrase", pass}}));
    }
    for (auto& t : tickets) (void)t.wait();
    // Every opening of the wallet is closed again before the next one.
    bool open = false;
    for (const std::string& call : take_calls(*env_)) {
      if (call.starts_with("walletpassphrase ")) {
        // Two openings in a row mean two flows shared one window. The walletlock of the first
        // would then shut the wallet while the second still needs it.
        EXPECT_FALSE(open) << "an unlock inside another flow's window";
        open = true;
      } else if (call.starts_with("walletlock ")) {
        open = false;
      }
    }
    ASSERT_TRUE(app_lock_release());
  }
}

class AppUnlockPlain : public qs::test::PlainWalletSuite {
 protected:
  void SetUp() override {
    PlainWalletSuite::SetUp();
    fresh_app_lock();
    lock_ = std::make_unique<LockShell>();
  }
  void TearDown() override {
    lock_.reset();
    fresh_app_lock();
  }
  std::unique_ptr<LockShell> lock_;
};

TEST_F(AppUnlockPlain, WithoutAnySecretAnyTextUnlocks) {
  // No secret exists that could end a "store" lock, so it is refused and nothing changes. A
  // "manual" lock has no such condition.
  EXPECT_EQ(lock_->run("app_lock_now", {{"reason", "store"}}), error_of(std::string(kNoWalletPassText)));
  EXPECT_FALSE(app_lock_is_locked());
  EXPECT_EQ(lock_->run("app_lock_now", {{"reason", "manual"}}).substr(0, 32), R"({"locked":true,"reason":"manual")");
  // Already on: "store" asks nothing and keeps since.
  take_calls(*env_);
  EXPECT_EQ(lock_->run("app_lock_now", {{"reason", "store"}}).substr(0, 31), R"({"locked":true,"reason":"store")");
  // With nothing to check against, even empty text releases the lock, and the answer says so
  // through "none" and no_secret.
  EXPECT_EQ(lock_->unlock(Json("")), released("none"));
}

TEST_F(AppUnlockPlain, WithABackupPasswordOnlyItUnlocks) {
  set_backup_password(std::string(kBackupPass));
  ASSERT_TRUE(app_lock_engage("manual"));
  // The prompt differs from the encrypted wallet's: with a plain wallet it does not ask for the
  // wallet passphrase.
  EXPECT_EQ(lock_->unlock(nullptr), error_of(kEnterPassText));
  EXPECT_EQ(lock_->unlock(Json("not it at all")), error_of(kUnlockWrongText));
  EXPECT_EQ(lock_->unlock(Json(std::string(kBackupPass))), released("backup"));
  EXPECT_EQ(lock_->run("app_lock_state"),
            R"({"locked":false,"reason":null,"since":null,"wallet_encrypted":false,"backup_pass":true})");
}

class AppUnlockNodeOff : public AppLockHome {
 protected:
  // A node folder where no node runs.
  qs::test::TempDir node_dir_{"qs-no-node"};
  void SetUp() override {
    AppLockHome::SetUp();
    // The home now names a folder in which no node runs. It is written before the test builds its
    // shell or sends a command.
    spit(home_ / "dorod-datadir.txt", node_dir_.path().string() + "\n");
    reset_app_lock_for_tests();
  }
};

TEST_F(AppUnlockNodeOff, OnlyTheBackupPasswordCanTellAndNothingElseCounts) {
  LockShell lock;
  // Without the node nobody can tell whether the wallet is encrypted, so the store lock is
  // refused. The state shows this as wallet_encrypted null, apart from true and false.
  EXPECT_EQ(lock.run("app_lock_now", {{"reason", "store"}}), error_of(kLockNodeSilentText));
  EXPECT_EQ(lock.run("app_lock_state"),
            R"({"locked":false,"reason":null,"since":null,"wallet_encrypted":null,"backup_pass":false})");
  ASSERT_TRUE(app_lock_engage("manual"));
  // Six tries would bring a 60 second wait if they counted. They do not, because nothing could
  // judge the text, and a stopped node must not lock the owner out.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(lock.unlock(Json("anything")), error_of(kUnlockNodeSilentText));
  EXPECT_EQ(app_lock_wait_left(app_lock_now_seconds()), 0);

  set_backup_password(std::string(kBackupPass));
  EXPECT_EQ(lock.unlock(nullptr), error_of(kUnlockNodeSilentText));
  // The same text is now wrong and not merely unanswered, because the envelope can judge it
  // without the node.
  EXPECT_EQ(lock.unlock(Json("anything")), error_of(kUnlockWrongText));
  EXPECT_EQ(lock.unlock(Json(std::string(kBackupPass))), released("backup"));
  // With the backup password a store lock is allowed with the node off.
  EXPECT_EQ(lock.run("app_lock_now", {{"reason", "store"}}).substr(0, 31), R"({"locked":true,"reason":"store")");
}

}  // namespace
}  // namespace qs::keystore::test
