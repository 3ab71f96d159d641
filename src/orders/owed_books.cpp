#include "orders/owed_books.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/slot.h"
#include "booking/reservations.h"
#include "groupbuy/shop_hooks.h"
#include "ledger/pending_quotes.h"
#include "ledger/settle.h"
#include "orders/order_book.h"
#include "orders/order_lines.h"
#include "orders/order_passes.h"
#include "orders/order_progress.h"
#include "orders/order_state.h"
#include "records/json_members.h"
#include "shop/order_line.h"

namespace qs::orders {

using shop_server::ServerState;

namespace {

// One run of owed books at a time: the pass, the polls, the sweep and the
// retry may come together. Never destroyed: a retry may still run as the
// process ends.
std::mutex& owed_lock() {
  static NeverDestroyed<std::mutex> mu;
  return *mu;
}

// The till the retry tries: the last one that owed. Never destroyed.
Slot<ServerState>& retried_till() {
  static NeverDestroyed<Slot<ServerState>> till;
  return *till;
}

bool retry_owed_books();

OwedRetry& owed_books_retry() {
  static NeverDestroyed<OwedRetry> retry(retry_owed_books);
  return *retry;
}

Json member_or_null(const Json& v, std::string_view key) {
  const Json* m = json_member(v, key);
  return m ? *m : Json(nullptr);
}

bool refunded(const ServerState& state, const std::string& address) {
  const auto progress = order_book(state).progress_of(address);
  return progress && progress->state == "refunded";
}

struct Run {
  int64_t booked = 0;  // sales written
  bool changed = false;
  bool left = false;  // something is still owed
};

// The tries of the steps: each answers whether its step landed.
bool record_quote_step(const OwedStepCall& c) {
  const Json& q = c.owed.quote;
  std::optional<std::string> table;
  if (const std::string* t = member_str(q, "table")) table = *t;
  return static_cast<bool>(ledger::record_pending_quote(c.address, member_or_null(q, "items"),
                                                        member_or_null(q, "quote"), member_int(q, "quoted_at"), table));
}

bool book_sale_step(const OwedStepCall& c) {
  auto settled = ledger::settle_sale(c.address, c.owed.txid, c.owed.at, c.owed.confirmations);
  if (!settled) return false;
  if (settled->quote)
    c.owed.bought = std::move(*settled->quote);
  else if (settled->sale)
    c.owed.bought = std::move(*settled->sale);
  else
    log_line("ledger", c.address + ": 견적을 찾지 못해 판매를 장부에 적지 못했습니다");
  if (settled->appended) ++c.booked;
  // Its sale is in the ledger now: the customer reads what the till does.
  order_book(c.state).update(c.address, [](Order& order, TicketCounter&) {
    order.unverified = false;
    order.verify_again = false;
  });
  return true;
}

bool mark_booking_step(const OwedStepCall& c) { return static_cast<bool>(booking::booking_mark_paid(c.address)); }

bool issue_tickets_step(const OwedStepCall& c) {
  if (refunded(c.state, c.address)) return true;
  const Json items = c.owed.bought.is_object() ? member_or_null(c.owed.bought, "items") : Json(nullptr);
  return issue_order_tickets(c.state, c.address, shop::stored_order_lines(items), c.now);
}

bool record_group_step(const OwedStepCall& c) {
  return refunded(c.state, c.address) || !c.owed.bought.is_object() ||
         static_cast<bool>(groupbuy::record_paid_group_lines(menu_copy(c.state),
                                                             groupbuy::order_from_quote(c.address, c.owed.bought)));
}

// The books of a till order in the order they are done: the quote before
// the sale (its sale is booked from it), the sale before what comes from
// it. What a step owes stays marked until its try lands.
constexpr OwedStep kOwedSteps[] = {
    {"quote", nullptr, {}, record_quote_step},
    {"sale", &OwedBooks::sale, {"quote"}, book_sale_step},
    {"booking", &OwedBooks::booking, {"quote"}, mark_booking_step},
    {"tickets", &OwedBooks::tickets, {"quote", "sale"}, issue_tickets_step},
    {"group", &OwedBooks::group, {"quote", "sale"}, record_group_step},
};

const OwedStep* step_named(std::string_view name) {
  for (const OwedStep& step : owed_steps())
    if (step.name == name) return &step;
  return nullptr;
}

// Does what `owed` still owes, step by step; a step whose needs are still
// owed waits for a later run.
void run_steps(const ServerState& state, const std::string& address, OwedBooks& owed, int64_t now, Run& run) {
  const OwedStepCall call{state, address, owed, now, run.booked};
  for (const OwedStep& step : owed_steps()) {
    if (!step_owed(step, owed)) continue;
    const bool waits = std::any_of(step.needs.begin(), step.needs.end(), [&](std::string_view need) {
      const OwedStep* before = step_named(need);
      return before && step_owed(*before, owed);
    });
    if (!waits && step.attempt(call)) clear_step(step, owed);
  }
}

// Keeps what is left owed with the order, or clears it: only what this run
// landed is taken off, so a mark another road set meanwhile (the pass
// owing a payment's books) stays.
void keep_owed(const ServerState& state, const std::string& address, const OwedBooks& before, const OwedBooks& after) {
  order_book(state).update(address, [&](Order& order, TicketCounter&) {
    OwedBooks now = order.owed.value_or(OwedBooks{});
    for (const OwedStep& step : owed_steps())
      if (step_owed(step, before) && !step_owed(step, after)) clear_step(step, now);
    if (after.bought != before.bought) now.bought = after.bought;
    if (now.nothing())
      order.owed.reset();
    else
      order.owed = std::move(now);
  });
}

bool owes(const Order& order) { return order.owed || order.verify_again; }

// One order's owed books and its ledger check, under owed_lock.
void settle_order(const ServerState& state, const std::string& address, const Order& order, int64_t now, Run& run) {
  if (order.verify_again) {
    const int64_t t = order.paid_at.value_or(order.progress ? order.progress->at : 0);
    if (Result<bool> has = ledger_has_order(address, t)) {
      order_book(state).update(address, [&](Order& o, TicketCounter&) {
        o.verify_again = false;
        o.unverified = !*has;
      });
      run.changed = true;
    } else {
      run.left = true;
    }
  }
  if (order.owed) {
    OwedBooks owed = *order.owed;
    run_steps(state, address, owed, now, run);
    if (owed != *order.owed) {
      keep_owed(state, address, *order.owed, owed);
      run.changed = true;
    }
    run.left = run.left || !owed.nothing();
  }
}

// Under owed_lock: the till saved when anything landed, a retry set when
// anything is left.
void finish(const ServerState& state, const Run& run) {
  if (run.changed) save_order_state(state);
  if (run.left) owe_books(state);
}

Run book_owed_locked(const ServerState& state, int64_t now) {
  Run run;
  for (const auto& [address, order] : order_book(state).orders_where(owes))
    settle_order(state, address, order, now, run);
  finish(state, run);
  return run;
}

int64_t clock_now() { return std::max<int64_t>(now_unix(), 0); }

bool retry_owed_books() {
  const std::optional<ServerState> till = retried_till().get();
  if (!till) return true;
  std::lock_guard lock(owed_lock());
  return !book_owed_locked(*till, clock_now()).left;
}

}  // namespace

std::span<const OwedStep> owed_steps() { return kOwedSteps; }

bool step_owed(const OwedStep& step, const OwedBooks& owed) {
  return step.flag ? owed.*step.flag : !owed.quote.is_null();
}

void clear_step(const OwedStep& step, OwedBooks& owed) {
  if (step.flag)
    owed.*step.flag = false;
  else
    owed.quote = nullptr;
}

void record_order_quote(const ServerState& state, const std::string& address, const Json& items, const Json& quote,
                        int64_t quoted_at, const std::optional<std::string>& table) {
  if (ledger::record_pending_quote(address, items, quote, quoted_at, table)) return;
  order_book(state).update(address, [&](Order& order, TicketCounter&) {
    OwedBooks owed = order.owed.value_or(OwedBooks{});
    owed.quote = Json{
        {"items", items}, {"quote", quote}, {"quoted_at", quoted_at}, {"table", table ? Json(*table) : Json(nullptr)}};
    order.owed = std::move(owed);
  });
  owe_books(state);
}

void owe_paid_books(Order& order, const std::string& txid, int64_t confirmations, int64_t now) {
  OwedBooks owed = order.owed.value_or(OwedBooks{});
  owed.txid = txid;
  owed.at = now;
  owed.confirmations = confirmations;
  // Every step from the sale on is owed until it lands.
  for (const OwedStep& step : owed_steps())
    if (step.flag) owed.*step.flag = true;
  order.owed = std::move(owed);
}

void book_paid_order(const ServerState& state, const std::string& address, int64_t now) {
  std::lock_guard lock(owed_lock());
  const std::optional<OwedBooks> before =
      order_book(state).update(address, [](Order& order, TicketCounter&) { return order.owed; });
  if (!before) return;
  OwedBooks owed = *before;
  Run run;
  run_steps(state, address, owed, now, run);
  keep_owed(state, address, *before, owed);
  if (!owed.nothing()) owe_books(state);
}

int64_t book_owed(const ServerState& state, int64_t now) {
  std::lock_guard lock(owed_lock());
  return book_owed_locked(state, now).booked;
}

void book_owed_of(const ServerState& state, const std::string& address, int64_t now) {
  const auto owing = [&] { return order_book(state).orders_where(owes); };
  if (!owing().contains(address)) return;
  std::lock_guard lock(owed_lock());
  // Looked at again under the lock: another road may have settled it.
  const OrderMap now_owing = owing();
  const auto it = now_owing.find(address);
  if (it == now_owing.end()) return;
  Run run;
  settle_order(state, address, it->second, now, run);
  finish(state, run);
}

int64_t book_owed_for_sweep(const ServerState& state, int64_t now, const std::vector<ledger::SweptSale>& swept) {
  mark_swept_orders_paid(state, swept, now);
  std::lock_guard lock(owed_lock());
  Run run = book_owed_locked(state, now);
  // The sweep may have booked the sale of an order restored unverified.
  for (const auto& [address, order] : order_book(state).orders_where([](const Order& o) { return o.unverified; })) {
    const int64_t t = order.paid_at.value_or(order.progress ? order.progress->at : 0);
    if (Result<bool> has = ledger_has_order(address, t); has && *has) {
      order_book(state).update(address, [](Order& o, TicketCounter&) { o.unverified = false; });
      run.changed = true;
    }
  }
  if (run.changed) save_order_state(state);
  return run.booked;
}

void owe_books(const ServerState& state) {
  retried_till().put(state);
  owed_books_retry().owe();
}

void reset_owed_books_for_tests(RetryWaits waits) {
  retried_till().clear();
  owed_books_retry().reset_for_tests(waits);
}

}  // namespace qs::orders
