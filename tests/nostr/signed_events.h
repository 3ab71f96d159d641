#pragma once
// Signed events for the Nostr tests, made with the program's signer and a
// few fixed keys.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "nostr/events.h"

namespace qs::test {

// The Unix time the tests' clocks stand at.
inline constexpr int64_t kNow = 1'700'000'000;

// A valid secret of 32 bytes all `fill` (1 to 200).
inline std::array<uint8_t, 32> key_bytes(uint8_t fill) {
  std::array<uint8_t, 32> k;
  k.fill(fill);
  return k;
}

inline Json signed_event(int64_t kind, Json tags, const std::string& content, int64_t created_at,
                         uint8_t key = 1) {
  auto e = nostr::sign_nostr_event(key_bytes(key), kind, std::move(tags), content, created_at);
  EXPECT_TRUE(e) << e.message();
  return e ? *e : Json();
}

// A kind-1 post about RVN, valid at `created_at`.
inline Json rvn_post(const std::string& text, int64_t created_at, uint8_t key = 1) {
  return signed_event(1, Json::array({Json::array({"t", "ravencoin"})}), "RVN " + text, created_at, key);
}

// The program's clock stands at `unix` seconds while the object lives.
class FixedClock {
 public:
  explicit FixedClock(int64_t unix) { set_test_clock_ms(unix * 1000); }
  ~FixedClock() { clear_test_clock(); }
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;
};

}  // namespace qs::test
