/*
 * Drives the backup key and backup password commands through the shell's invoke path against a
 * simulated node, and checks both the answers and the files left in the data home. The fixture
 * shares one node with an encrypted wallet across its tests and gives each test a new home, a new
 * registry and cleared faults. Because the node's call counts carry over between tests, they are
 * compared with a value read beforehand. The last test has its own node with an unencrypted
 * wallet.
 */
#include "backup/backup_key_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "backup/backup_key_actions.h"
#include "base/json.h"
#include "commands/gate.h"
#include "commands/registry.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"
#include "platform/headless_shell.h"
#include "support/json_text.h"
#include "support/node_sim_env.h"

namespace qs::backup {
namespace {

using test::parse;

constexpr const char* kWalletPass = "wallet passphrase 1";

std::string slurp_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The four commands dispatched as the interface sends them, against a node
// whose wallet is encrypted; each test has a fresh data home.
class BackupKeyCommands : public ::testing::Test {
 protected:
  // Runs once for the suite. The wallet is encrypted and the node restarted before the first test;
  // env_->ok carries the result of the restart to SetUp, where a failure stops each test.
  static void SetUpTestSuite() {
    env_ = new test::SimEnv();
    if (!env_->ok) return;
    // The parameters are joined by hand, so the passphrase must contain no character that JSON
    // would need escaped.
    env_->node.call("encryptwallet", std::string("[\"") + kWalletPass + "\"]");
    env_->node.stop();
    env_->ok = env_->node.restart();
  }
  static void TearDownTestSuite() {
    delete env_;
    env_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(env_->ok) << env_->node.last_error() << env_->node.stderr_text();
    home_ = std::make_unique<test::NodeHome>(env_->node.datadir());
    // The node outlives the single test, so faults set by an earlier one have to be removed here.
    env_->node.clear_faults();
    auto registry = std::make_shared<Registry>();
    register_backup_key_commands(*registry);
    ASSERT_TRUE(registry->problems().empty());
    shell_.set_command_handler(make_invoke_handler(registry));
  }
  // Waits for the answer, so files and call counts can be checked right after it returns.
  InvokeAnswer run(std::string_view command, const Json& payload) {
    return shell_.invoke("main", command, payload).wait();
  }
  static std::filesystem::path home() { return app_home_dir(); }
  static std::string envelope_bytes() { return slurp_file(keystore::backup_envelope_path()); }

  static inline test::SimEnv* env_ = nullptr;
  std::unique_ptr<test::NodeHome> home_;
  HeadlessShell shell_;
};

TEST_F(BackupKeyCommands, EntriesDecodeInOrderBeforeTheBody) {
  // "out" and "key" are missing too, but the error names only `locked`: decoding stops at the
  // first entry that does not fit.
  auto bad_locked = run("cloud_unlock", parse(R"({"locked":5})"));
  ASSERT_TRUE(bad_locked.is_error());
  EXPECT_NE(bad_locked.error.find("`locked`"), std::string::npos) << bad_locked.error;
  EXPECT_EQ(bad_locked.error.find("`key`"), std::string::npos) << bad_locked.error;
  auto no_pass = run("backup_pass_set", parse(R"({"walletPass":"x"})"));
  ASSERT_TRUE(no_pass.is_error());
  EXPECT_NE(no_pass.error.find("`pass`"), std::string::npos) << no_pass.error;
  // A call refused while decoding has not created the key file.
  EXPECT_FALSE(std::filesystem::exists(home() / "cloud-backup.key"));

  EXPECT_EQ(json_write(run("backup_pass_state", Json::object()).value), R"({"set":false,"min":10})");
  // A first password: walletPass may be missing; the node is not asked.
  const int asked = env_->calls_of("getwalletinfo");
  auto first = run("backup_pass_set", parse(R"({"pass":"first password"})"));
  ASSERT_FALSE(first.is_error()) << first.error;
  EXPECT_EQ(json_write(first.value), R"({"ok":true})");
  EXPECT_EQ(env_->calls_of("getwalletinfo"), asked);
  EXPECT_EQ(json_write(run("backup_pass_state", Json::object()).value), R"({"set":true,"min":10})");
  // 1 means the password opens the envelope; a wrong one gives 0.
  EXPECT_EQ(keystore::check_backup_password("first password"), 1);
}

TEST_F(BackupKeyCommands, KeyShownIsTheKeyThatUnlocks) {
  auto shown = run("cloud_key_show", Json::object());
  ASSERT_FALSE(shown.is_error()) << shown.error;
  const std::string paper = shown.value["key"].get<std::string>();
  EXPECT_EQ(paper.size(), 64u);
  EXPECT_EQ(shown.value["where"], (home() / "cloud-backup.key").string());
  EXPECT_EQ(slurp_file(home() / "cloud-backup.key"), paper);
  // Showing the key again returns the stored one instead of making another.
  EXPECT_EQ(run("cloud_key_show", Json::object()).value["key"], paper);

  std::ofstream(home() / "archive.zip", std::ios::binary) << "PK archive bytes";
  auto key = keystore::load_or_create_backup_key();
  ASSERT_TRUE(keystore::lock_file_with_backup_key(home() / "archive.zip", home() / "a.qnlock", *key));

  const std::string locked = (home() / "a.qnlock").string();
  const std::string out = (home() / "opened.zip").string();
  std::string typed = paper;
  // The key is typed in capitals to show that unlocking ignores letter case.
  for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Json args = Json::object();
  args["locked"] = locked;
  args["out"] = out;
  args["key"] = typed;
  auto opened = run("cloud_unlock", args);
  ASSERT_FALSE(opened.is_error()) << opened.error;
  EXPECT_EQ(json_write(opened.value), json_write(Json{{"ok", true}, {"path", out}}));
  EXPECT_EQ(slurp_file(out), "PK archive bytes");

  struct Case {
    std::string locked, key;
    std::string_view text;
  };
  std::string compact;
  for (char c : paper)
    if (c != '-') compact.push_back(c);
  // Changes the first character to one that is certain to differ, "y" if it was "z" and otherwise
  // "z". The key keeps its form and length, so the failure is a wrong key and not a short one.
  std::string other = paper;
  other[0] = other[0] == 'z' ? 'y' : 'z';
  std::ofstream(home() / "plain.txt") << "not locked at all, but long enough to be read in full";
  const Case cases[] = {
      {locked, compact.substr(0, 51), keystore::kPaperKeyShortText},
      {locked, other, keystore::kWrongLockKeyText},
      {(home() / "plain.txt").string(), paper, keystore::kNotLockedFileText},
  };
  // The successful unlock left this file. It must go first, or the check that a failed unlock
  // writes no output would mean nothing.
  std::filesystem::remove(out);
  for (const auto& c : cases) {
    args["locked"] = c.locked;
    args["key"] = c.key;
    auto failed = run("cloud_unlock", args);
    ASSERT_TRUE(failed.is_error()) << c.key;
    EXPECT_EQ(failed.error, c.text);
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(BackupKeyCommands, EnvelopeWithoutKeyRefusesToShowAKey) {
  // 80 bytes is the size of a real envelope, so the refusals here do not rest on its length.
  std::ofstream(keystore::backup_envelope_path(), std::ios::binary) << std::string(80, 'e');
  auto shown = run("cloud_key_show", Json::object());
  ASSERT_TRUE(shown.is_error());
  EXPECT_EQ(shown.error, keystore::kEnvelopeWithoutKeyText);
  // No new key may be created while an envelope is present without one.
  EXPECT_FALSE(std::filesystem::exists(home() / "cloud-backup.key"));
  // A damaged envelope cannot be replaced through the command either.
  auto set = run("backup_pass_set", parse(R"({"pass":"a new password"})"));
  EXPECT_EQ(set.error, keystore::kEnvelopeDamagedText);
}

TEST_F(BackupKeyCommands, ChangingThePasswordChecksTheWalletPassphrase) {
  // Nine characters, one fewer than the minimum of ten, and refused before a key is created.
  auto too_short = run("backup_pass_set", parse(R"({"pass":"123456789"})"));
  EXPECT_EQ(too_short.error, keystore::backup_pass_too_short_text());
  EXPECT_FALSE(std::filesystem::exists(home() / "cloud-backup.key"));
  ASSERT_FALSE(run("backup_pass_set", parse(R"({"pass":"first password"})")).is_error());
  const std::string first = envelope_bytes();
  ASSERT_EQ(first.size(), 80u);

  const int unlocks = env_->calls_of("walletpassphrase");
  // Passphrase missing, null, empty, and made of blanks and a tab. The four count as not given and
  // are refused without an unlock attempt on the node.
  for (const char* payload : {R"({"pass":"second password"})", R"({"pass":"second password","walletPass":null})",
                              R"({"pass":"second password","walletPass":""})",
                              R"({"pass":"second password","walletPass":" \t "})"}) {
    auto refused = run("backup_pass_set", parse(payload));
    EXPECT_EQ(refused.error, kNeedWalletPassText) << payload;
  }
  EXPECT_EQ(env_->calls_of("walletpassphrase"), unlocks);

  auto wrong = run("backup_pass_set", parse(R"({"pass":"second password","walletPass":"not it"})"));
  EXPECT_EQ(wrong.error, kWalletPassWrongText);
  // With the node not answering, the correct passphrase cannot be confirmed. The error must then
  // differ from the one for a wrong passphrase, and the envelope must stay as it was.
  env_->node.fault("drop", "getwalletinfo", 0, -1);
  auto no_node = run("backup_pass_set", parse(std::string(R"({"pass":"second password","walletPass":")") +
                                              kWalletPass + "\"}"));
  EXPECT_TRUE(no_node.is_error());
  EXPECT_NE(no_node.error, kWalletPassWrongText);
  env_->node.clear_faults();
  EXPECT_EQ(envelope_bytes(), first);

  const int locks = env_->calls_of("walletlock");
  auto changed = run("backup_pass_set", parse(std::string(R"({"pass":"second password","walletPass":")") +
                                              kWalletPass + "\"}"));
  ASSERT_FALSE(changed.is_error()) << changed.error;
  EXPECT_NE(envelope_bytes(), first);
  // Checking the passphrase unlocks the wallet, so the command has to lock it again: one more
  // walletlock call, and unlocked_until back at 0.
  EXPECT_EQ(env_->calls_of("walletlock"), locks + 1);
  EXPECT_EQ(env_->result("getwalletinfo")["unlocked_until"], 0);
  EXPECT_EQ(keystore::check_backup_password("second password"), 1);
  // The new password replaces the old one instead of being added beside it.
  EXPECT_EQ(keystore::check_backup_password("first password"), 0);
}

TEST(BackupKeyCommandsPlainWallet, ChangeNeedsNoWalletPassphrase) {
  test::SimEnv env;
  ASSERT_TRUE(env.ok) << env.node.last_error();
  auto registry = std::make_shared<Registry>();
  register_backup_key_commands(*registry);
  HeadlessShell shell;
  shell.set_command_handler(make_invoke_handler(registry));
  auto run = [&](const char* payload) { return shell.invoke("main", "backup_pass_set", parse(payload)).wait(); };
  ASSERT_FALSE(run(R"({"pass":"first password"})").is_error());
  // No walletPass is sent although a password is already set; with an unencrypted wallet there is
  // no passphrase to ask for.
  auto changed = run(R"({"pass":"second password"})");
  ASSERT_FALSE(changed.is_error()) << changed.error;
  // This node belongs to the test alone, so the count can be compared with zero directly.
  EXPECT_EQ(env.calls_of("walletpassphrase"), 0);
  EXPECT_EQ(keystore::check_backup_password("second password"), 1);
}

}  // namespace
}  // namespace qs::backup
