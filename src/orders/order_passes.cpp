/*
 * Issues an order's tickets, lists them and voids them by transaction id. Issuing also moves a
 * paid order to ready once its tickets cover every ordered name.
 */
#include "orders/order_passes.h"

#include "base/log.h"
#include "base/never_destroyed.h"
#include "members/ticket_book.h"
#include "orders/order_book.h"
#include "orders/order_lines.h"
#include "orders/owed_books.h"
#include "records/json_members.h"

namespace qs::orders {

namespace {

// Every ordered item's name is the item of at least one ticket.
bool all_items_ticketed(const shop::OrderLines& lines, const std::vector<Json>& tickets) {
  // Without this, an order with no lines would skip the loop and count as ticketed.
  if (lines.empty() || tickets.empty()) return false;
  for (const shop::OrderLine& line : lines) {
    bool found = false;
    // Only names are compared: a line of 3 is covered by one ticket.
    for (const Json& t : tickets) found = found || member_text_is(t, "item", line.name);
    if (!found) return false;
  }
  return true;
}

void make_ready(const shop_server::ServerState& state, const std::string& address, int64_t now) {
  order_book(state).update(address, [&](Order& order, TicketCounter&) {
    // Any other state is left alone, so a repeated call changes nothing.
    if (order.progress && order.progress->state == "paid")
      order.progress = OrderProgress{"ready", now, order.progress->ticket};
  });
}

}  // namespace

bool issue_order_tickets(const shop_server::ServerState& state, const std::string& address,
                         const shop::OrderLines& lines, int64_t now) {
  auto tickets = members::issue_tickets_for_order(address, lines, menu_copy(state), now);
  if (!tickets) {
    log_line("tickets", address + ": 표를 발급하지 못해 나중에 다시 발급합니다");
    return false;
  }
  // An order only partly ticketed stays paid, yet the result is still true: it reports issuing,
  // not readiness.
  if (all_items_ticketed(lines, *tickets)) make_ready(state, address, now);
  return true;
}

Json order_passes(const shop_server::ServerState& state, const std::string& address, int64_t now) {
  book_owed_of(state, address, now);
  std::vector<Json> tickets = members::tickets_for_order(address, now).tickets;
  // No tickets gives null, not an empty list.
  return tickets.empty() ? Json(nullptr) : Json(std::move(tickets));
}

// A failure is only logged; the caller gets no sign of it.
void void_order_passes(const std::string& address, const std::string& txid, int64_t now) {
  if (Result<size_t> voided = members::void_order_tickets(address, txid, now); !voided)
    log_line("tickets", address + ": 환불한 주문의 이용권을 무효로 하지 못했습니다: " + voided.message());
}

}  // namespace qs::orders
