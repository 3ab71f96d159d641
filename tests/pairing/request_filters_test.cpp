/*
 * Checks two filters over lists of phone requests: one picks out the requests held for an unlock,
 * the other adds up what a phone has spent automatically within the last day. Two builders make
 * the rows, so a test spells out just the fields its filter looks at. Both filters are called on
 * plain vectors with the clock passed in as a number, so no test depends on the real time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pairing/request_filters.h"

namespace qs::pairing {
namespace {

PhoneRequest request(std::string id, std::string peer, std::string t, std::string status) {
  PhoneRequest r;
  r.id = std::move(id);
  r.peer = std::move(peer);
  r.t = std::move(t);
  r.status = std::move(status);
  return r;
}

PhoneRequest auto_spend(std::string peer, std::string status, int64_t received_at, std::optional<uint64_t> sats) {
  PhoneRequest r = request("r", std::move(peer), "req.send", std::move(status));
  r.mode = "auto";
  r.received_at = received_at;
  r.amount_sats = sats;
  return r;
}

TEST(PhoneRequestFilters, UnlockWaitingTestsTheExactStatus) {
  const std::vector<PhoneRequest> requests = {
      request("a", "p1", "req.guestqr", "waiting"),
      request("b", "p1", "req.guestqr", "waiting_unlock"),  // held, not waiting
      request("c", "p2", "req.send", "waiting"),
      request("d", "p2", "req.guestqr ", "waiting"),  // one more byte
      request("e", "p3", "req.guestqr", "Waiting"),
      request("f", "p3", "req.cert", "waiting_unlock"),
      request("a", "p1", "req.guestqr", "waiting"),  // duplicates stay
  };
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Input order is kept, and the request type plays no part: "f" is a req.cert and is still
  // picked.
  EXPECT_EQ(unlock_waiting_requests(requests), (Pairs{{"b", "p1"}, {"f", "p3"}}));
  EXPECT_TRUE(unlock_waiting_requests({}).empty());
}

TEST(PhoneRequestFilters, AutoSpendingCountsTheLastDayUpToItsEdge) {
  const int64_t now = 1'700'000'000'000;
  std::vector<PhoneRequest> requests = {
      auto_spend("p1", "done", now - 86'399'999, 100),       // exactly at the edge: counts
      auto_spend("p1", "done", now - 86'400'000, 1'000),     // one millisecond older: not
      auto_spend("p1", "sending", now, 20),
      auto_spend("p1", "unknown", now - 5, 3),
      auto_spend("p1", "waiting_unlock", now - 5, 4),
      auto_spend("p1", "waiting", now - 5, 50'000),          // not a spending state
      auto_spend("p1", "declined", now - 5, 50'000),
      auto_spend("p1", "done", now - 5, std::nullopt),       // no amount adds 0
      auto_spend("p2", "done", now - 5, 7),                  // another phone
  };
  // Differs from a counted row in its mode alone, so 90,000 in the sum would mean the mode was
  // ignored.
  PhoneRequest confirmed = auto_spend("p1", "done", now - 5, 90'000);
  confirmed.mode = "desktop_confirm";
  requests.push_back(confirmed);

  // 100 + 20 + 3 + 4 + 0 = 127.
  EXPECT_EQ(peer_auto_spent_sats(requests, "p1", now).sats(), 127);
  EXPECT_EQ(peer_auto_spent_sats(requests, "p2", now).sats(), 7);
  EXPECT_EQ(peer_auto_spent_sats(requests, "nobody", now).sats(), 0);
}

TEST(PhoneRequestFilters, AutoSpendingSurvivesExtremeTimesAndAmounts) {
  const int64_t now = std::numeric_limits<int64_t>::max();
  const std::vector<PhoneRequest> requests = {
      auto_spend("p1", "done", std::numeric_limits<int64_t>::min(), 5),  // ages beyond any range
      auto_spend("p1", "done", now, std::numeric_limits<uint64_t>::max()),
      auto_spend("p1", "done", now, 10),
  };
  // The amounts add up past the signed range, so the sum stops at its maximum instead of wrapping
  // to a negative number.
  EXPECT_EQ(peer_auto_spent_sats(requests, "p1", now).sats(), std::numeric_limits<int64_t>::max());
  // With the clock at the minimum, two rows lie far in the future. They still count: the first row
  // alone would give 5.
  EXPECT_EQ(peer_auto_spent_sats(requests, "p1", std::numeric_limits<int64_t>::min()).sats(),
            std::numeric_limits<int64_t>::max());
}

}  // namespace
}  // namespace qs::pairing
