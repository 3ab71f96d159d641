#pragma once
// Tests' views of the orders of a server state: each side member of the
// orders as a map by address, and setters of one order's members.
#include <map>
#include <optional>
#include <set>
#include <string>

#include "orders/order_book.h"

namespace qs::test {

// An amount written as its RVN number, for fixtures.
inline Amount rvn(double value) { return amount_from_rvn(value).value(); }

// The till: the progress of every order that has one.
inline std::map<std::string, orders::OrderProgress> till_of(const shop_server::ServerState& state) {
  std::map<std::string, orders::OrderProgress> out;
  for (const auto& [address, order] : orders::order_book(state).orders())
    if (order.progress) out.emplace(address, *order.progress);
  return out;
}

// One side member of every order that has it.
template <class V>
std::map<std::string, V> side_of(const shop_server::ServerState& state, std::optional<V> orders::Order::*member) {
  std::map<std::string, V> out;
  for (const auto& [address, order] : orders::order_book(state).orders())
    if (order.*member) out.emplace(address, *(order.*member));
  return out;
}

inline std::set<std::string> unverified_of(const shop_server::ServerState& state) {
  std::set<std::string> out;
  for (const auto& [address, order] : orders::order_book(state).orders())
    if (order.unverified) out.insert(address);
  return out;
}

// Runs `edit` on the map of one member by address and writes it back:
// members it drops are cleared, the ones it adds or changes are set.
template <class V, class F>
void edit_side(const shop_server::ServerState& state, std::optional<V> orders::Order::*member, F&& edit) {
  std::map<std::string, V> before = side_of(state, member);
  std::map<std::string, V> after = before;
  edit(after);
  orders::OrderBook& book = orders::order_book(state);
  for (const auto& [address, value] : before)
    if (!after.contains(address))
      book.update(address, [&](orders::Order& o, orders::TicketCounter&) { (o.*member).reset(); });
  for (const auto& entry : after)
    book.update(entry.first, [&](orders::Order& o, orders::TicketCounter&) { o.*member = entry.second; });
}

template <class F>
void edit_till(const shop_server::ServerState& state, F&& edit) {
  edit_side(state, &orders::Order::progress, std::forward<F>(edit));
}

template <class F>
void edit_claims(const shop_server::ServerState& state, F&& edit) {
  edit_side(state, &orders::Order::claim, std::forward<F>(edit));
}

// Sets one member of one order.
template <class V, class W>
void put_side(const shop_server::ServerState& state, const std::string& address,
              std::optional<V> orders::Order::*member, W value) {
  orders::order_book(state).update(address, [&](orders::Order& o, orders::TicketCounter&) { o.*member = V(value); });
}

// Replaces the till's orders with these.
inline void set_till(const shop_server::ServerState& state, const std::map<std::string, orders::OrderProgress>& till) {
  edit_till(state, [&](std::map<std::string, orders::OrderProgress>& m) { m = till; });
}

inline void mark_unverified(const shop_server::ServerState& state, const std::string& address) {
  orders::order_book(state).update(address, [](orders::Order& o, orders::TicketCounter&) { o.unverified = true; });
}

inline void set_next_ticket(const shop_server::ServerState& state, uint32_t next) {
  orders::TicketCounter t = orders::order_book(state).tickets();
  t.next = next;
  orders::order_book(state).set_tickets(t);
}

inline void set_ticket_day(const shop_server::ServerState& state, int64_t day) {
  orders::TicketCounter t = orders::order_book(state).tickets();
  t.day = day;
  orders::order_book(state).set_tickets(t);
}

}  // namespace qs::test
