#pragma once
// The mini window's notice ("mini-notice" and the snapshot's `notice`) and
// the words for the local node's state in its snapshot.
#include <cstdint>
#include <string>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::display {

enum class NoticeKind {
  deposit_seen,
  deposit_confirmed,
  deposit_dropped,
  order,
  node_down,
  node_disconnected,
  node_stalled,
  node_recovered,
  awake_lost,
};

enum class NodeState { ok, syncing, rescanning, down, disconnected, stalled, unknown };

struct Notice {
  NoticeKind kind = NoticeKind::deposit_seen;
  uint64_t count = 0;
  std::string title;
  std::string body;
};

// A notice as the page sees it, in the snapshot and as "mini-notice".
struct SnapshotNotice {
  std::string kind;
  std::uint64_t count = 0;
  std::string title;
  std::string body;
};
const RecordForm<SnapshotNotice>& record_form(Tag<SnapshotNotice>);
SnapshotNotice snapshot_notice(const Notice& notice);

Json notice_kind_text(NoticeKind kind);
Json node_state_text(NodeState state);
// {"kind":..,"count":..,"title":..,"body":..}
Json notice_to_json(const Notice& notice);

}  // namespace qs::display
