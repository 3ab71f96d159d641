#include <gtest/gtest.h>

#include <vector>

#include "display/feed_entries.h"

namespace qs::display {
namespace {

TEST(MiniFeedEntries, SameKindInListOrderWithTheGivenEntry) {
  const std::vector<MiniEvent> events = {
      {NoticeKind::deposit_seen, 1.5, std::nullopt, false},
      {NoticeKind::node_down, std::nullopt, std::nullopt, false},
      {NoticeKind::deposit_seen, 2.0, "TOKEN", true},
      {NoticeKind::deposit_confirmed, 1.5, std::nullopt, false},
      {NoticeKind::deposit_seen, std::nullopt, std::nullopt, false},
  };
  const auto seen = entries_of_same_kind(events, events[2]);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], &events[0]);
  EXPECT_EQ(seen[1], &events[2]);
  EXPECT_EQ(seen[2], &events[4]);

  // Only the kind counts: amount, asset and sale flag are not compared.
  const auto down = entries_of_same_kind(events, events[1]);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0], &events[1]);
}

}  // namespace
}  // namespace qs::display
