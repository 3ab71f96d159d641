/*
 * Checks lookups that derive a short list from a queue or from asset entries. The queue lookup and
 * the file filter return pointers into the container they were given, so that container must
 * outlive the result and stay unchanged. The flag map instead returns its own names and flags.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wallet/wallet_queries.h"
#include "records/derived_lists.h"

namespace qs {
namespace {

// Two kinds of text are skipped, a key the map lacks ("gone") and a key whose optional is empty
// ("empty"), yet both still use up a position. That is why k2 is reported at 2 and 4, once per
// occurrence.
TEST(QueuedTextsInMap, PositionsCountEveryQueuedText) {
  const std::deque<std::string> queue = {"k0", "gone", "k2", "empty", "k2", "k5"};
  const std::map<std::string, std::optional<int>> map = {{"k0", 10}, {"k2", 12}, {"empty", std::nullopt}, {"k5", 15}};
  const auto found = queued_texts_in_map(queue, map);
  // The size must hold before the loop, which indexes found by the expected length.
  ASSERT_EQ(found.size(), 4u);
  const std::vector<std::pair<size_t, int>> expected = {{0, 10}, {2, 12}, {4, 12}, {5, 15}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(found[i].first, expected[i].first);
    EXPECT_EQ(*found[i].second, expected[i].second);
  }
  // A reference into the map, not a copy.
  EXPECT_EQ(found[1].second, &*map.at("k2"));
  EXPECT_TRUE(queued_texts_in_map(std::deque<std::string>{}, map).empty());
}

// Without an optional to be empty, a missing key is the one reason to skip. Results follow the
// queue (b, a), not the map's sorted keys.
TEST(QueuedTextsInMap, PlainValuesAreAlwaysHeld) {
  const std::vector<std::string> queue = {"b", "a", "z"};
  const std::map<std::string, std::string> map = {{"a", "A"}, {"b", "B"}};
  const auto found = queued_texts_in_map(queue, map);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].first, 0u);
  EXPECT_EQ(*found[0].second, "B");
  EXPECT_EQ(found[1].first, 1u);
  EXPECT_EQ(*found[1].second, "A");
}

// Leaving out the hash means no file reference at all, which is different from passing an empty
// one.
wallet::AssetEntry asset(std::string name, bool mine, std::optional<std::string> hash = std::nullopt) {
  wallet::AssetEntry e;
  e.name = std::move(name);
  e.mine = mine;
  e.ipfs_hash = std::move(hash);
  return e;
}

TEST(AssetLists, EntriesWithAFileReference) {
  const std::vector<wallet::AssetEntry> entries = {asset("A", true, "QmA"), asset("B", false), asset("C", false, "")};
  const auto linked = assets_with_file(entries);
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_EQ(linked[0], &entries[0]);
  EXPECT_EQ(linked[1], &entries[2]) << "a present reference counts, even an empty one";
  EXPECT_TRUE(assets_with_file(std::vector<wallet::AssetEntry>{}).empty());
}

TEST(AssetLists, FlagMapKeepsFirstPlaceAndLastFlag) {
  const std::vector<wallet::AssetEntry> entries = {asset("B", true), asset("A", false), asset("B", false), asset("C", true),
                                           asset("A", true)};
  using Flags = std::vector<std::pair<std::string, bool>>;
  // B is true at index 0 and false at index 2, so it stays first but ends as false.
  EXPECT_EQ(asset_flag_map(entries), (Flags{{"B", false}, {"A", true}, {"C", true}}));
  EXPECT_TRUE(asset_flag_map(std::vector<wallet::AssetEntry>{}).empty());
}

}  // namespace
}  // namespace qs
