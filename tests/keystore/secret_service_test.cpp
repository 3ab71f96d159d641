// The Secret Service itself: a private session bus with an unlocked
// gnome-keyring for the suite, and a process with no bus at all.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "keystore/credential_backend.h"
#include "keystore/credential_store.h"
#include "keystore/wallet_link_key.h"
#include "keystore_home.h"
#include "support/app_test_env.h"
#include "support/secret_service_bus.h"

namespace qs::keystore {
namespace {

using SecretServiceBus = qs::test::SecretServiceSuite;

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
  ASSERT_TRUE(none.ok()) << none.message();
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
  EXPECT_EQ(read_wallet_link_key().message(), "보안 저장소를 열지 못했어요.");
  EXPECT_EQ(store_wallet_link_key(std::string(64, 'a')).message(), "보안 저장소에 연결 열쇠를 넣지 못했어요.");
}

// A keyring that stops answering holds every call for the bus's limit
// (25 s): work under a cut cutoff ends its call in flight and the later
// ones at once, as cancelled.
TEST(SecretServiceSilent, ACutCutoffEndsTheCallsOfItsScopeAtOnce) {
  qs::test::SecretServiceBus bus;
  ASSERT_TRUE(bus.ok());
  test::KeystoreHome home;
  const auto backend = open_credential_backend("anthropic");
  ASSERT_FALSE(credential_backend_set(backend, "sk-ant-api03-" + std::string(40, 'c')));
  bus.stop_answering();

  CallCutoff cutoff;
  std::atomic<bool> calling{false};
  std::promise<std::vector<KeyStoreResult<std::string>>> answers;
  auto answered = answers.get_future();
  std::thread work([&] {
    const CallCutoff::Scope scope(cutoff);
    calling = true;
    std::vector<KeyStoreResult<std::string>> got;
    got.push_back(credential_backend_get(backend));
    got.push_back(credential_backend_get(backend));
    answers.set_value(std::move(got));
  });
  ASSERT_TRUE(qs::test::eventually([&] { return calling.load(); }));
  cutoff.cut();
  // Well within one call's limit, however busy the machine.
  EXPECT_EQ(answered.wait_for(std::chrono::seconds(15)), std::future_status::ready)
      << "the calls waited for the silent keyring";
  work.join();
  for (const auto& got : answered.get()) {
    ASSERT_TRUE(std::holds_alternative<KeyStoreError>(got));
    EXPECT_EQ(root_kind(std::get<KeyStoreError>(got)), KeyStoreKind::cancelled)
        << keystore_error_text(std::get<KeyStoreError>(got), "get");
  }
}

}  // namespace
}  // namespace qs::keystore
