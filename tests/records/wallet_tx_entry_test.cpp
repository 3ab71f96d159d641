/*
 * Checks how wallet listing entries become keyed summaries, first singly through
 * read_wallet_tx_entry and then for whole listings. wallet_activity_entries walks the named lists
 * in order up to a limit, and drop_asset_round_trips then removes cancelling pairs from its result
 * in place.
 */
#include "base/json.h"
#include "records/wallet_tx_entry.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

namespace qs {
namespace {


TEST(WalletTxEntry, SkipsWhatTheWatcherDoesNotFollow) {
  // Categories match by exact case, so "Receive" is skipped, as are entries whose txid is missing
  // or empty.
  const char* skipped[] = {
      R"({"category":"generate","txid":"t"})", R"({"category":"immature","txid":"t"})",
      R"({"category":"orphan","txid":"t"})",   R"({"txid":"t"})",
      R"({"category":"receive","txid":""})",   R"({"category":"Receive","txid":"t"})",
      R"({"category":"receive"})",
  };
  for (const char* s : skipped) EXPECT_FALSE(read_wallet_tx_entry(test::parse(s))) << s;
  Json long_txid = test::parse(R"({"category":"receive"})");
  // The longest txid taken is 128 characters; 129 is one too many.
  long_txid["txid"] = std::string(129, 'a');
  EXPECT_FALSE(read_wallet_tx_entry(long_txid));
  long_txid["txid"] = std::string(128, 'a');
  EXPECT_TRUE(read_wallet_tx_entry(long_txid));
}

TEST(WalletTxEntry, Summaries) {
  // The key joins txid, output, asset and direction, so the sign of a send is not needed in the
  // amount: -2.5 becomes 2.5.
  auto send = read_wallet_tx_entry(test::parse(R"({"category":"send","txid":"T","vout":1,"amount":-2.5,"label":"order"})"));
  ASSERT_TRUE(send);
  EXPECT_EQ(send->key, "T:1:RVN:out");
  EXPECT_EQ(send->amount, 2.5);
  EXPECT_FALSE(send->is_receive);
  EXPECT_FALSE(send->is_sale);

  // Naming "RVN" as the asset equals naming none: `asset` stays empty and both keys agree. A
  // missing output is written as -1.
  auto a = read_wallet_tx_entry(test::parse(R"({"category":"receive","txid":"T","asset_name":"RVN"})"));
  auto b = read_wallet_tx_entry(test::parse(R"({"category":"receive","txid":"T"})"));
  EXPECT_EQ(a->key, "T:-1:RVN:in");
  EXPECT_EQ(a->key, b->key);
  EXPECT_FALSE(a->asset);

  // With no "time" member, "timereceived" supplies the time. Negative confirmations are kept as
  // they are, and the label "sell:" marks a sale even with nothing after the colon.
  auto asset = read_wallet_tx_entry(test::parse(
      R"({"category":"receive","txid":"T","vout":0,"asset_name":"GOLD","amount":3,"confirmations":-1,"timereceived":50,"label":"sell:"})"));
  EXPECT_EQ(asset->key, "T:0:GOLD:in");
  EXPECT_EQ(asset->asset, "GOLD");
  EXPECT_EQ(asset->amount, 3.0);
  EXPECT_EQ(asset->confirmations, -1);
  EXPECT_EQ(asset->time, 50);
  EXPECT_TRUE(asset->is_sale);

  // 3.0 is not taken as an integer, so confirmations become 0. A "time" of 0 is present and
  // therefore wins over "timereceived". "orders" does not mark a sale.
  auto odd = read_wallet_tx_entry(test::parse(R"({"category":"receive","txid":"T","confirmations":3.0,"time":0,"timereceived":9,"label":"orders"})"));
  EXPECT_EQ(odd->confirmations, 0);
  EXPECT_EQ(odd->time, 0);
  EXPECT_FALSE(odd->is_sale);
}

TEST(WalletTxEntry, ActivityWalkCountsExaminedMembers) {
  const std::vector<std::string> names = {"transactions", "asset_transactions"};
  // A list that the answer lacks is passed over, and the walk goes on to the next name.
  auto only_assets = wallet_activity_entries(
      test::parse(R"({"asset_transactions":[{"category":"receive","txid":"A"}]})"), names, 4096);
  ASSERT_EQ(only_assets.size(), 1u);
  // The limit is shared by the lists: 5000 sends use up the 4096 before the asset list is reached.
  Json big = test::parse(R"({"transactions":[],"asset_transactions":[{"category":"receive","txid":"A"}]})");
  for (int i = 0; i < 5000; ++i) big["transactions"].push_back(test::parse(R"({"category":"send","txid":"T"})"));
  EXPECT_EQ(wallet_activity_entries(big, names, 4096).size(), 4096u);
  EXPECT_TRUE(wallet_activity_entries(big, names, 0).empty());
}

// Only an asset's send and receipt of the same amount in one transaction
// cancel; RVN, other transactions, other assets and other amounts stay.
TEST(WalletTxEntry, AssetRoundTripsAreNoMoves) {
  // In "I", DALBIT! goes out and comes back with amount 1, so both entries go. "S" has the same
  // shape in RVN and stays. "T" sends 3 but receives 2, and "U" and "V" agree on 3 but are
  // separate transactions.
  const Json listing = test::parse(R"({"transactions":[
      {"category":"send","txid":"I","vout":0,"amount":-5},
      {"category":"send","txid":"S","vout":0,"amount":-1},
      {"category":"receive","txid":"S","vout":1,"amount":1}],
    "asset_transactions":[
      {"category":"receive","txid":"I","vout":1,"asset_name":"DALBIT!","amount":1},
      {"category":"receive","txid":"I","vout":2,"asset_name":"DALBIT#A1","amount":1},
      {"category":"send","txid":"I","vout":1,"asset_name":"DALBIT!","amount":-1},
      {"category":"send","txid":"T","vout":0,"asset_name":"CUP","amount":-3},
      {"category":"receive","txid":"T","vout":1,"asset_name":"CUP","amount":2},
      {"category":"receive","txid":"U","vout":0,"asset_name":"CUP","amount":3},
      {"category":"send","txid":"V","vout":0,"asset_name":"CUP","amount":-3}]})");
  auto entries = wallet_activity_entries(listing, {"transactions", "asset_transactions"}, 4096);
  drop_asset_round_trips(entries);
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.key);
  // The survivors keep the order of the listing, RVN entries before asset entries.
  EXPECT_EQ(keys, (std::vector<std::string>{"I:0:RVN:out", "S:0:RVN:out", "S:1:RVN:in", "I:2:DALBIT#A1:in",
                                            "T:0:CUP:out", "T:1:CUP:in", "U:0:CUP:in", "V:0:CUP:out"}));
}

}  // namespace
}  // namespace qs
