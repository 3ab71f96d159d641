#pragma once
// The mini window's feed: the alerts its wallet watcher raises, the one
// notice a batch of them makes (in Korean or English, amounts left out while
// they are hidden), and the amount form every text of the feed uses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "display/notice.h"

namespace qs::display {

// One detected happening of the watcher (or an order the shop took).
struct Alert {
  NoticeKind kind = NoticeKind::deposit_seen;
  std::optional<double> amount;
  std::optional<std::string> asset;  // absent: RVN
  std::int64_t at = 0;
  bool shop = false;  // a sale payment or an order
};

// The alerts of the same kind as `entry`, in list order. `entry` is one of
// the list (the one the caller ranked first), so it is always among them.
std::vector<const Alert*> entries_of_same_kind(const std::vector<Alert>& entries, const Alert& entry);

// Lower first: what a notice of a mixed batch is about.
int notice_rank(NoticeKind kind);

// The notice of a batch: about its first alert of the lowest rank, counting
// the whole batch; none for an empty batch. English when the locale begins
// with "en".
std::optional<Notice> mini_feed_notice(const std::vector<Alert>& alerts, bool masked, std::string_view locale);

// Eight decimals at most, trailing zeros dropped, the whole part grouped
// by "," in threes ("1,234.5", "2").
std::string amount_form(Amount amount);
// The same of a number as the node wrote it, rounded half away from zero to
// whole satoshi; "0" for one out of range.
std::string amount_form(double rvn);

}  // namespace qs::display
