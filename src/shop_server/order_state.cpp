/*
 * Tracks how far each order has come, hands out daily ticket numbers and keeps both in a JSON file
 * under the app's home folder. The live data sits in tables of ServerState; set_order_state
 * changes one and then saves a snapshot of them all, and load_order_state fills them again from
 * the file. Paid orders are checked against the ledger while loading, so set_ledger_has_order has
 * to come first, or each of them is marked unverified. Where locks nest, the order is progress
 * table, ticket day, next ticket.
 */
#include "shop_server/order_state.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/record.h"
#include "home/paths.h"
#include "shop/ticket_cap.h"
#include "shop_server/till_orders.h"

namespace qs::shop_server {

namespace {

// 7 days of 86,400 seconds.
constexpr int64_t kDoneKeptSeconds = 604'800;

// Held for a whole save, from snapshot to write, so an older snapshot cannot land over a newer one
// and two saves never share the temporary file.
std::mutex g_save_mu;
std::mutex g_ledger_mu;
// Empty until set_ledger_has_order is called; guarded by g_ledger_mu.
LedgerHasOrder g_ledger_has_order;

fs::path order_state_path() { return app_home_dir() / "order-state.json"; }

int64_t clock_seconds() { return std::max<int64_t>(now_unix(), 0); }

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  // Overflow can only go up when b is negative and only down otherwise: the int64 maximum minus -1
  // stays at the maximum.
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

// These two groups decide what load_order_state restores: paid states are looked up in the ledger,
// open ones are taken as they are, and any other state is dropped.
bool paid_group(const std::string& s) { return s == "paid" || s == "making" || s == "ready" || s == "done"; }
bool open_group(const std::string& s) { return s == "waiting" || s == "short" || s == "expired"; }

template <class M>
std::optional<typename M::mapped_type> find_in(const M& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

}  // namespace

int64_t local_utc_offset_minutes() {
  const std::time_t now = static_cast<std::time_t>(now_unix());
  std::tm local{};
  if (!::localtime_r(&now, &local)) return 0;
  // tm_gmtoff is in seconds east of UTC: 32,400 at UTC+9 gives 540.
  return static_cast<int64_t>(local.tm_gmtoff) / 60;
}

uint32_t next_ticket_number(const ServerState& state) {
  const int64_t now = clock_seconds();
  // Day number in local time, so numbering restarts at local midnight. At UTC+9, second 54,000
  // gives 86,400 / 86,400 = day 1, and the second before it still gives day 0.
  const int64_t today = (now + local_utc_offset_minutes() * 60) / 86'400;
  // Both locks are held together, so the day and its counter change as one. save_order_state takes
  // them in the same order; reversing one of them could deadlock.
  std::lock_guard day_lock(state.ticket_day->mutex());
  std::lock_guard next_lock(state.next_ticket->mutex());
  int64_t& day = state.ticket_day->locked_value();
  uint32_t& next = state.next_ticket->locked_value();
  if (day != today) {
    day = today;
    next = 1;
  }
  const uint32_t number = next;
  // Wraps to 1 after the cap: with a cap of 3 the numbers run 1, 2, 3, 1. A number can therefore
  // repeat within a day.
  next = number < shop::shop_ticket_cap() ? number + 1 : 1;
  return number;
}

Json order_states(const ServerState& state) {
  Json rows = Json::array();
  state.order_progress->with([&](const std::map<std::string, OrderProgress>& table) {
    // Rows come out sorted by address, the map's order, not by time or ticket.
    for (const auto& [address, p] : table) {
      Json row = Json::object();
      row["address"] = address;
      row["state"] = p.state;
      row["at"] = p.at;
      row["ticket"] = p.ticket;
      rows.push_back(std::move(row));
    }
  });
  Json out = Json::object();
  out["orders"] = std::move(rows);
  return out;
}

Result<uint32_t> set_order_state(const ServerState& state, const std::string& address, const std::string& new_state) {
  // Only these four can be set here; "waiting", "short" and "expired" are refused although the
  // file may hold them.
  if (new_state != "making" && new_state != "ready" && new_state != "paid" && new_state != "done")
    return fail("알 수 없는 상태입니다.");
  const uint32_t ticket = state.order_progress->with([&](std::map<std::string, OrderProgress>& table) {
    auto it = table.find(address);
    // An order keeps its first ticket through later changes. A new one draws its number inside the
    // table's lock, so two calls for the same address cannot draw two.
    const uint32_t t = it != table.end() ? it->second.ticket : next_ticket_number(state);
    table[address] = OrderProgress{new_state, clock_seconds(), t};
    return t;
  });
  // Called after the table is released, because saving reads the same table. A failed write is
  // only logged, and the ticket is still returned.
  save_order_state(state);
  return ticket;
}

void order_table_drain(std::map<std::string, OrderProgress>& table, size_t keep) {
  if (table.size() <= keep) return;
  // Handled apart because the index below would be one past the end for 0.
  if (keep == 0) {
    table.clear();
    return;
  }
  std::vector<int64_t> times;
  times.reserve(table.size());
  for (const auto& [address, p] : table) times.push_back(p.at);
  std::sort(times.begin(), times.end());
  // Time of the oldest entry to keep. Entries sharing it all stay, so more than `keep` may remain:
  // times 10, 20, 20, 30 with keep 2 give cut 20 and leave three.
  const int64_t cut = times[table.size() - keep];
  std::erase_if(table, [cut](const auto& entry) { return entry.second.at < cut; });
}

void save_order_state(const ServerState& state) {
  std::lock_guard save_lock(g_save_mu);
  const int64_t now = clock_seconds();
  // Works on copies, so no table is held while the text is built and written.
  const auto progress = state.order_progress->get();
  const auto tables = state.order_table->get();
  const auto expects = state.order_expect->get();
  const auto untils = state.order_until->get();
  const auto fees = state.order_fee->get();
  const auto paid = state.order_paid_at->get();
  SavedOrderState saved;
  saved.saved_at = now;
  {
    std::lock_guard day_lock(state.ticket_day->mutex());
    std::lock_guard next_lock(state.next_ticket->mutex());
    saved.ticket_day = state.ticket_day->locked_value();
    saved.next_ticket = state.next_ticket->locked_value();
  }
  for (const auto& [address, p] : progress) {
    // Leaves old finished orders out of the file only; the live table is not touched. One exactly
    // 7 days old is still saved, and so is one dated after `now`.
    if (p.state == "done" && saturating_sub(now, p.at) > kDoneKeptSeconds) continue;
    SavedOrder o;
    o.address = address;
    o.state = p.state;
    o.at = p.at;
    o.ticket = p.ticket;
    o.table = find_in(tables, address);
    o.expect = find_in(expects, address);
    o.until = find_in(untils, address);
    o.fee = find_in(fees, address);
    o.paid_at = find_in(paid, address);
    saved.orders.push_back(std::move(o));
  }
  std::string text;
  try {
    text = write_saved_order_state(std::move(saved));
  } catch (const std::exception& e) {
    log_line("phone", std::string("주문 상태 저장 실패: ") + e.what());
    // Returns before the file is touched, so the last good save stays in place.
    return;
  }
  if (Status written = write_file_atomic(order_state_path(), text, {.temp_name = "order-state.json.tmp"}); !written)
    log_line("phone", "주문 상태 저장 실패: " + written.error());
}

void load_order_state(const ServerState& state) {
  const fs::path path = order_state_path();
  FileRead read = read_file(path);
  // With no readable file the tables stay as they are.
  if (!read.ok()) return;
  auto parsed = read_record_text(record_form(Tag<SavedOrderState>{}), read.content);
  if (!parsed) {
    fs::path aside = path;
    // Gives a name like "order-state.json.corrupt-1000". Moving the file away keeps the next save
    // from overwriting it.
    aside.replace_extension(".json.corrupt-" + std::to_string(clock_seconds()));
    (void)move_aside_to(path, aside);
    log_line("phone", "주문 상태 파일이 손상되어 별도 보존하고 빈 상태로 시작합니다");
    return;
  }
  SavedOrderState& file = parsed.value();
  // Restored even if the day has passed: next_ticket_number compares the days and starts again at
  // 1.
  state.next_ticket->set(file.next_ticket);
  state.ticket_day->set(file.ticket_day);
  LedgerHasOrder ledger;
  {
    std::lock_guard lock(g_ledger_mu);
    // Copied so the check runs without g_ledger_mu held.
    ledger = g_ledger_has_order;
  }
  for (SavedOrder& o : file.orders) {
    bool unverified = false;
    if (paid_group(o.state)) {
      // The payment time when saved, else the time of the last state change.
      const int64_t t = o.paid_at.value_or(o.at);
      // With no check set, nothing can be confirmed and the order counts as not found. It is still
      // restored in its saved state, just listed in unverified_orders too.
      if (!ledger || !ledger(o.address, t)) {
        log_line("phone", "주문 " + o.address.substr(0, 8) + "… 를 " + o.state +
                              " 로 복원했지만 장부에서 못 찾아 unverified 로 남깁니다");
        unverified = true;
      }
    } else if (!open_group(o.state)) {
      // Skips the whole order, including its table, fee and times.
      continue;
    }
    state.order_progress->with([&](std::map<std::string, OrderProgress>& t) {
      t[o.address] = OrderProgress{o.state, o.at, o.ticket};
    });
    if (o.table) state.order_table->with([&](auto& m) { m[o.address] = *o.table; });
    if (o.expect) state.order_expect->with([&](auto& m) { m[o.address] = *o.expect; });
    if (o.until) state.order_until->with([&](auto& m) { m[o.address] = *o.until; });
    if (o.fee) state.order_fee->with([&](auto& m) { m[o.address] = *o.fee; });
    if (unverified) state.unverified_orders->with([&](auto& s) { s.insert(o.address); });
    if (o.paid_at) state.order_paid_at->with([&](auto& m) { m[o.address] = *o.paid_at; });
  }
}

void set_ledger_has_order(LedgerHasOrder check) {
  // Replaces any earlier check; a load already under way goes on with the copy it took.
  std::lock_guard lock(g_ledger_mu);
  g_ledger_has_order = std::move(check);
}

}  // namespace qs::shop_server
