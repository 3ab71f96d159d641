#include "orders/order_progress.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <vector>

#include "base/clock.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "booking/reservations.h"
#include "devfee/devfee_accrual.h"
#include "groupbuy/shop_hooks.h"
#include "orders/order_book.h"
#include "orders/order_lines.h"
#include "orders/order_passes.h"
#include "orders/order_quote.h"
#include "orders/order_state.h"
#include "orders/owed_books.h"
#include "orders/pass_timer.h"
#include "prices/rvn_price.h"
#include "records/json_members.h"
#include "shop/order_line.h"
#include "shop/order_payments.h"
#include "shop/stock_holds.h"
#include "shop/ticket_cap.h"

namespace qs::orders {

using shop_server::ServerState;

namespace {

struct PassKnownOrder {
  std::string state;
  int64_t at = 0;
  uint32_t ticket = 0;
  Json passes;   // the order's tickets
  Json booking;
  Json ship;
  // True while the order awaits its payment and the node had no peers.
  std::optional<bool> node_offline;
};
const RecordForm<PassKnownOrder>& record_form(Tag<PassKnownOrder>) {
  static const RecordForm<PassKnownOrder> form{"OrderState",
                                               {{"state", &PassKnownOrder::state},
                                                {"at", &PassKnownOrder::at},
                                                {"ticket", &PassKnownOrder::ticket},
                                                {"passes", &PassKnownOrder::passes},
                                                {"booking", &PassKnownOrder::booking},
                                                {"ship", &PassKnownOrder::ship},
                                                {"node_offline", &PassKnownOrder::node_offline, omit_absent}}};
  return form;
}

struct PassUnknownOrder {
  std::string state = "unknown";
  uint32_t ticket = 0;
};
BOOST_DESCRIBE_STRUCT(PassUnknownOrder, (), (state, ticket))
const RecordForm<PassUnknownOrder>& record_form(Tag<PassUnknownOrder>) {
  static const RecordForm<PassUnknownOrder> form = described_form<PassUnknownOrder>("UnknownOrder");
  return form;
}

// A payment that made its order paid; the sale's books follow once the
// orders lock is released.
struct PassSale {
  std::string address;
  std::string txid;
  int64_t confirmations = 0;
  Amount amount;  // |paid|, for the developer fee's check
  Amount expect;
};

int64_t pass_now() { return std::max<int64_t>(now_unix(), 0); }

// The throttle: stores the time before the node is asked, so polls in the
// next 4 seconds skip even while this pass still runs.
bool pass_due(const ServerState& state, int64_t now) {
  return state.last_progress_run->with([&](int64_t& last) {
    if (now - last <= kPassGapSeconds) return false;
    last = now;
    return true;
  });
}


// One payment against its order, under the orders lock; a sale when it
// made the order paid.
std::optional<PassSale> pass_judge(const ServerState& state, const shop::OrderPayment& payment, int64_t now,
                                   int64_t today, uint32_t cap) {
  const std::string* address = json_text(&payment.address);
  if (!payment.accept_now || !address) return std::nullopt;
  // The node's amount as written: exact in satoshi, so a payment of the
  // expected sum never falls a satoshi short through a binary fraction.
  const Amount signed_amount = amount_from_json(payment.amount).value_or(Amount());
  const Amount amount = signed_amount.is_negative() ? -signed_amount : signed_amount;
  const std::string* txid = json_text(&payment.txid);
  const std::string paid_by = txid ? *txid : std::string();
  const std::optional<Amount> expect = order_book(state).update(
      *address, [&](Order& order, TicketCounter& tickets) -> std::optional<Amount> {
        if (!order.progress || !till_open_state(order.progress->state)) return std::nullopt;
        const int64_t until = order.until.value_or(0);
        if (until > 0 && now > until + kLateGraceSeconds) {
          order.progress = OrderProgress{"expired", now, 0};
          return std::nullopt;
        }
        if (order.expect && order.expect->is_positive() && *order.expect > amount + kPaidTolerance) {
          if (!amount.is_zero()) order.progress = OrderProgress{"short", now, 0};
          return std::nullopt;
        }
        order.progress = OrderProgress{"paid", now, take_ticket(tickets, today, cap)};
        order.paid_at = now;
        // Paid only together with its books owed: a save of the till
        // before they land (another order's) keeps what a restart books.
        owe_paid_books(order, paid_by, payment.confirmations, now);
        return order.expect.value_or(Amount());
      });
  if (!expect) return std::nullopt;
  return PassSale{*address, paid_by, payment.confirmations, amount, *expect};
}

// What follows a paid order, each step on its own: a failure of one never
// stops the next. Its books (sale, booking, tickets, group-buy lines), owed
// since it was marked paid, are done now; what cannot be stays owed.
void pass_book_sale(const ServerState& state, const PassSale& sale, int64_t now) {
  book_paid_order(state, sale.address, now);
  std::optional<Json> menu = state.shop_profile->with([&](Json& profile) -> std::optional<Json> {
    if (!profile.is_object()) return std::nullopt;
    auto it = profile.find("menu");
    if (it == profile.end()) return std::nullopt;
    shop::stock_hold_commit(sale.address, *it);
    return *it;
  });
  if (menu) shop::menu_stock_write_back(*menu);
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
    if (auto fee = order_book(state).fee_of(sale.address); fee && fee->is_positive())
      fees.push_back({sale.address, sale.txid, *fee, sale.amount, sale.expect});
  devfee::start_order_devfee_task(std::move(fees), pass_usd_price);
}

// What a claim's buyer polls: the first payment to its address this pass
// saw, with its confirmations.
void pass_note_claims(const ServerState& state, const std::vector<shop::OrderPayment>& payments) {
  std::set<std::string> seen;
  for (const shop::OrderPayment& payment : payments) {
    const std::string* address = json_text(&payment.address);
    if (!address || !seen.insert(*address).second) continue;
    order_book(state).update(*address, [&](Order& order, TicketCounter&) {
      if (order.claim) order.claim_paid = payment.confirmations;
    });
  }
}

Json pass_or_null(std::optional<Json> value) { return value ? std::move(*value) : Json(nullptr); }

}  // namespace

std::optional<OrderProgress> order_lookup(const ServerState& state, const std::string& address) {
  return order_book(state).progress_of(address);
}

PassRun payment_pass(const ServerState& state) {
  if (!pass_due(state, pass_now())) return PassRun::throttled;
  // What paid orders' books still owe lands first: it needs no node.
  (void)book_owed(state, pass_now());
  if (!order_book(state).anything_open()) return PassRun::idle;

  order_book(state).begin_node_check(pass_now());
  auto checked = shop::order_payments("", 1);
  // A check that failed shows the waiting customers the node as offline.
  order_book(state).end_node_check(checked && checked->online);
  if (!checked) return PassRun::check_failed;
  pass_note_claims(state, checked->payments);

  const int64_t now = pass_now();
  std::vector<PassSale> sales;
  const int64_t today = (now + local_utc_offset_minutes() * 60) / 86'400;
  const uint32_t cap = shop::shop_ticket_cap();
  for (const shop::OrderPayment& payment : checked->payments)
    if (auto sale = pass_judge(state, payment, now, today, cap)) sales.push_back(std::move(*sale));
  for (const PassSale& sale : sales) pass_book_sale(state, sale, now);
  save_order_state(state);
  pass_start_devfee(state, sales);
  return PassRun::ran;
}

void mark_swept_orders_paid(const ServerState& state, const std::vector<ledger::SweptSale>& swept, int64_t now) {
  const int64_t today = (now + local_utc_offset_minutes() * 60) / 86'400;
  const uint32_t cap = shop::shop_ticket_cap();
  std::vector<PassSale> sales;
  for (const ledger::SweptSale& sale : swept) {
    const FeeSplit split = order_fee(sale.quote);
    const std::optional<Amount> expect =
        order_book(state).update(sale.address, [&](Order& order, TicketCounter& tickets) -> std::optional<Amount> {
          if (order.progress && !till_awaits_payment(order.progress->state)) return std::nullopt;
          // A lost record is known again from its quote.
          if (!order.progress) {
            order.expect = split.shop_gets;
            order.fee = split.fee;
          }
          order.progress = OrderProgress{"paid", now, take_ticket(tickets, today, cap)};
          order.paid_at = now;
          owe_paid_books(order, sale.txid, sale.confirmations, now);
          return order.expect.value_or(Amount());
        });
    if (expect) sales.push_back(PassSale{sale.address, sale.txid, sale.confirmations, rvn_member(sale.quote), *expect});
  }
  if (sales.empty()) return;
  for (const PassSale& sale : sales) pass_book_sale(state, sale, now);
  save_order_state(state);
  pass_start_devfee(state, sales);
}

Json order_state_progress(const ServerState& state, const std::string& address) {
  auto order = order_lookup(state, address);
  // Answered from the book: the pass runs on its timer, so no poll waits on
  // the node; the poll only sees that the timer runs.
  if (order && order->state == "waiting") keep_payment_pass(state);
  const bool unverified = order_book(state).is_unverified(address);
  if (!order || unverified) return record_json(PassUnknownOrder{});
  Json passes = order_passes(state, address, pass_now());
  if (auto after = order_lookup(state, address)) order = after;  // a retried issue may have made it ready
  std::optional<bool> node_offline;
  if (till_awaits_payment(order->state) && !order_book(state).node_online(pass_now())) node_offline = true;
  return record_json(PassKnownOrder{order->state, order->at, order->ticket, std::move(passes),
                                    pass_or_null(booking::booking_find(address)),
                                    pass_or_null(groupbuy::groupbuy_ship_info(address)), node_offline});
}

}  // namespace qs::orders
