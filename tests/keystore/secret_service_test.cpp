// The Secret Service itself: a private session bus with an unlocked
// gnome-keyring for the suite, and a process with no bus at all.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "keystore/credential_backend.h"
#include "keystore/wallet_link_key.h"
#include "keystore_home.h"
#include "support/app_test_env.h"
#include "support/sim_node.h"
#include "support/waiting.h"

extern "C" char** environ;

namespace qs::keystore {
namespace {

// The keyring daemon, given its login password on standard input.
pid_t spawn_keyring(const std::map<std::string, std::string>& env) {
  int in[2];
  if (::pipe(in) != 0) return -1;
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (!env.count(kv.substr(0, kv.find('=')))) envs.push_back(kv);
  }
  for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::vector<std::string> argv = {"/usr/bin/gnome-keyring-daemon", "--unlock", "--components=secrets",
                                   "--foreground"};
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (::posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, cargv.data(), cenv.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  (void)!::write(in[1], "qs-test", 7);
  ::close(in[1]);
  return pid;
}

class SecretServiceBus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files_ = std::make_unique<qs::test::TempDir>("qs-keyring");
    bus_ = std::make_unique<qs::test::SimProcess>();
    ASSERT_TRUE(bus_->spawn({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"}, {},
                            files_->path()));
    ASSERT_TRUE(qs::test::eventually([] { return bus_->stdout_text().find('\n') != std::string::npos; }));
    address_ = bus_->stdout_text().substr(0, bus_->stdout_text().find('\n'));
    const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                                    {"HOME", files_->path().string()},
                                                    {"XDG_DATA_HOME", (files_->path() / "data").string()},
                                                    {"XDG_RUNTIME_DIR", files_->path().string()}};
    // The login keyring is made with the password given and left unlocked.
    keyring_ = spawn_keyring(env);
    ASSERT_GT(keyring_, 0);
    // Ready once it owns the service's name on the bus.
    qs::test::SimProcess wait;
    ASSERT_TRUE(wait.spawn({"/usr/bin/gdbus", "wait", "--session", "--timeout", "30", "org.freedesktop.secrets"}, env,
                           files_->path()));
    ASSERT_EQ(wait.wait_exit(40), 0);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (keyring_ > 0) {
      ::kill(keyring_, SIGTERM);
      ::waitpid(keyring_, nullptr, 0);
    }
    bus_.reset();
    files_.reset();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  static inline std::unique_ptr<qs::test::TempDir> files_;
  static inline std::unique_ptr<qs::test::SimProcess> bus_;
  static inline pid_t keyring_ = -1;
  static inline std::string address_;
};

TEST_F(SecretServiceBus, StoresReadsBackAndDeletes) {
  test::KeystoreHome home;
  const auto backend = open_credential_backend("anthropic");
  const std::string key = "sk-ant-api03-" + std::string(40, 'k') + "한글";
  auto stored = credential_backend_set(backend, key);
  ASSERT_FALSE(stored) << keystore_error_text(*stored, "set");
  EXPECT_EQ(std::get<std::string>(credential_backend_get(backend)), key);
  ASSERT_FALSE(credential_backend_set(backend, key + "2"));  // replaced, not added
  EXPECT_EQ(std::get<std::string>(credential_backend_get(backend)), key + "2");
  EXPECT_FALSE(credential_backend_delete(backend));
  auto gone = credential_backend_get(backend);
  ASSERT_TRUE(std::holds_alternative<KeyStoreError>(gone));
  EXPECT_EQ(std::get<KeyStoreError>(gone).kind, KeyStoreKind::no_entry);
  auto again = credential_backend_delete(backend);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->kind, KeyStoreKind::no_entry);
}

TEST_F(SecretServiceBus, TwoDataHomesKeepTwoEntries) {
  test::KeystoreHome first;
  const auto backend = open_credential_backend("openai");
  ASSERT_FALSE(credential_backend_set(backend, "first-home-key-0001"));
  {
    test::KeystoreHome second;
    EXPECT_EQ(std::get<KeyStoreError>(credential_backend_get(backend)).kind, KeyStoreKind::no_entry);
    ASSERT_FALSE(credential_backend_set(backend, "second-home-key-0002"));
    EXPECT_EQ(std::get<std::string>(credential_backend_get(backend)), "second-home-key-0002");
  }
  qs::test::ScopedEnv back("QUORN_DOROD_HOME", first.path().string());
  EXPECT_EQ(std::get<std::string>(credential_backend_get(backend)), "first-home-key-0001");
}

TEST_F(SecretServiceBus, WalletLinkKeyOfEachDataHome) {
  test::KeystoreHome first;
  auto none = read_wallet_link_key();
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);
  ASSERT_TRUE(store_wallet_link_key(std::string(64, 'a')).ok());
  ASSERT_TRUE(store_wallet_link_key(std::string(64, 'b')).ok());  // replaced
  {
    test::KeystoreHome second;
    EXPECT_FALSE(*read_wallet_link_key());
  }
  qs::test::ScopedEnv back("QUORN_DOROD_HOME", first.path().string());
  auto read = read_wallet_link_key();
  ASSERT_TRUE(read.ok() && *read);
  EXPECT_EQ(std::string(**read), std::string(64, 'b'));
}

// Runs in a process of its own (one suite, one process), before any bus.
TEST(SecretServiceNoBus, EveryCallIsUnavailable) {
  test::KeystoreHome home;
  qs::test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qs-no-bus");
  const auto backend = open_credential_backend("google");
  auto read = credential_backend_get(backend);
  ASSERT_TRUE(std::holds_alternative<KeyStoreError>(read));
  EXPECT_EQ(keystore_error_text(std::get<KeyStoreError>(read), "get"),
            R"(key-store:{"stage":"get","kind":"unavailable","code":null})");
  auto write = credential_backend_set(backend, "a-key-that-goes-nowhere");
  ASSERT_TRUE(write);
  EXPECT_EQ(keystore_error_text(*write, "set"), R"(key-store:{"stage":"set","kind":"unavailable","code":null})");
  EXPECT_EQ(read_wallet_link_key().error(), "보안 저장소를 열지 못했어요.");
  EXPECT_EQ(store_wallet_link_key(std::string(64, 'a')).error(), "보안 저장소에 연결 열쇠를 넣지 못했어요.");
}

}  // namespace
}  // namespace qs::keystore
