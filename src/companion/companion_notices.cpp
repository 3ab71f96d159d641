#include "companion/companion_notices.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "companion/companion_window.h"
#include "records/json_members.h"

namespace qs::assistant {

namespace {

constexpr std::size_t kExaminedPerListing = 1024;
constexpr std::size_t kKeptReceipts = 2048;

std::mutex g_order_mu;
// Never destroyed: a payment noticed on a runtime thread may still read it as the process ends.
std::function<void()>& order_listener_slot() {
  static NeverDestroyed<std::function<void()>> value;
  return *value;
}

struct SeenReceipts {
  std::mutex mu;
  std::deque<std::string> keys;
  bool listtransactions_seen = false;
  bool listsinceblock_seen = false;
};
SeenReceipts& seen_receipts() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<SeenReceipts> s;
  return *s;
}

bool known_kind(std::string_view kind) {
  return kind == "order" || kind == "hello" || kind == "backup" || kind == "deposit";
}

void post_notice(std::string_view kind) {
  Shell* app = companion_app_handle();
  if (!app) return;
  app->post([app, k = std::string(kind)] { companion_notice_closure(*app, k); });
}

void append_entries(const Json* list, std::vector<const Json*>& out) {
  if (!list || !list->is_array()) return;
  for (const Json& e : *list) out.push_back(&e);
}

}  // namespace

void companion_notify(std::string_view kind) {
  if (!known_kind(kind)) return;
  if (kind == "order") {
    std::function<void()> listener;
    {
      std::lock_guard lock(g_order_mu);
      listener = order_listener_slot();
    }
    if (listener) listener();
  }
  post_notice(kind);
}

void set_companion_order_listener(std::function<void()> listener) {
  std::lock_guard lock(g_order_mu);
  order_listener_slot() = std::move(listener);
}

void companion_note_deposits(std::string_view method, const Json& result) {
  std::vector<const Json*> entries;
  if (method == "listsinceblock") {
    if (!result.is_object()) return;
    append_entries(json_member(result, "transactions"), entries);
    append_entries(json_member(result, "asset_transactions"), entries);
  } else if (method == "listtransactions") {
    append_entries(&result, entries);
  } else {
    return;
  }
  SeenReceipts& seen = seen_receipts();
  bool arrived = false;
  {
    std::lock_guard lock(seen.mu);
    bool& primed = method == "listsinceblock" ? seen.listsinceblock_seen : seen.listtransactions_seen;
    const std::size_t n = std::min(entries.size(), kExaminedPerListing);
    for (std::size_t i = 0; i < n; ++i) {
      const Json& e = *entries[i];
      const std::string* txid = member_str(e, "txid");
      if (!member_text_is(e, "category", "receive") || !txid || txid->size() > 128) continue;
      std::string key = *txid + ":";
      if (auto n = member_i64(e, "vout"))
        key += std::to_string(*n);
      else
        key += std::to_string(member_u64(e, "vout").value_or(0));
      if (std::find(seen.keys.begin(), seen.keys.end(), key) != seen.keys.end()) continue;
      seen.keys.push_back(std::move(key));
      if (primed) arrived = true;
    }
    while (seen.keys.size() > kKeptReceipts) seen.keys.pop_front();
    primed = true;
  }
  if (arrived) post_notice("deposit");
}

void forget_seen_receipts_for_tests() {
  SeenReceipts& seen = seen_receipts();
  std::lock_guard lock(seen.mu);
  seen.keys.clear();
  seen.listtransactions_seen = seen.listsinceblock_seen = false;
}

bool companion_notice_admitted(Settings& s, std::int64_t now) {
  const std::int64_t day = local_day_number(std::max<std::int64_t>(now, 0), s.timezone);
  const std::int64_t local = std::max<std::int64_t>(now, 0) - std::int64_t(s.timezone) * 60;
  const std::int64_t hour = (((local % 86400) + 86400) % 86400) / 3600;
  const int start = s.quiet_start, end = s.quiet_end;
  const bool quiet = start < end ? (hour >= start && hour < end) : start > end ? (hour >= start || hour < end) : false;
  if (quiet || s.muted_day == day) return false;
  if (s.alert_day == day) {
    if (s.alert_count >= s.daily_limit) return false;
    ++s.alert_count;
    return true;
  }
  if (s.daily_limit == 0) return false;
  s.alert_day = day;
  s.alert_count = 1;
  return true;
}

void companion_notice_closure(Shell& app, std::string_view kind) { companion_notice_closure_at(app, kind, now_unix()); }

void companion_notice_closure_at(Shell& app, std::string_view kind, std::int64_t now) {
  if (app.tray_exists(kCompanionTray))
    (void)app.tray_set_icon(kCompanionTray, RgbaImage{32, 32, companion_notice_icon_rgba()});
  auto r = app.state().get<Resident>();
  if (!r || r->hold.load()) return;
  if (main_window_showing(app)) {
    (void)app.emit_to(kMainWindow, "companion-notice", std::string(kind));
    return;
  }
  Settings s = companion_resident_snapshot(app);
  if (!companion_notice_admitted(s, now)) return;
  if (!companion_settings_save(s)) return;
  {
    std::lock_guard lock(r->settings_mu);
    r->settings = s;
  }
  {
    std::lock_guard lock(r->message_mu);
    r->message = std::string(kind);
  }
  if (!companion_show_window(app, false)) return;
  (void)companion_set_bubble(app, true, 140.0);
  (void)app.emit_to(kCompanionWindow, "companion-notice", std::string(kind));
  companion_bump_generation(app);
}

}  // namespace qs::assistant
