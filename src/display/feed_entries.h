#pragma once
// The mini window's feed entries (the watcher's events) and the choice of
// the entries that one notice speaks for.
#include <optional>
#include <string>
#include <vector>

#include "display/notice.h"

namespace qs::display {

// One event of the mini window's wallet watcher.
struct MiniEvent {
  NoticeKind kind = NoticeKind::deposit_seen;
  std::optional<double> amount;
  std::optional<std::string> asset;  // absent: RVN
  bool sale = false;
};
// The feed's entries are the watcher's events.
using MiniFeedEntry = MiniEvent;

// The entries of the same kind as `entry`, in list order. `entry` is one of
// the list (the one the caller ranked first), so it is always among them.
std::vector<const MiniEvent*> entries_of_same_kind(const std::vector<MiniEvent>& entries, const MiniEvent& entry);

}  // namespace qs::display
