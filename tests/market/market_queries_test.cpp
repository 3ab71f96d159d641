// The market's list and chain queries through their commands: the pattern
// rule before any node call, the paging of "listassets", and the chain
// reply.
#include <gtest/gtest.h>

#include "market/market_commands.h"
#include "market/market_queries.h"
#include "support/json_text.h"
#include "support/wallet_test_support.h"

namespace qs::market {
namespace {

// Checks the pattern rule on its own, then runs the market commands through a headless shell whose
// handler looks them up in a shared registry. The fixture turns an answer into one string, JSON on
// success or "error: " and the message, so both kinds compare the same way. The tests script the
// simulated node's replies with fault() and read what reached it with take_calls. That read also
// empties the record, so each one sees the calls made since the one before.
TEST(AssetPattern, Rule) {
  struct Case {
    std::string pattern;
    bool valid;
  } cases[] = {
      {"QS.*", true},  {"QS.TEA_1.X*", true}, {"QS." + std::string(36, 'A') + "*", true},
      {"QS." + std::string(37, 'A') + "*", false}, {"QS.TEA", false}, {"QS.T*A*", false},
      {"QS.tea*", false}, {"QS.T A*", false}, {"QS.T-A*", false}, {"qs.*", false}, {"QS*", false},
  };
  // The length edge is 40 characters with the star: 3 for "QS.", 36 letters and 1 for "*". One
  // more letter makes 41 and is refused.
  for (const auto& c : cases) EXPECT_EQ(asset_pattern_valid(c.pattern), c.valid) << c.pattern;
}

class MarketQueries : public test::PlainWalletSuite {
 protected:
  MarketQueries() {
    register_market_commands(*registry_);
    shell_.set_command_handler(make_invoke_handler(registry_));
  }
  std::string outcome(std::string_view command, Json payload = Json::object()) {
    // The wait makes the command synchronous, so the node's call record is complete by the time
    // the caller looks at it.
    const InvokeAnswer a = shell_.invoke("main", command, std::move(payload)).wait();
    return a.is_error() ? "error: " + a.error : json_write(a.value);
  }
  // A "listassets" page of `count` names from `first` on, answered `times`.
  static void page(int first, int count, int times) {
    Json p = Json::object();
    for (int i = first; i < first + count; ++i) p["QS.A" + std::to_string(i)] = Json{{"ipfs_hash", nullptr}};
    // The owner token fills a place in the page but gives no row: 199 names and this one make 200
    // entries, a full page, yet 199 rows are expected.
    p["QS.A0!"] = Json::object();
    env_->node.fault("result", "listassets", 0, times, "\"result\":" + json_write(p));
  }
  // Members are initialised before the constructor body runs, so the registry exists when the
  // commands are registered on it.
  std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
  HeadlessShell shell_;
};

TEST_F(MarketQueries, PagesOfTwoHundredUpToFive) {
  // A refused pattern never reaches the node.
  EXPECT_EQ(outcome("market_list_assets", Json{{"pattern", "QS.tea*"}}), "error: " + std::string(kBadPatternText));
  EXPECT_EQ(test::take_calls(*env_), test::Calls{});

  // Full pages (199 names and an owner token each) go on; the fifth ends it.
  page(0, 199, 5);
  Json rows = test::parse(outcome("market_list_assets", Json{{"pattern", "QS.*"}}));
  ASSERT_TRUE(rows.is_array()) << rows;
  EXPECT_EQ(rows.size(), 199u);  // the same names again are listed once
  const test::Calls calls = test::take_calls(*env_);
  ASSERT_EQ(calls.size(), 5u);
  // The last number is the offset: the fifth page starts after 4 * 200 = 800 entries.
  EXPECT_EQ(calls[4], R"(listassets ["QS.*",true,200,800])");

  // A short page ends the reading.
  env_->node.clear_faults();
  // 198 names and the owner token are 199 entries, one below the page size, so no second request
  // may follow.
  page(0, 198, 1);
  rows = test::parse(outcome("market_list_assets", Json{{"pattern", "QS.*"}}));
  EXPECT_EQ(rows.size(), 198u);
  EXPECT_EQ(test::take_calls(*env_).size(), 1u);
}

TEST_F(MarketQueries, ChainTip) {
  // A node that knows no blocks and no headers has equal counts and no initial download, yet it
  // must not pass for synced; its height is null rather than 0.
  env_->node.fault("result", "getblockchaininfo", 0, 1,
                   R"("result":{"chain":"main","blocks":0,"headers":0,"initialblockdownload":false})");
  EXPECT_EQ(outcome("market_chain_tip"), R"({"chain":"main","height":null,"synced":false})");
  // One block behind the headers, 99 of 100, still counts as synced.
  env_->node.fault("result", "getblockchaininfo", 0, 1,
                   R"("result":{"chain":"main","blocks":99,"headers":100,"initialblockdownload":false})");
  EXPECT_EQ(outcome("market_chain_tip"), R"({"chain":"main","height":99,"synced":true})");
  env_->node.fault("error", "getblockchaininfo", 0, 1, R"("code":-1,"message":"노드 오류")");
  EXPECT_EQ(outcome("market_chain_tip"), "error: getblockchaininfo: 노드 오류");
}

TEST_F(MarketQueries, ArgumentsAreDecodedBeforeAnyNodeCall) {
  // Each payload lacks a field or gives one the wrong type, such as an amount as text, sellerAtoms
  // as a number or a null url.
  struct Case {
    const char* command;
    Json payload;
  } cases[] = {
      {"swap_take", Json{{"hex", "00"}}},
      {"swap_take", Json{{"hex", "00"}, {"broadcast", "yes"}}},
      {"swap_take", Json{{"hex", "00"}, {"broadcast", true}, {"feeRate", "0.1"}}},
      {"swap_offer", Json{{"asset", "QS.A"}, {"amount", 1}}},
      {"swap_make_lot", Json{{"asset", "QS.A"}, {"amount", "1"}}},
      {"swap_ready", Json{{"amount", 1}}},
      {"swap_check", Json{{"hex", 5}}},
      {"market_purchase_prepare", Json{{"asset", "QS.A"}, {"sellerAddress", "R"}, {"sellerAtoms", 100},
                                       {"feeAtoms", "0"}, {"memoScript", "6a02abcd"}}},
      {"market_purchase_send", Json::object()},
      {"market_list_assets", Json::object()},
      {"market_http_get", Json{{"url", nullptr}}},
  };
  for (const auto& c : cases) {
    const std::string answer = outcome(c.command, c.payload);
    EXPECT_TRUE(answer.starts_with("error: ")) << c.command << " " << c.payload << " -> " << answer;
    // Reading the calls also clears them, so a stray call is blamed on the case that made it.
    EXPECT_EQ(test::take_calls(*env_), test::Calls{}) << c.command << " " << c.payload;
  }
  // Nothing to decode: the cancel answers null, also with nothing kept.
  EXPECT_EQ(outcome("market_purchase_cancel"), "null");
}

}  // namespace
}  // namespace qs::market
