/*
 * Tests chain_summary against a simulated node whose "getblockchaininfo" answer can be replaced
 * for one call. A table covers how "behind", "behind_honest" and "synced" follow from blocks,
 * headers and the node's progress estimate. The other tests cover where the tip time comes from
 * and which failures end the call. Failed peer or header lookups only affect their own member,
 * while unusable chain info fails the whole summary.
 */
#include "chain/chain_summary.h"

#include <gtest/gtest.h>

#include "support/node_sim_env.h"

namespace qs::chain {
namespace {

class ChainSummarySim : public test::SimSuite {
 protected:
  // The next "getblockchaininfo" answers this object (JSON text).
  void chain_info_is(const std::string& json) { env_->node.fault("result", "getblockchaininfo", 0, 1, "\"result\":" + json); }
};

TEST_F(ChainSummarySim, SyncedRuleTable) {
  struct Case {
    const char* info;
    std::uint64_t behind;
    bool honest, synced;
  };
  // Two blocks behind still counts as synced and three does not. Headers below blocks give 0
  // behind, not a wrapped unsigned number. In the last three rows 1000 of 1500 is about 0.67:
  // against an estimate of 0.5 the gap is not honest, against 0.9 it is, and 1000 of 2000 matches
  // 0.5 exactly.
  const Case cases[] = {
      {R"({"blocks":100,"headers":100,"verificationprogress":0.99})", 0, true, true},
      {R"({"blocks":100,"headers":102,"verificationprogress":0.995})", 2, true, true},
      {R"({"blocks":100,"headers":103,"verificationprogress":0.995})", 3, true, false},
      {R"({"blocks":100,"headers":90,"verificationprogress":0.999})", 0, true, true},
      // Close to the headers but far from done by the node's own estimate.
      {R"({"blocks":100,"headers":102,"verificationprogress":0.5})", 2, false, false},
      {R"({"blocks":100,"headers":90,"verificationprogress":0.5})", 0, false, false},
      // A fresh node at genesis without peers.
      {R"({"blocks":0,"headers":0,"verificationprogress":1.2e-9})", 0, true, false},
      {R"({"blocks":1000,"headers":1500,"verificationprogress":0.5})", 500, false, false},
      {R"({"blocks":1000,"headers":2000,"verificationprogress":0.5})", 1000, true, false},
      {R"({"blocks":1000,"headers":1500,"verificationprogress":0.9})", 500, true, false},
  };
  for (const auto& c : cases) {
    // The replaced answer serves one call only, so it has to be set again for every row.
    chain_info_is(c.info);
    auto s = chain_summary();
    ASSERT_TRUE(s) << s.message();
    EXPECT_EQ((*s)["behind"], c.behind) << c.info;
    EXPECT_EQ((*s)["behind_honest"], c.honest) << c.info;
    EXPECT_EQ((*s)["synced"], c.synced) << c.info;
  }
}

TEST_F(ChainSummarySim, MembersInOrderAndTipTimeFromBestHeader) {
  env_->node.set_peers(5);
  auto s = chain_summary();
  ASSERT_TRUE(s) << s.message();
  std::vector<std::string> keys;
  // The keys are collected in iteration order, so a reordered member fails the test just as a
  // missing one does.
  for (auto it = s->begin(); it != s->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"peers", "blocks", "headers", "progress", "behind", "behind_honest",
                                            "tip_time", "synced"}));
  EXPECT_EQ((*s)["peers"], 5);
  // The expected time is read from the node itself through the best block hash, so the test does
  // not depend on a fixed simulated chain.
  const Json hash = env_->result("getbestblockhash");
  const Json header = env_->result("getblockheader", "[" + json_write(hash) + "]");
  EXPECT_EQ((*s)["tip_time"], header["time"]);
}

TEST_F(ChainSummarySim, TipTimeFallsBackToMediantimeThenNull) {
  // The header is lost in two ways. Here the hash call fails and "mediantime" takes over; below,
  // the header arrives without a "time" and there is no "mediantime" either, which leaves null.
  env_->node.fault("error", "getbestblockhash", 0, 1, R"("code":-1,"message":"boom")");
  chain_info_is(R"({"blocks":10,"headers":10,"verificationprogress":1.0,"mediantime":1700000000})");
  auto s = chain_summary();
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ((*s)["tip_time"], 1700000000);

  env_->node.fault("result", "getblockheader", 0, 1, R"("result":{"height":10})");
  chain_info_is(R"({"blocks":10,"headers":10,"verificationprogress":1.0})");
  s = chain_summary();
  ASSERT_TRUE(s) << s.message();
  EXPECT_TRUE((*s)["tip_time"].is_null());
}

TEST_F(ChainSummarySim, PeersOnlyWhenAnInteger) {
  // 8.0 is a JSON number but not an integer, so it is treated like the failed call below: null
  // peers in a summary that still succeeds.
  env_->node.fault("result", "getconnectioncount", 0, 1, R"("result":8.0)");
  auto s = chain_summary();
  ASSERT_TRUE(s) << s.message();
  EXPECT_TRUE((*s)["peers"].is_null());
  env_->node.fault("error", "getconnectioncount", 0, 1, R"("code":-1,"message":"no")");
  s = chain_summary();
  ASSERT_TRUE(s) << s.message();
  EXPECT_TRUE((*s)["peers"].is_null());
}

TEST_F(ChainSummarySim, ChainInfoFailuresAreTheSummaryFailures) {
  env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-28,"message":"Loading block index...")");
  auto s = chain_summary();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.message(), "getblockchaininfo: Loading block index...");

  // The call itself succeeds here, but "blocks" is text. Such an answer gets its own prefix, and
  // only that prefix is compared because the cause after it is not fixed by this test.
  chain_info_is(R"({"blocks":"many","headers":1,"verificationprogress":1.0})");
  s = chain_summary();
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.message().starts_with("Unexpected chain info: ")) << s.message();
}

}  // namespace
}  // namespace qs::chain
