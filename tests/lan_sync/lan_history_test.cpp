/*
 * Checks two decisions about signed records: whether a revocation list may replace the one in use,
 * and whether a set of certificates forms a valid device history. Records are signed on the spot
 * with numbered test keys, where 7 is the store's key and 8 a foreign one. The first test turns
 * each decision into a word and compares it; the second looks at the ordered result, or at its
 * absence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "lan_device.h"
#include "lan_sync/lan_history.h"

namespace qs::lan_sync {
namespace {

using test::lan_pubkey_hex;
using test::lan_signed;

constexpr int64_t kHistoryAt = 1'760'000'000'000;

std::string history_store() { return std::string(64, '7'); }

// The defaults give a list signed by the store with nothing pruned, so a row names just the value
// it is about.
Json history_list(int64_t seq, std::vector<std::string> revoked, int64_t issued, int64_t pruned = 0,
                  uint8_t signer = 7) {
  return lan_signed(kRevokeTag,
                    Json{{"v", 1}, {"storeId", history_store()}, {"seq", seq}, {"revoked", revoked},
                         {"issuedAt", issued}, {"prunedBefore", pruned}},
                    signer);
}

// Puts the three possible outcomes into one word, with a refusal giving its code, so that a table
// can hold them all.
std::string decision(const ListDecision& d) {
  if (std::holds_alternative<ListAccepted>(d)) return "accepted";
  if (std::holds_alternative<ListNotNewer>(d)) return "not-newer";
  return std::string(list_refusal_name(std::get<ListRefused>(d).code));
}

TEST(LanRevocationUpdate, OnlyNewerListsThatKeepTheirIds) {
  const std::string a(64, '1'), b(64, '2');
  const Json in_use = history_list(5, {a, b}, kHistoryAt, 100);
  Json unreadable = in_use;
  unreadable["seq"] = 6;  // its signature no longer holds
  struct Case {
    const char* name;
    const Json* in_use;
    Json candidate;
    const char* expected;
  };
  // The list in use has seq 5, ids a and b, and prunedBefore 100. An unreadable list counts as
  // none, so even seq 1 is accepted over it. Dropping b is "shrunk" while prunedBefore stays at
  // 100, but allowed once it moves up to 101, because an id may leave only by pruning.
  const std::vector<Case> cases = {
      {"first list", nullptr, history_list(1, {}, kHistoryAt), "accepted"},
      {"list in use unreadable", &unreadable, history_list(1, {}, kHistoryAt), "accepted"},
      {"newer with one more id", &in_use, history_list(6, {a, b, std::string(64, '3')}, kHistoryAt + 1, 100), "accepted"},
      {"same seq", &in_use, history_list(5, {a, b}, kHistoryAt + 1, 100), "not-newer"},
      {"older seq", &in_use, history_list(4, {a, b}, kHistoryAt + 1, 100), "not-newer"},
      {"issued earlier", &in_use, history_list(6, {a, b}, kHistoryAt - 1, 100), "rollback"},
      {"pruned lower", &in_use, history_list(6, {a, b}, kHistoryAt + 1, 99), "rollback"},
      {"an id dropped", &in_use, history_list(6, {a}, kHistoryAt + 1, 100), "shrunk"},
      {"an id dropped by pruning", &in_use, history_list(6, {a}, kHistoryAt + 1, 101), "accepted"},
      {"signed by another key", &in_use, history_list(6, {a, b}, kHistoryAt + 1, 100, 8), "signature"},
      {"misshapen", &in_use, Json{{"seq", 6}}, "shape"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto d = accept_revocation_list(c.in_use, c.candidate, history_store(), lan_pubkey_hex(7));
    EXPECT_EQ(decision(d), c.expected);
    // An accepted list is handed back unchanged, signature included.
    if (const auto* ok = std::get_if<ListAccepted>(&d)) { EXPECT_EQ(*ok->list, c.candidate); }
  }
}

TEST(LanDeviceHistory, OrderedBySerialAndRefusedWhole) {
  auto cert = [](uint8_t device, int64_t serial, const std::string& store = history_store(), uint8_t signer = 7,
                 int64_t issued = kHistoryAt) {
    return lan_signed(kCertTag, test::lan_unsigned_cert(store, device, serial, "replica", issued, issued + 1000), signer);
  };
  const std::string key = lan_pubkey_hex(7);
  // Serial 3 is given twice with identical content and kept once, and serial 1 moves to the front:
  // three certificates in, two out.
  const auto ordered = build_device_history({cert(9, 3), cert(10, 1), cert(9, 3)}, key, history_store());
  ASSERT_TRUE(ordered);
  ASSERT_EQ(ordered->size(), 2u);
  EXPECT_EQ((*ordered)[0]["serial"], 1);
  EXPECT_EQ((*ordered)[1]["serial"], 3);
  // No certificates make an empty history, which is not a failure.
  EXPECT_EQ(build_device_history({}, key, history_store()), std::vector<Json>{});
  struct Case {
    const char* name;
    std::vector<Json> certs;
  };
  Json unsigned_one = cert(9, 4);
  unsigned_one.erase("sig");
  // Most rows fail for one certificate, and the whole set is refused, not just the bad entry. In
  // the first row the two certificates share serial 3 but were issued a millisecond apart, so they
  // are different certificates and neither can be preferred.
  const std::vector<Case> cases = {
      {"same serial, other text", {cert(9, 3), cert(9, 3, history_store(), 7, kHistoryAt + 1)}},
      {"other store", {cert(9, 1), cert(9, 2, std::string(64, '8'))}},
      {"signed by another key", {cert(9, 1, history_store(), 8)}},
      {"without its signature", {unsigned_one}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(build_device_history(c.certs, key, history_store()));
  }
}

}  // namespace
}  // namespace qs::lan_sync
