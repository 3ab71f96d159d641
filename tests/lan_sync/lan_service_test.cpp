#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_service.h"
#include "support/temp_dir.h"

namespace qs::lan_sync {
namespace {

using test::lan_pubkey_hex;
using test::lan_secret;
using test::lan_signed;

constexpr int64_t kServiceNow = 1'760'000'000'000;

std::string service_store() { return std::string(64, '8'); }

std::shared_ptr<const LanKeyState> service_state(const std::string& store = service_store(),
                                                 std::vector<std::string> rotated = {}) {
  KeyList keys;
  keys.data_key.key = Secret<32>(lan_secret(0x42));
  keys.data_key.version = 1;
  keys.revocation_seq = 1;
  keys.revoked_at_rotation = std::move(rotated);
  return std::make_shared<const LanKeyState>(build_lan_key_state(lan_pubkey_hex(7), store, std::move(keys), nullptr));
}

std::shared_ptr<const Json> service_list(int64_t seq, std::vector<std::string> revoked) {
  return std::make_shared<const Json>(lan_signed(
      kRevokeTag,
      Json{{"v", 1}, {"storeId", service_store()}, {"seq", seq}, {"revoked", revoked}, {"issuedAt", kServiceNow},
           {"prunedBefore", 0}},
      7));
}

struct ServiceFixture {
  test::TempDir dir{"lan-service"};
  std::unique_ptr<LanService> service;
  ServiceFixture() {
    auto log = LanLog::open(dir.path(), kServiceNow);
    service = std::make_unique<LanService>(service_state(), service_store(), std::get<LanLog>(std::move(log)),
                                           [] { return kServiceNow; });
  }
};

TEST(LanService, RateWindowsServiceWideAndPerDevice) {
  ServiceFixture f;
  LanService& s = *f.service;
  const int64_t t = kServiceNow;
  for (int i = 0; i < kRateServiceLimit; ++i) ASSERT_TRUE(s.rate_allow(t + i)) << i;
  EXPECT_FALSE(s.rate_allow(t + 700));
  // Devices count apart from the service-wide window.
  for (int i = 0; i < kRateDeviceLimit; ++i) ASSERT_TRUE(s.rate_allow(t + 800, "a")) << i;
  EXPECT_FALSE(s.rate_allow(t + 800, "a"));
  EXPECT_TRUE(s.rate_allow(t + 800, "b"));
  // The window began with the first request: 59.999 s later still full,
  // 60 s later a new one.
  EXPECT_FALSE(s.rate_allow(t + kRateWindowMs - 1));
  EXPECT_TRUE(s.rate_allow(t + kRateWindowMs));
  EXPECT_TRUE(s.rate_allow(t + kRateWindowMs, "a"));
  // A clock set back opens a new window at once.
  for (int i = 1; i < kRateServiceLimit; ++i) ASSERT_TRUE(s.rate_allow(t + kRateWindowMs));
  EXPECT_FALSE(s.rate_allow(t + kRateWindowMs));
  EXPECT_TRUE(s.rate_allow(t + kRateWindowMs - 5));
}

// Past the addresses kept apart, each network has its own count: a crowd on
// one network spends only that network's.
TEST(LanService, AddressesPastTheTableShareACountPerNetwork) {
  ServiceFixture f;
  LanService& s = *f.service;
  const int64_t t = kServiceNow;
  const auto v4 = [](int n) { return "127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250); };
  for (size_t i = 0; i < kRateAddressesKept; ++i) ASSERT_TRUE(s.rate_allow_address(t, v4(static_cast<int>(i)))) << i;
  // 1024 kept: 127.0.4.24 onwards count under 127.0.4, then 127.0.5.
  int refused = 0;
  for (int i = static_cast<int>(kRateAddressesKept); i < 1300; ++i)
    if (!s.rate_allow_address(t, v4(i))) ++refused;
  EXPECT_EQ(refused, (250 - 24) - kRateAddressLimit);
  EXPECT_FALSE(s.rate_allow_address(t, "127.0.4.249"));
  EXPECT_TRUE(s.rate_allow_address(t, "127.0.5.77"));
  EXPECT_TRUE(s.rate_allow_address(t, "127.0.9.1"));
  EXPECT_TRUE(s.rate_allow_address(t, "::ffff:127.0.10.1"));
  // IPv6 by its first 64 bits, a zone left aside.
  for (int i = 0; i < kRateAddressLimit; ++i)
    ASSERT_TRUE(s.rate_allow_address(t, "fe80::" + std::to_string(i + 1) + "%wlan0")) << i;
  EXPECT_FALSE(s.rate_allow_address(t, "fe80::abcd"));
  EXPECT_TRUE(s.rate_allow_address(t, "fe80:0:0:1::1"));
  // A client counted by its /64 ("2001:db8:1:2::/64") is of that network.
  for (int i = 0; i < kRateAddressLimit; ++i) ASSERT_TRUE(s.rate_allow_address(t, "2001:db8:1:2::/64")) << i;
  EXPECT_FALSE(s.rate_allow_address(t, "2001:db8:1:2::/64"));
  EXPECT_TRUE(s.rate_allow_address(t, "2001:db8:1:3::/64"));
  // The kept addresses still count apart.
  EXPECT_TRUE(s.rate_allow_address(t, v4(1)));
}

TEST(LanService, KeySlotReplacesWholeStatesOfItsOwnStore) {
  ServiceFixture f;
  LanService& s = *f.service;
  const auto before = s.key_state_snapshot();
  EXPECT_EQ(s.install_key_state(service_state(std::string(64, '9'))), "other-store");
  EXPECT_EQ(s.key_state_snapshot(), before);
  EXPECT_FALSE(s.current_revocation_list());
  EXPECT_FALSE(s.revocation_status().in_force);

  // A list that revokes a certificate the key was not rotated for: not ready.
  const std::string id(64, '3');
  s.replace_revocation_list(service_list(2, {id}));
  const auto after = s.key_state_snapshot();
  EXPECT_FALSE(after->ready);
  EXPECT_TRUE(before->ready);  // a request holding the old snapshot goes on with it
  EXPECT_FALSE(before->revocation_json);
  ASSERT_TRUE(s.current_revocation_list());
  EXPECT_EQ(*s.current_revocation_list(), *service_list(2, {id}));
  const ListInForce status = s.revocation_status();
  EXPECT_TRUE(status.in_force);
  EXPECT_EQ(status.seq, 2);
  EXPECT_EQ(status.issued_at, kServiceNow);

  // The rotated state of the same store goes in, and is ready under that list.
  auto rotated = std::make_shared<const LanKeyState>(
      build_lan_key_state(lan_pubkey_hex(7), service_store(), service_state(service_store(), {id})->keys,
                          service_list(2, {id})));
  EXPECT_EQ(s.install_key_state(rotated), std::nullopt);
  EXPECT_TRUE(s.key_state_snapshot()->ready);

  // The journal's nonces are what nonce_seen reads.
  const std::string nonce(32, 'a');
  EXPECT_FALSE(s.nonce_seen(nonce));
  EXPECT_EQ(s.with_journal([&](LanLog& log, const std::string& store) {
    EXPECT_EQ(store, service_store());
    return log.record_nonce(nonce, "dev", s.now(), s.now() + 1000);
  }),
            std::nullopt);
  EXPECT_TRUE(s.nonce_seen(nonce));
  EXPECT_NE(s.random_bytes(), s.random_bytes());
}

}  // namespace
}  // namespace qs::lan_sync
