/*
 * Checks the helpers around asset ownership: which owner token an issue needs, a short-lived cache
 * of where that token sits, filling a change address into call parameters, and turning wallet
 * listings into sorted rows and per-address holdings. They are fed literal JSON and values built
 * in memory. The cache outlives a single call, so its test drives it with a clock of its own.
 */
#include "assets/owner_pin.h"

#include <gtest/gtest.h>

#include "assets/asset_outpoints.h"
#include "base/json.h"
#include "support/json_text.h"

namespace qs::assets {
namespace {

using test::parse;

TEST(OwnerPin, IssueKindRight) {
  std::vector<std::pair<std::string, std::string>> asked;
  // Stands in for the lookup and logs each method and name, so the test can see which node call a
  // kind is mapped to.
  RequiredRightFn required = [&](std::string_view method, std::string_view name) -> std::optional<std::string> {
    asked.emplace_back(method, name);
    return std::string(name) + "!";
  };
  // The # is added only where it is absent: VIP and #VIP both reach the lookup as #VIP.
  EXPECT_EQ(issue_kind_right("qualifier", "VIP", required), "#VIP!");
  EXPECT_EQ(issue_kind_right("qualifier", "#VIP", required), "#VIP!");
  // Kinds are matched by exact letter case, so Sub gives nothing and does not reach the lookup;
  // eight calls therefore leave seven entries in asked.
  EXPECT_FALSE(issue_kind_right("Sub", "A/B", required));
  (void)issue_kind_right("sub", "A/B", required);
  (void)issue_kind_right("bulk", "A#1", required);
  (void)issue_kind_right("reissue", "A", required);
  (void)issue_kind_right("restricted", "$A", required);
  (void)issue_kind_right("unique", "A#2", required);
  // Note the last mappings: bulk goes to issueunique, while unique goes to plain issue.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"issuequalifierasset", "#VIP"}, {"issuequalifierasset", "#VIP"}, {"issue", "A/B"},
      {"issueunique", "A#1"},          {"reissue", "A"},                {"issuerestrictedasset", "$A"},
      {"issue", "A#2"}};
  EXPECT_EQ(asked, expected);
}


TEST(OwnerPin, CacheServesOneActionWithin300Seconds) {
  auto now = std::chrono::steady_clock::now();
  set_whose_cache_clock_for_tests([&] { return now; });
  whose_cache_put(OwnerTokenPosition{"A!", "R1", std::nullopt});
  // An entry is still served at 299 seconds and has expired at exactly 300.
  now += std::chrono::seconds(299);
  auto fresh = whose_cache_get("A!");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->address, "R1");
  EXPECT_FALSE(whose_cache_get("A!"));  // taken

  whose_cache_put(OwnerTokenPosition{"A!", "R1", std::nullopt});
  whose_cache_put(OwnerTokenPosition{"A!", "R2", std::nullopt});  // replaces
  now += std::chrono::seconds(300);
  EXPECT_FALSE(whose_cache_get("A!"));
  whose_cache_put(OwnerTokenPosition{"A!", "R3", std::nullopt});
  EXPECT_EQ(whose_cache_get("A!")->address, "R3");
  whose_cache_put(OwnerTokenPosition{std::nullopt, "R4", std::nullopt});  // no token: not kept
  EXPECT_FALSE(whose_cache_get(""));
  // The test clock captures the local now by reference, so it must not stay installed once this
  // function has returned.
  set_whose_cache_clock_for_tests(nullptr);
}

TEST(OwnerPin, ChangeAddressParam) {
  // The address goes into a fixed slot for each method: index 3 for issue, 1 for
  // freezerestrictedasset, 4 for issueunique. A list too short to have the slot comes back as it
  // was and is not lengthened; so do the parameters of transfer and parameters given as an object.
  const Json four = parse(R"(["ABC",1,"",""])");
  EXPECT_EQ(set_change_address_param("issue", four, "RA"), parse(R"(["ABC",1,"","RA"])"));
  EXPECT_EQ(set_change_address_param("issue", parse(R"(["ABC",1,""])"), "RA"), parse(R"(["ABC",1,""])"));
  EXPECT_EQ(set_change_address_param("transfer", four, "RA"), four);
  EXPECT_EQ(set_change_address_param("freezerestrictedasset", parse(R"(["$A"])"), "RA"), parse(R"(["$A"])"));
  EXPECT_EQ(set_change_address_param("freezerestrictedasset", parse(R"(["$A",""])"), "RA"), parse(R"(["$A","RA"])"));
  EXPECT_EQ(set_change_address_param("issueunique", parse(R"(["A",["x"],[],"",""])"), "RA")[4], "RA");
  EXPECT_EQ(set_change_address_param("issue", parse(R"({"a":1})"), "RA"), parse(R"({"a":1})"));
}

TEST(AssetOutpoints, RowsInOrder) {
  EXPECT_EQ(my_asset_outpoints(parse("[]")).message(), kAssetListUnreadableText);
  // Of ALPHA's four entries only the last has both a txid and a non-negative integer vout, so the
  // other three are dropped. NONE has no outpoints and gives no row.
  auto rows = my_asset_outpoints(parse(R"({
    "ROOT":{"outpoints":[{"txid":"bb","vout":1,"amount":2},{"txid":"aa","vout":3,"amount":1}]},
    "ALPHA":{"outpoints":[{"txid":"cc","vout":-1,"amount":1},{"txid":"cc","vout":1.5},{"vout":0},
                          {"txid":"cc","vout":0}]},
    "ROOT!":{"outpoints":[{"txid":"dd","vout":0,"amount":1}]},
    "NONE":{"balance":1},
    "ROOT/X":{"outpoints":[{"txid":"aa","vout":2,"amount":1},{"txid":"aa","vout":1,"amount":1}]}})"));
  ASSERT_TRUE(rows);
  std::vector<std::string> order;
  for (const auto& r : *rows) order.push_back(r.asset + ":" + r.txid + ":" + std::to_string(r.vout));
  // The owner token comes first, then names in order, then txid and vout within a name: ROOT's
  // aa:3 precedes bb:1 despite its higher vout, and ROOT/X is turned round to 1, 2.
  EXPECT_EQ(order, (std::vector<std::string>{"ROOT!:dd:0", "ALPHA:cc:0", "ROOT:aa:3", "ROOT:bb:1", "ROOT/X:aa:1",
                                             "ROOT/X:aa:2"}));
  // This is ALPHA's cc:0, whose entry had no amount: the row is kept with a default amount.
  EXPECT_EQ((*rows)[1].amount, Amount());
}

TEST(AssetOutpoints, HoldingsOfAnAddress) {
  auto rvn = [](double v) { return amount_from_rvn(v).value(); };
  const std::vector<AssetOutpoint> rows = {{"ROOT!", "t1", 0, rvn(1)},
                                           {"ALPHA", "t2", 0, rvn(0.5)},
                                           {"ALPHA", "t3", 1, rvn(0.25)},
                                           {"ALPHA", "t4", 0, rvn(9)},
                                           {"B", "t5", 0, rvn(1)}};
  // Lookups pair with rows by position, so the nullopt belongs to t4.
  const std::vector<std::optional<OutputLookup>> lookups = {
      OutputLookup{{"RA"}, 10}, OutputLookup{{"RA"}, 3}, OutputLookup{{"RB", "RA"}, 0}, std::nullopt,
      OutputLookup{{"RB"}, 5}};
  // ALPHA adds up t2 and t3, 0.5 + 0.25 = 0.75. t4 has no lookup and B sits at RB, so neither
  // counts. The 0 in t3's lookup is enough to mark the whole ALPHA sum unconfirmed.
  EXPECT_EQ(json_write(address_holdings("RA", rows, lookups)),
            R"([{"owner":false,"name":"ALPHA","amount":0.75,"unconfirmed":true},)"
            R"({"owner":true,"name":"ROOT!","amount":1.0,"unconfirmed":false}])");
  EXPECT_EQ(json_write(address_holdings("RA", rows, {})), "[]");
}

TEST(AssetOutpoints, AddressFromPaymentText) {
  // Blanks, quotes and brackets are trimmed from both ends, a known scheme is dropped in any
  // letter case with or without slashes, and the rest is cut at ?, # or &. A scheme that is not
  // known, such as ravencoin, stays in the text.
  EXPECT_EQ(address_from_payment_text(" DOROD://RAbc?amount=1 "), "RAbc");
  EXPECT_EQ(address_from_payment_text(" raven:RAbc?amount=1&label=x "), "RAbc");
  EXPECT_EQ(address_from_payment_text("RAVEN://RAbc"), "RAbc");
  EXPECT_EQ(address_from_payment_text("ravencoin:RAbc"), "ravencoin:RAbc");
  EXPECT_EQ(address_from_payment_text("<RAbc>"), "RAbc");
  EXPECT_EQ(address_from_payment_text("dorod:"), "");
  EXPECT_EQ(address_from_payment_text("(\"dorod:RAbc#x\")"), "RAbc");
  EXPECT_EQ(address_from_payment_text("`RAbc&y`"), "RAbc");
  EXPECT_EQ(address_from_payment_text("\u3000'RAbc'\n"), "RAbc");
}

}  // namespace
}  // namespace qs::assets
