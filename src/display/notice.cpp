/*
 * Turns notice kinds and node states into the words the page reads, and a Notice into the record
 * and JSON sent to it. Both tables are indexed by enum value, so their order has to follow the
 * enums.
 */
#include "display/notice.h"

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"

namespace qs::display {

Json notice_kind_text(NoticeKind kind) {
  // A kind added to NoticeKind needs its text at the same position, or later kinds get the wrong
  // word and the last reads past the end.
  static constexpr const char* kTexts[] = {"deposit_seen", "deposit_confirmed", "deposit_dropped",
                                           "order",        "node_down",         "node_disconnected",
                                           "node_stalled", "node_recovered",    "awake_lost"};
  return Json(kTexts[static_cast<int>(kind)]);
}

Json node_state_text(NodeState state) {
  // Has to stay in NodeState order, with "unknown" last.
  static constexpr const char* kTexts[] = {"ok", "syncing", "rescanning", "down", "disconnected", "stalled", "unknown"};
  return Json(kTexts[static_cast<int>(state)]);
}

BOOST_DESCRIBE_STRUCT(SnapshotNotice, (), (kind, count, title, body))
const RecordForm<SnapshotNotice>& record_form(Tag<SnapshotNotice>) {
  using S = SnapshotNotice;
  static const RecordForm<S> form = described_form<S>("SnapshotNotice");
  return form;
}

SnapshotNotice snapshot_notice(const Notice& n) {
  return SnapshotNotice{notice_kind_text(n.kind).get<std::string>(), n.count, n.title, n.body};
}

Json notice_to_json(const Notice& n) { return record_json(snapshot_notice(n)); }

}  // namespace qs::display
