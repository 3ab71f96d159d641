#include "sales/fills.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/json_file.h"
#include "base/never_destroyed.h"
#include "home/paths.h"

namespace qs::sales {

namespace {

constexpr std::int64_t kDaySeconds = 86400;

struct FillsCache {
  std::mutex mu;
  fs::path path;  // the file the copy was read from; another data home reads again
  std::optional<FillsRecord> record;
};

FillsCache& cache() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<FillsCache> c;
  return *c;
}

// The file's record, or nothing when it exists but cannot be read or parsed.
std::optional<FillsRecord> read_fills(const fs::path& path) {
  const JsonFileRead read = read_json_file(path, kBookMost);
  if (read.missing()) return FillsRecord{};
  if (!read.ok() || !read.value.is_object()) return std::nullopt;
  FillsRecord out;
  for (const auto& [address, day] : read.value.items()) {
    if (!day.is_number_integer()) return std::nullopt;
    out[address] = day.get<std::int64_t>();
  }
  return out;
}

// The cached record of the data home in use, read when needed. The lock is held.
std::optional<FillsRecord>& current(FillsCache& c) {
  const fs::path path = app_home_path(kFillsFile);
  if (c.path != path || !c.record) {
    c.path = path;
    c.record = read_fills(path);
  }
  return c.record;
}

// Written member by member: the record's addresses are distinct already,
// and building an ordered object would look each one up again.
Status save_fills(const fs::path& path, const FillsRecord& record) {
  if (auto made = ensure_owner_only_dir(path.parent_path()); !made) return made;
  std::string text = "{";
  for (const auto& [address, day] : record) {
    if (text.size() > 1) text += ',';
    json_write_to(text, Json(address));
    text += ':';
    text += std::to_string(day);
  }
  text += '}';
  return write_file_atomic(path, text, {.temp_name = std::string(kFillsTemp)});
}

void cut_to_newest(FillsRecord& record) {
  if (record.size() <= kFillsLimit) return;
  std::vector<std::pair<std::string, std::int64_t>> rows(record.begin(), record.end());
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  rows.resize(kFillsKept);
  record = FillsRecord(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

// Changes a copy of the record and saves it; the cache takes the copy only
// once it is saved.
template <class Change>
Result<bool> change_fills(Change change) {
  FillsCache& c = cache();
  std::lock_guard lock(c.mu);
  std::optional<FillsRecord>& held = current(c);
  if (!held) return unreadable_not_saved();
  FillsRecord next = *held;
  const bool answer = change(next);
  if (auto saved = save_fills(c.path, next); !saved) return std::move(saved).take_error();
  held = std::move(next);
  return answer;
}

}  // namespace

std::int64_t utc_day_start(std::int64_t unix_seconds) {
  return std::max<std::int64_t>(unix_seconds, 0) / kDaySeconds * kDaySeconds;
}

FillsRecord load_fills_for_tests() {
  FillsCache& c = cache();
  std::lock_guard lock(c.mu);
  return current(c).value_or(FillsRecord{});
}

bool is_filled(std::string_view address) {
  FillsCache& c = cache();
  std::lock_guard lock(c.mu);
  const auto& held = current(c);
  return held && held->find(address) != held->end();
}

Result<bool> mark_filled(const std::string& address) {
  const std::int64_t day = utc_day_start(now_unix());
  return change_fills([&](FillsRecord& r) {
    const bool fresh = r.find(address) == r.end();
    r[address] = day;
    cut_to_newest(r);
    return fresh;
  });
}

Status unmark_filled(const std::string& address) {
  auto done = change_fills([&](FillsRecord& r) { return r.erase(address) > 0; });
  if (!done) return std::move(done).take_error();
  return {};
}

bool is_delivered_transfer(std::string_view asset, std::string_view to, const Json& row) {
  if (!row.is_object()) return false;
  const auto text_is = [&](const char* key, std::string_view want) {
    const auto it = row.find(key);
    return it != row.end() && it->is_string() && it->get_ref<const std::string&>() == want;
  };
  if (!text_is("category", "send") || !text_is("asset_name", asset)) return false;
  if (row.contains("destination") ? !text_is("destination", to) : !text_is("address", to)) return false;
  if (const auto a = row.find("abandoned"); a != row.end() && *a == true) return false;
  if (const auto n = row.find("confirmations"); n != row.end() && n->is_number_integer() && n->get<std::int64_t>() < 0)
    return false;
  return true;
}

void forget_fills_for_tests() {
  FillsCache& c = cache();
  std::lock_guard lock(c.mu);
  c.record.reset();
}

}  // namespace qs::sales
