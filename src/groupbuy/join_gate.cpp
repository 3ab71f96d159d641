/*
 * Counts recent admitted joins under one mutex; refused attempts are not recorded and so never
 * prolong the crowding.
 */
#include "groupbuy/join_gate.h"

#include "records/pruning.h"

namespace qs::groupbuy {

bool JoinGate::try_admit(int64_t now) {
  std::lock_guard lock(mu_);
  prune_day_old_times(times_, now);
  size_t recent = 0;
  // A join exactly 60 seconds old no longer counts; the wide type keeps the subtraction from
  // overflowing.
  for (int64_t t : times_) recent += static_cast<__int128>(now) - t < 60 ? 1 : 0;
  if (recent >= 20 || times_.size() >= 2000) return false;
  times_.push_back(now);
  return true;
}

}  // namespace qs::groupbuy
