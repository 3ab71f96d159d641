/*
 * Checks which ids expired_pending_requests picks from a map of requests at a given time: those
 * whose status is exactly "pending" and whose expiry lies strictly before that time, in ascending
 * id order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "wallet_link/expired_requests.h"

namespace qs::wallet_link {
namespace {

Req req(std::string status, int64_t expires) {
  Req r;
  r.status = std::move(status);
  r.expires = expires;
  return r;
}

TEST(ExpiredPendingRequests, StrictlyBeforeTheTimeAndOnlyPending) {
  std::map<std::string, Req> requests;
  requests.emplace("b", req("pending", 999));
  requests.emplace("a", req("pending", 1000));  // expires at the time itself: still open
  requests.emplace("c", req("sent", 5));
  EXPECT_EQ(expired_pending_requests(requests, 1000), (std::vector<std::string>{"b"}));
  // At 1001 the expiry 1000 of "a" has passed too. "c" stays out although it ran out at 5, because
  // it was already sent.
  EXPECT_EQ(expired_pending_requests(requests, 1001), (std::vector<std::string>{"a", "b"}));
}

TEST(ExpiredPendingRequests, AscendingByteOrderOfIdsAndExactStatus) {
  std::map<std::string, Req> requests;
  requests.emplace("\xc3\xa9", req("pending", -5));  // a byte above 0x7f sorts after ASCII
  requests.emplace("Z", req("pending", std::numeric_limits<int64_t>::min()));
  requests.emplace("a", req("Pending", 0));
  requests.emplace("b", req("pending ", 0));
  requests.emplace("c", req("pending", 0));
  EXPECT_EQ(expired_pending_requests(requests, 1), (std::vector<std::string>{"Z", "c", "\xc3\xa9"}));
  // No int64_t is smaller than the minimum, so even "Z", which expires at that very value, is not
  // yet expired.
  EXPECT_TRUE(expired_pending_requests(requests, std::numeric_limits<int64_t>::min()).empty());
  EXPECT_TRUE(expired_pending_requests({}, 100).empty());
}

}  // namespace
}  // namespace qs::wallet_link
