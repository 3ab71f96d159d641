#include "orders/order_progress.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/record.h"
#include "base/record_write.h"
#include "booking/reservations.h"
#include "devfee/devfee_accrual.h"
#include "groupbuy/shop_hooks.h"
#include "ledger/settle.h"
#include "orders/order_lines.h"
#include "prices/rvn_price.h"
#include "records/json_members.h"
#include "shop/order_payments.h"
#include "shop/stock_holds.h"
#include "shop_server/order_state.h"

namespace qs::orders {

using shop_server::OrderProgress;
using shop_server::ServerState;

namespace {

struct PassKnownOrder {
  std::string state;
  int64_t at = 0;
  uint32_t ticket = 0;
  Json passes;   // the order's tickets; null until the member tickets land
  Json booking;
  Json ship;
};
const RecordForm<PassKnownOrder>& record_form(Tag<PassKnownOrder>) {
  static const RecordForm<PassKnownOrder> form{"OrderState",
                                               {{"state", &PassKnownOrder::state},
                                                {"at", &PassKnownOrder::at},
                                                {"ticket", &PassKnownOrder::ticket},
                                                {"passes", &PassKnownOrder::passes},
                                                {"booking", &PassKnownOrder::booking},
                                                {"ship", &PassKnownOrder::ship}}};
  return form;
}

struct PassUnknownOrder {
  std::string state = "unknown";
  uint32_t ticket = 0;
};
const RecordForm<PassUnknownOrder>& record_form(Tag<PassUnknownOrder>) {
  static const RecordForm<PassUnknownOrder> form{
      "UnknownOrder", {{"state", &PassUnknownOrder::state}, {"ticket", &PassUnknownOrder::ticket}}};
  return form;
}

// A payment that made its order paid; the sale's books follow once the
// orders lock is released.
struct PassSale {
  std::string address;
  std::string txid;
  int64_t confirmations = 0;
  double amount = 0;  // |paid|, for the developer fee's check
  double expect = 0;
};

int64_t pass_now() { return std::max<int64_t>(now_unix(), 0); }

bool pass_open_state(const std::string& state) {
  return state == "waiting" || state == "short" || state == "expired";
}

template <class V>
std::optional<V> pass_find(const shop_server::Shared<std::map<std::string, V>>& member, const std::string& address) {
  return member->with([&](const std::map<std::string, V>& table) -> std::optional<V> {
    auto it = table.find(address);
    if (it == table.end()) return std::nullopt;
    return it->second;
  });
}

// The throttle: stores the time before the node is asked, so polls in the
// next 4 seconds skip even while this pass still runs.
bool pass_due(const ServerState& state, int64_t now) {
  return state.last_progress_run->with([&](int64_t& last) {
    if (now - last <= kPassGapSeconds) return false;
    last = now;
    return true;
  });
}

bool pass_anything_open(const ServerState& state) {
  return state.order_progress->with([](const std::map<std::string, OrderProgress>& orders) {
    return std::any_of(orders.begin(), orders.end(), [](const auto& e) { return pass_open_state(e.second.state); });
  });
}

// One payment against its order, under the orders lock; a sale when it
// made the order paid.
std::optional<PassSale> pass_judge(const ServerState& state, std::map<std::string, OrderProgress>& orders,
                                   const Json& payment, int64_t now) {
  const Json* accept = json_member(payment, "accept_now");
  const std::string* address = member_str(payment, "address");
  if (!accept || !accept->is_boolean() || !accept->get<bool>() || !address) return std::nullopt;
  auto order = orders.find(*address);
  if (order == orders.end() || !pass_open_state(order->second.state)) return std::nullopt;

  const int64_t until = pass_find(state.order_until, *address).value_or(0);
  if (until > 0 && now > until + kLateGraceSeconds) {
    order->second = {"expired", now, 0};
    return std::nullopt;
  }
  const double amount = member_f64(payment, "amount").value_or(0.0);
  const std::optional<double> expect = pass_find(state.order_expect, *address);
  if (expect && *expect > 0 && *expect > std::fabs(amount) + kPaidTolerance) {
    if (amount != 0) order->second = {"short", now, 0};
    return std::nullopt;
  }
  order->second = {"paid", now, shop_server::next_ticket_number(state)};
  state.order_paid_at->with([&](std::map<std::string, int64_t>& paid) { paid[*address] = now; });
  const std::string* txid = member_str(payment, "txid");
  return PassSale{*address, txid ? *txid : std::string(), member_i64(payment, "confirmations").value_or(0),
                  std::fabs(amount), expect.value_or(0.0)};
}

// What follows a paid order, each step on its own: a failure of one is not
// reported and never stops the next.
void pass_book_sale(const ServerState& state, const PassSale& sale, int64_t now) {
  const ledger::Settled settled = ledger::settle_sale(sale.address, sale.txid, now, sale.confirmations);
  booking::booking_mark_paid(sale.address);

  std::optional<Json> menu = state.shop_profile->with([&](Json& profile) -> std::optional<Json> {
    if (!profile.is_object()) return std::nullopt;
    auto it = profile.find("menu");
    if (it == profile.end()) return std::nullopt;
    shop::stock_hold_commit(sale.address, *it);
    return *it;
  });
  if (menu) shop::menu_stock_write_back(*menu);

  if (settled.quote)
    groupbuy::record_paid_group_lines(menu_copy(state), groupbuy::order_from_quote(sale.address, *settled.quote));
}

Result<Json> pass_usd_price() {
  auto price = prices::rvn_price_in("USD");
  if (!price) return std::move(price).take_error();
  return prices::rvn_price_json(*price);
}

// Paid orders with a developer fee accrue it on a task of their own.
void pass_start_devfee(const ServerState& state, const std::vector<PassSale>& sales) {
  std::vector<devfee::PaidOrderFee> fees;
  for (const PassSale& sale : sales)
    if (auto fee = pass_find(state.order_fee, sale.address); fee && *fee > 0)
      fees.push_back({sale.address, sale.txid, *fee, sale.amount, sale.expect});
  devfee::start_order_devfee_task(std::move(fees), pass_usd_price);
}

Json pass_or_null(std::optional<Json> value) { return value ? std::move(*value) : Json(nullptr); }

}  // namespace

std::optional<OrderProgress> order_lookup(const ServerState& state, const std::string& address) {
  return pass_find(state.order_progress, address);
}

PassRun payment_pass(const ServerState& state) {
  if (!pass_due(state, pass_now())) return PassRun::throttled;
  if (!pass_anything_open(state)) return PassRun::idle;

  auto checked = shop::check_order_payments("", 1);
  if (!checked) return PassRun::check_failed;
  const Json* listed = json_member(*checked, "payments");
  const Json payments = listed && listed->is_array() ? *listed : Json::array();

  const int64_t now = pass_now();
  std::vector<PassSale> sales;
  {
    std::lock_guard orders_lock(state.order_progress->mutex());
    auto& orders = state.order_progress->locked_value();
    for (const Json& payment : payments)
      if (auto sale = pass_judge(state, orders, payment, now)) sales.push_back(std::move(*sale));
  }
  for (const PassSale& sale : sales) pass_book_sale(state, sale, now);
  shop_server::save_order_state(state);
  pass_start_devfee(state, sales);
  return PassRun::ran;
}

Json order_state_progress(const ServerState& state, const std::string& address) {
  auto order = order_lookup(state, address);
  if (order && order->state == "waiting") {
    payment_pass(state);
    order = order_lookup(state, address);
  }
  const bool unverified =
      state.unverified_orders->with([&](const std::set<std::string>& set) { return set.contains(address); });
  if (!order || unverified) return record_json(PassUnknownOrder{});
  return record_json(PassKnownOrder{order->state, order->at, order->ticket, nullptr,
                                    pass_or_null(booking::booking_find(address)),
                                    pass_or_null(groupbuy::groupbuy_ship_info(address))});
}

}  // namespace qs::orders
