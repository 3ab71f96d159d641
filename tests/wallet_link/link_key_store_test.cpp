// The link key in the desktop's real secret store (a private session bus
// with gnome-keyring): made once per data home, found again, and a store
// that cannot be reached makes nothing. One process per suite, so the
// suite without a bus runs before any bus was seen.
#include <gtest/gtest.h>

#include <memory>

#include "base/text.h"
#include "keystore/wallet_link_key.h"
#include "support/app_test_env.h"
#include "support/secret_service_bus.h"
#include "support/temp_dir.h"
#include "wallet_link/link_messages.h"

namespace qs::wallet_link::test {
namespace {

std::string link_key_text(const SecretKey& k) { return hex_encode(std::string_view(reinterpret_cast<const char*>(k.data()), 32)); }

using LinkKeyRealStore = qs::test::SecretServiceSuite;

TEST_F(LinkKeyRealStore, MadeOncePerDataHomeAndFoundAgain) {
  qs::test::TempDir first("qs-link-home"), second("qs-link-home");
  std::string made;
  {
    qs::test::ScopedEnv home("QUORN_DOROD_HOME", first.path().string());
    auto key = load_or_create_link_key();
    ASSERT_TRUE(key.ok()) << key.message();
    made = link_key_text(*key);
    auto stored = keystore::read_wallet_link_key();
    ASSERT_TRUE(stored.ok() && *stored);
    EXPECT_EQ(std::string((**stored).begin(), (**stored).end()), made) << "stored as lower-case hex";
    auto again = load_or_create_link_key();
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(link_key_text(*again), made);
  }
  {
    qs::test::ScopedEnv home("QUORN_DOROD_HOME", second.path().string());
    auto other = load_or_create_link_key();
    ASSERT_TRUE(other.ok()) << other.message();
    EXPECT_NE(link_key_text(*other), made);
  }
  qs::test::ScopedEnv home("QUORN_DOROD_HOME", first.path().string());
  EXPECT_EQ(link_key_text(*load_or_create_link_key()), made);
}

TEST(LinkKeyNoStore, NothingIsMadeWithoutTheStore) {
  qs::test::TempDir dir("qs-link-home");
  qs::test::ScopedEnv home("QUORN_DOROD_HOME", dir.path().string());
  qs::test::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qs-no-bus");
  auto key = load_or_create_link_key();
  ASSERT_FALSE(key.ok());
  EXPECT_EQ(key.message(), "보안 저장소를 열지 못했어요.");
}

}  // namespace
}  // namespace qs::wallet_link::test
