#include "records/pruning.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "records/json_members.h"

namespace qs {
namespace {

template <class T, class Drop>
void remove_where(std::vector<T>& list, Drop drop) {
  list.erase(std::remove_if(list.begin(), list.end(), drop), list.end());
}

void remove_text_member(std::vector<Json>& records, std::string_view key, std::string_view value) {
  remove_where(records, [&](const Json& r) { return member_text_is(r, key, value); });
}

}  // namespace

int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int64_t yyyymmdd_day_number(int64_t v) { return days_from_civil(v / 10000, (v / 100) % 100, v % 100); }

void prune_quotes_before(Json& quotes, int64_t cutoff) {
  if (!quotes.is_object()) return;
  for (auto it = quotes.begin(); it != quotes.end();) {
    if (member_int(it.value(), "quoted_at") < cutoff)
      it = quotes.erase(it);
    else
      ++it;
  }
}

bool history_entry_in_flight(const Json& entry) {
  return member_text_is(entry, "status", "sending") || member_text_is(entry, "status", "sent-unknown");
}

bool is_stale_create_job(const Json& entry, int64_t now) {
  if (member_text_is(entry, "status", "done") || history_entry_in_flight(entry)) return false;
  return static_cast<__int128>(now) - member_int(entry, "at") > 2'591'999;
}

void prune_stale_create_jobs(std::vector<Json>& entries, int64_t now) {
  remove_where(entries, [now](const Json& e) { return is_stale_create_job(e, now); });
}

void remove_by_id(std::vector<Json>& records, std::string_view id) { remove_text_member(records, "id", id); }
void remove_by_name(std::vector<Json>& records, std::string_view name) { remove_text_member(records, "name", name); }
void remove_by_asset(std::vector<Json>& records, std::string_view asset) {
  remove_text_member(records, "asset", asset);
}
void remove_by_trimmed_name(std::vector<Json>& records, std::string_view name) {
  remove_text_member(records, "name", trim_unicode_ws(name));
}

void dedup_by_id(std::vector<Json>& records) {
  std::unordered_set<std::string> seen;
  remove_where(records, [&seen](const Json& r) {
    const std::string* id = member_str(r, "id");
    return id == nullptr || !seen.insert(*id).second;
  });
}

void keep_positive_qty(std::vector<Json>& lines) {
  remove_where(lines, [](const Json& l) {
    const auto q = member_i64(l, "qty");
    return !q || *q <= 0;
  });
}

void drop_expired_until(std::vector<Json>& records, int64_t cutoff_day) {
  remove_where(records, [cutoff_day](const Json& r) {
    const auto until = member_i64(r, "until");
    return until && yyyymmdd_day_number(*until) <= cutoff_day;
  });
}

void prune_older_than_90_days(std::vector<Json>& records, int64_t now) {
  remove_where(records, [now](const Json& r) { return member_int(r, "at") <= static_cast<__int128>(now) - 7'776'000; });
}

void prune_day_old_times(std::vector<int64_t>& times, int64_t now) {
  remove_where(times, [now](int64_t t) { return static_cast<__int128>(now) - t > 86'399; });
}

}  // namespace qs
