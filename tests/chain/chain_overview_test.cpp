/*
 * Tests the chain overview at two levels. chain_overview_object is fed parsed literals, so member
 * kinds and gates can be checked without a node, while chain_overview runs against a simulated
 * node whose answers are replaced by faults. Whole objects are compared as written JSON text,
 * which pins member order and number form along with the values. The simulated cases separate a
 * failed summary, which fails the call, from other failed calls, which leave null members.
 */
#include "chain/chain_overview.h"

#include <gtest/gtest.h>

#include "support/answer_json.h"
#include "support/node_sim_env.h"
#include "support/json_text.h"

namespace qs::chain {
namespace {

using test::parse;

// "behind" is in this summary but not in the expected overview below, so the comparison also shows
// that the member is left out.
const char* kSynced =
    R"({"peers":8,"blocks":100,"headers":101,"progress":0.99,"behind":1,"behind_honest":true,"tip_time":1700000000,"synced":true})";

TEST(ChainOverviewObject, CopiesTheSummaryByKind) {
  // The difficulty goes in as the integer 2 and must come out as 2.0, while blocks, peers and the
  // mempool counts stay integers.
  const Json o = qs::test::answer_json(chain_overview_object(parse(kSynced), parse("1.5e12"), parse(R"({"size":3,"bytes":700})"),
                                       parse("2"), 1700000100));
  EXPECT_EQ(json_write(o),
            R"({"blocks":100,"headers":101,"progress":0.99,"synced":true,"behind_honest":true,"peers":8,)"
            R"("tip_time":1700000000,"hashrate_hs":1500000000000.0,"difficulty":2.0,"mempool_count":3,)"
            R"("mempool_bytes":700,"as_of":1700000100})");
}

TEST(ChainOverviewObject, EverythingNullKeepsAllMembers) {
  // With nothing known, "synced" is the one summary member that falls back to false instead of
  // null.
  const Json o = qs::test::answer_json(chain_overview_object(Json::object(), std::nullopt, std::nullopt, std::nullopt, 0));
  EXPECT_EQ(json_write(o),
            R"({"blocks":null,"headers":null,"progress":null,"synced":false,"behind_honest":null,"peers":null,)"
            R"("tip_time":null,"hashrate_hs":null,"difficulty":null,"mempool_count":null,"mempool_bytes":null,)"
            R"("as_of":0})");
}

TEST(ChainOverviewObject, WrongKindsAndGates) {
  struct Case {
    const char* summary;
    const char* hashrate;
    const char* mempool;
    const char* key;
    const char* expected;
  };
  // Counts must be non-negative integers: 12.0, -1 and 2^64-1 all become null. "progress" accepts
  // the integer 1 and writes 1.0. The hash rate needs a positive number and a synced summary, so
  // 1.5e12 is still blanked when "synced" is false or absent.
  const Case cases[] = {
      {R"({"synced":true,"blocks":12.0})", "1", "{}", "blocks", "null"},
      {R"({"synced":true,"blocks":-1})", "1", "{}", "blocks", "null"},
      {R"({"synced":true,"peers":18446744073709551615})", "1", "{}", "peers", "null"},
      {R"({"synced":true,"progress":1})", "1", "{}", "progress", "1.0"},
      {R"({"synced":"yes"})", "1", "{}", "synced", "false"},
      {R"({"synced":true})", "0", "{}", "hashrate_hs", "null"},
      {R"({"synced":true})", "-5", "{}", "hashrate_hs", "null"},
      {R"({"synced":true})", "\"9\"", "{}", "hashrate_hs", "null"},
      {R"({"synced":false})", "1.5e12", "{}", "hashrate_hs", "null"},
      {R"({})", "1.5e12", "{}", "hashrate_hs", "null"},
      {R"({"synced":true})", "1", R"({"size":4})", "mempool_bytes", "null"},
      {R"({"synced":true})", "1", R"({"size":4})", "mempool_count", "4"},
      {R"({"synced":true})", "1", "[]", "mempool_count", "null"},
  };
  for (const auto& c : cases) {
    const Json o = qs::test::answer_json(chain_overview_object(parse(c.summary), parse(c.hashrate), parse(c.mempool), parse("1"), 5));
    EXPECT_EQ(json_write(o[c.key]), c.expected) << c.summary << " " << c.hashrate << " " << c.mempool;
  }
}

class ChainOverviewSim : public test::SimSuite {};

TEST_F(ChainOverviewSim, FailedCallsOnlyBlankTheirMembers) {
  env_->node.fault("result", "getblockchaininfo", 0, 1,
                   R"("result":{"blocks":50,"headers":50,"verificationprogress":1.0})");
  env_->node.fault("result", "getnetworkhashps", 0, 1, R"("result":1.5e12)");
  env_->node.fault("error", "getmempoolinfo", 0, 1, R"("code":-1,"message":"no")");
  auto o = qs::test::answer_json(chain_overview());
  ASSERT_TRUE(o) << o.message();
  EXPECT_EQ((*o)["blocks"], 50);
  EXPECT_EQ((*o)["synced"], true);
  EXPECT_EQ((*o)["hashrate_hs"], 1.5e12);
  EXPECT_TRUE((*o)["mempool_count"].is_null());
  EXPECT_TRUE((*o)["mempool_bytes"].is_null());
  // Difficulty has no fault set, so the simulator's own answer must come through beside the
  // blanked mempool members.
  EXPECT_TRUE((*o)["difficulty"].is_number());
  EXPECT_GT((*o)["as_of"].get<std::int64_t>(), 1600000000);
}

TEST_F(ChainOverviewSim, SummaryFailureFailsWithoutFurtherCalls) {
  // Counted before the call and compared afterwards, so calls made by earlier tests do not matter.
  const int before = env_->calls_of("getmempoolinfo");
  env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-28,"message":"Loading block index...")");
  auto o = chain_overview();
  ASSERT_FALSE(o);
  EXPECT_EQ(o.message(), "getblockchaininfo: Loading block index...");
  EXPECT_EQ(env_->calls_of("getmempoolinfo"), before);
}

}  // namespace
}  // namespace qs::chain
