/*
 * Pins the JSON form of a notice and the words written for notice kinds and node states.
 */
#include "base/json.h"
#include "display/notice.h"

#include <gtest/gtest.h>

namespace qs::display {
namespace {

TEST(MiniNotice, WrittenForm) {
  EXPECT_EQ(json_write(notice_to_json(Notice{NoticeKind::node_recovered, 1, "T", "B"})),
            R"({"kind":"node_recovered","count":1,"title":"T","body":"B"})");
  // This count does not fit in 32 bits, so it shows the value is written without being cut.
  EXPECT_EQ(json_write(notice_to_json(Notice{NoticeKind::order, 5000000000ULL, "", ""})),
            R"({"kind":"order","count":5000000000,"title":"","body":""})");
}

TEST(MiniNotice, EveryWord) {
  const char* kinds[] = {"deposit_seen", "deposit_confirmed", "deposit_dropped", "order", "node_down",
                         "node_disconnected", "node_stalled", "node_recovered", "awake_lost"};
  // Enumerators are cast from 0 upwards, so these words must stay in declaration order; inserting
  // one in the middle shifts the rest.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(notice_kind_text(static_cast<NoticeKind>(i)), Json(kinds[i]));
  const char* states[] = {"ok", "syncing", "rescanning", "down", "disconnected", "stalled", "unknown"};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(node_state_text(static_cast<NodeState>(i)), Json(states[i]));
}

}  // namespace
}  // namespace qs::display
