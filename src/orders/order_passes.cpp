#include "orders/order_passes.h"

#include <map>
#include <mutex>

#include "base/log.h"
#include "base/never_destroyed.h"
#include "members/ticket_book.h"
#include "orders/order_book.h"
#include "orders/order_lines.h"
#include "records/json_members.h"

namespace qs::orders {

namespace {

struct PendingIssue {
  shop::OrderLines lines;
  Json menu;
};

// Failed issues by order address. Kept in memory only: a restart forgets
// them, and the log says so when one is kept.
struct PendingIssues {
  std::mutex mu;
  std::map<std::string, PendingIssue> by_address;
};

PendingIssues& pending_issues() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<PendingIssues> issues;
  return *issues;
}

// Every ordered item's name is the item of at least one ticket.
bool all_items_ticketed(const shop::OrderLines& lines, const std::vector<Json>& tickets) {
  if (lines.empty() || tickets.empty()) return false;
  for (const shop::OrderLine& line : lines) {
    bool found = false;
    for (const Json& t : tickets) found = found || member_text_is(t, "item", line.name);
    if (!found) return false;
  }
  return true;
}

void make_ready(const shop_server::ServerState& state, const std::string& address, int64_t now) {
  order_book(state).update(address, [&](Order& order, TicketCounter&) {
    if (order.progress && order.progress->state == "paid")
      order.progress = OrderProgress{"ready", now, order.progress->ticket};
  });
}

// Issues and applies the ready rule; false when nothing could be issued.
bool issue_and_judge(const shop_server::ServerState& state, const std::string& address, const PendingIssue& issue,
                     int64_t now) {
  auto tickets = members::issue_tickets_for_order(address, issue.lines, issue.menu, now);
  if (!tickets) return false;
  if (all_items_ticketed(issue.lines, *tickets)) make_ready(state, address, now);
  return true;
}

}  // namespace

void issue_order_tickets(const shop_server::ServerState& state, const std::string& address,
                         const shop::OrderLines& lines, int64_t now) {
  PendingIssue issue{lines, menu_copy(state)};
  if (issue_and_judge(state, address, issue, now)) return;
  log_line("tickets", address + ": 표를 발급하지 못해 주문 상태를 다시 물을 때 발급합니다 (프로그램을 다시 시작하면 "
                                "다시 하지 않습니다)");
  std::lock_guard lock(pending_issues().mu);
  pending_issues().by_address[address] = std::move(issue);
}

Json order_passes(const shop_server::ServerState& state, const std::string& address, int64_t now) {
  std::optional<PendingIssue> retry;
  {
    std::lock_guard lock(pending_issues().mu);
    auto it = pending_issues().by_address.find(address);
    if (it != pending_issues().by_address.end()) retry = it->second;
  }
  if (retry && issue_and_judge(state, address, *retry, now)) {
    std::lock_guard lock(pending_issues().mu);
    pending_issues().by_address.erase(address);
  }
  std::vector<Json> tickets = members::tickets_for_order(address, now).tickets;
  return tickets.empty() ? Json(nullptr) : Json(std::move(tickets));
}

void void_order_passes(const std::string& address, const std::string& txid, int64_t now) {
  {
    std::lock_guard lock(pending_issues().mu);
    pending_issues().by_address.erase(address);
  }
  if (Result<size_t> voided = members::void_order_tickets(address, txid, now); !voided)
    log_line("tickets", address + ": 환불한 주문의 이용권을 무효로 하지 못했습니다: " + voided.message());
}

}  // namespace qs::orders
