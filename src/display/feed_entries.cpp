#include "display/feed_entries.h"

namespace qs::display {

std::vector<const MiniEvent*> entries_of_same_kind(const std::vector<MiniEvent>& entries, const MiniEvent& entry) {
  std::vector<const MiniEvent*> out;
  for (const MiniEvent& e : entries)
    if (e.kind == entry.kind) out.push_back(&e);
  return out;
}

}  // namespace qs::display
