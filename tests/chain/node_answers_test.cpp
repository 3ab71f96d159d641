/*
 * Checks two sums taken over lists in node replies: coin amounts received at one address, and
 * satoshi counts of the chain's own coin. Both functions get parsed JSON and skip entries that do
 * not fit instead of failing, so each list mixes entries that count with near misses that must
 * not. The totals show which entries were taken.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "chain/node_answers.h"
#include "support/json_text.h"

namespace qs::chain {
namespace {

using test::parse;

// Only the first two entries count, 0.5 + 1.25 = 1.75. The others differ in category, letter case,
// amount type or address, or have no address while the reference has one.
TEST(NodeAnswers, SumReceivedToAddress) {
  const Json ref = parse(R"({"address":"RA"})");
  const Json details = parse(R"([
    {"category":"receive","address":"RA","amount":0.5},
    {"category":"receive","address":"RA","amount":1.25},
    {"category":"send","address":"RA","amount":3},
    {"category":"Receive","address":"RA","amount":7},
    {"category":"receive","address":"RA","amount":"1.0"},
    {"category":"receive","address":"RB","amount":9},
    {"category":"receive","amount":11}
  ])");
  EXPECT_DOUBLE_EQ(sum_received_to_address(details, ref), 1.75);
  // Two missing addresses are equal; an integer amount counts.
  EXPECT_DOUBLE_EQ(sum_received_to_address(parse(R"([{"category":"receive","amount":2}])"), parse("{}")), 2.0);
  EXPECT_EQ(sum_received_to_address(parse("[]"), ref), 0.0);
  EXPECT_EQ(sum_received_to_address(parse("{}"), ref), 0.0);
  // Summed in whole satoshi: 0.1 + 0.2 is 0.3, not 0.30000000000000004.
  EXPECT_EQ(sum_received_to_address(
                parse(R"([{"category":"receive","amount":0.1},{"category":"receive","amount":0.2}])"), parse("{}")),
            0.3);
}

// A missing or non-text assetName counts as the coin itself, and "rvn" matches in whatever case:
// 100 + 20 + 3 + 4000 = 4123. Negative, fractional-form and text amounts add nothing.
TEST(NodeAnswers, SumRvnSatoshis) {
  const Json entries = parse(R"([
    {"satoshis":100},
    {"assetName":"rvn","satoshis":20},
    {"assetName":"RvN","satoshis":3},
    {"assetName":7,"satoshis":4000},
    {"assetName":"RVNX","satoshis":50000},
    {"assetName":"ASSET","satoshis":60000},
    {"satoshis":-5},
    {"satoshis":1.0},
    {"satoshis":"9"},
    {}
  ])");
  EXPECT_EQ(sum_rvn_satoshis(entries), 4123u);
  // The sum stops at the largest 64-bit value; wrapping round would give 0.
  EXPECT_EQ(sum_rvn_satoshis(parse(R"([{"satoshis":18446744073709551615},{"satoshis":1}])")),
            18446744073709551615u);
}

}  // namespace
}  // namespace qs::chain
