#include "records/typed_orderings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qs {
namespace {

TEST(TypedOrderings, FolderEntriesByFileNameBytes) {
  std::vector<std::filesystem::path> p = {"/x/a.png", "/y/B.png", "/z/9", "/w/10"};
  sort_rows_c(p);
  EXPECT_EQ(p, (std::vector<std::filesystem::path>{"/w/10", "/z/9", "/y/B.png", "/x/a.png"}));
}

TEST(TypedOrderings, AssetRecordsByLowerCasedName) {
  std::vector<std::string> names = {"Gamma", "beta", "ALPHA", "Abc", "ABC"};
  sort_rows_d(names, [](const std::string& s) -> const std::string& { return s; });
  EXPECT_EQ(names, (std::vector<std::string>{"Abc", "ABC", "ALPHA", "beta", "Gamma"}));
  // Final sigma: ΟΔΟΣ lower-cases to οδος (final ς), which sorts before σ-forms.
  EXPECT_EQ(asset_sort_key("ΟΔΟΣ"), "οδος");
}

TEST(TypedOrderings, Outpoints) {
  std::vector<AssetOutpoint> o = {{"ALPHA", "t", 1, 0}, {"ZETA!", "t", 0, 0}, {"ALPHA", "t", 10, 0},
                                  {"ALPHA", "t", 9, 0}, {"ALPHA", "s", 99, 0}, {"ALPHA", "t", 9, 5.0}};
  sort_outpoints(o);
  std::vector<std::string> got;
  for (const auto& x : o) got.push_back(x.asset + ":" + x.txid + ":" + std::to_string(x.vout) + ":" + std::to_string(int(x.amount)));
  EXPECT_EQ(got, (std::vector<std::string>{"ZETA!:t:0:0", "ALPHA:s:99:0", "ALPHA:t:1:0", "ALPHA:t:9:0", "ALPHA:t:9:5",
                                           "ALPHA:t:10:0"}));
}

TEST(TypedOrderings, MarkedFirstAndHoldings) {
  std::vector<AddressAssetRow> r = {{"ZED", 1, false}, {"ABC!", 2, false}, {"ABC", 3, false}, {"ZED!", 4, false},
                                    {"", 5, false}};
  sort_marked_first(r);
  std::vector<std::string> got;
  for (const auto& x : r) got.push_back(x.asset);
  EXPECT_EQ(got, (std::vector<std::string>{"ABC!", "ZED!", "", "ABC", "ZED"}));
  std::vector<Holding> h = {{"b!", 0, {}, false}, {"a", 0, {}, false}};
  sort_holdings_by_asset(h);
  EXPECT_EQ(h[0].asset, "a");
}

TEST(TypedOrderings, CanonicalKeysByUtf16Units) {
  std::vector<std::string> k = {"\xee\x80\x80" /* U+E000 */, "\xf0\x9f\x98\x80" /* U+1F600 */, "é", "a", "B"};
  sort_rows_e(k);
  EXPECT_EQ(k, (std::vector<std::string>{"B", "a", "é", "\xf0\x9f\x98\x80", "\xee\x80\x80"}));
  std::vector<std::string> k2 = {"b", "a", "aa", "B"};
  sort_rows_e(k2);
  EXPECT_EQ(k2, (std::vector<std::string>{"B", "a", "aa", "b"}));
  EXPECT_TRUE(canonical_key_less("a", "ab"));
  EXPECT_FALSE(canonical_key_less("a", "a"));
}

TEST(TypedOrderings, FillsNewestFirstAndTheCut) {
  std::vector<Fill> f = {{"a", 86400}, {"b", 172800}, {"c", 86400}};
  sort_fills_by_time_desc(f);
  EXPECT_EQ(f[0].key, "b");
  EXPECT_EQ(f[1].key, "a");
  EXPECT_EQ(f[2].key, "c");

  std::vector<Fill> full;
  for (size_t i = 0; i < kFillsMax; ++i) full.push_back({"k" + std::to_string(i), int64_t(i) * 86400});
  std::vector<Fill> same = full;
  trim_fills(same);
  EXPECT_EQ(same.size(), 5000u);  // exactly 5,000 is not touched
  EXPECT_EQ(same.front().key, "k0");
  full.push_back({"new", 10000 * 86400LL});
  trim_fills(full);
  ASSERT_EQ(full.size(), 4000u);
  EXPECT_EQ(full.front().key, "new");
  EXPECT_EQ(full.back().day, 1001 * 86400LL);  // all kept days are newer than every dropped one
}

TEST(TypedOrderings, FeedIntervalsPrices) {
  std::vector<std::pair<uint64_t, int64_t>> feed = {{0, 5}, {1, 9}, {2, 5}};
  sort_feed_newest_first(feed, [](int64_t t) { return t; });
  EXPECT_EQ(feed, (std::vector<std::pair<uint64_t, int64_t>>{{1, 9}, {2, 5}, {0, 5}}));

  std::vector<OpeningInterval> iv = {{600, 1320}, {1440, 1920}, {600, 900}};
  sort_hour_intervals(iv);
  EXPECT_EQ(iv[0].end, 900);
  EXPECT_EQ(iv[1].end, 1320);
  EXPECT_EQ(iv[2].start, 1440);

  std::vector<double> p = {3.5, 1.0, 2.0};
  sort_prices_asc(p);
  EXPECT_EQ(p, (std::vector<double>{1.0, 2.0, 3.5}));
  std::vector<double> one = {4.0};
  sort_prices_asc(one);
  EXPECT_EQ(one.size(), 1u);
}

}  // namespace
}  // namespace qs
