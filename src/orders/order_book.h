#pragma once
// The shop's orders: one record per payment address, all under one lock,
// with the till's daily ticket counter, the offers phones may claim and the
// claims paid out beside them. Intake adds, the payment pass marks paid,
// claims, the quote and the board read and change orders only through the
// named operations here, so what belongs together changes together.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/amounts.h"
#include "base/json.h"
#include "orders/till_orders.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// Where a till order stands.
struct OrderProgress {
  std::string state;
  int64_t at = 0;       // Unix seconds at which the state was set
  uint32_t ticket = 0;  // 0 while the order has none
  bool operator==(const OrderProgress&) const = default;
};

// A sale of a published offer, delivered to the buyer's address once paid.
struct Claim {
  std::string offer_id;
  std::string deliver_to;
  bool operator==(const Claim&) const = default;
};

// An offer the desk published: as published (what the buy page and the
// offer route show), and what a claim's delivery reads of it.
struct Offer {
  Json published;
  Json asset;  // as published; null where it has none
  Json qty;
  double daily_cap = 0;  // a count of sales a day, 0 where it is not a number
  Amount rvn;            // 0 where it is not a number
};
Offer offer_from_published(Json published);

// A claim with its offer as published now (none once withdrawn) and
// whether it was paid out.
struct ClaimView {
  std::string address;
  Claim claim;
  std::optional<Offer> offer;
  bool sent = false;
};

// What is known of one payment address. A till order has its progress; a
// sale of an offer its claim; the rest comes with either.
struct Order {
  std::optional<OrderProgress> progress;
  std::optional<Claim> claim;
  std::optional<std::string> table;  // the table label the customer gave
  std::optional<Amount> expect;      // what the shop is to receive
  std::optional<int64_t> until;      // when the price quote ends
  std::optional<Amount> fee;         // the developer fee of the order
  std::optional<int64_t> paid_at;
  bool unverified = false;  // restored as paid without its sale in the ledger
  // Restored as paid while the ledger could not be read: asked again.
  bool verify_again = false;
  std::optional<OwedBooks> owed;  // what its books still owe
  // A claim's payment as the payment pass last saw it: the confirmations
  // of its first payment; none while none was seen.
  std::optional<int64_t> claim_paid;
  bool empty() const;
};
using OrderMap = std::map<std::string, Order>;

// The ticket counter of the local day.
struct TicketCounter {
  int64_t day = 0;  // whole local days since 1970-01-01
  uint32_t next = 1;
};

// A buyer's poll of a claim keeps the payment pass looking at the claims
// for this many seconds.
inline constexpr int64_t kClaimWatchSeconds = 30;

// A check of the node that has not answered in this many seconds shows the
// waiting customer the node as offline, as a failed one does.
inline constexpr int64_t kSlowCheckSeconds = 5;

// Each side table of the orders (labels, expected sums, quote ends, fees)
// keeps this many entries before it prunes.
inline constexpr size_t kOrderTablesLimit = 500;
// The till keeps its newest orders only (see till_drain_cut).
inline constexpr size_t kOrderTableKeep = 500;

// A till order that waits, is short or expired: the payment pass judges it.
bool till_open_state(const std::string& state);
// A till order that waits for money still to come: waiting or short.
bool till_awaits_payment(const std::string& state);

// The next ticket of the local day `today`: 1 on a new day, and 1 again
// after `cap`.
uint32_t take_ticket(TicketCounter& counter, int64_t today, uint32_t cap);

// The till keeps its newest orders: of more than `keep` times, the `at`
// of the entry `keep` from the newest (older entries go, ties stay);
// nothing for a keep of 0 (all go) or when no more than `keep` are held.
std::optional<int64_t> till_drain_cut(std::vector<int64_t> times, size_t keep);

class OrderBook {
 public:
  // A copy of every order and of the counter.
  OrderMap orders() const;
  // Copies of the orders `pick(const Order&)` chooses.
  template <class P>
  OrderMap orders_where(P&& pick) const {
    std::lock_guard lock(mu_);
    OrderMap out;
    for (const auto& [address, order] : orders_)
      if (pick(order)) out.emplace(address, order);
    return out;
  }
  TicketCounter tickets() const;
  std::optional<OrderProgress> progress_of(const std::string& address) const;
  bool is_unverified(const std::string& address) const;
  std::optional<Amount> fee_of(const std::string& address) const;
  bool has_claim(const std::string& address) const;
  std::map<std::string, Claim> claims() const;
  // Whether any till order waits, is short or expired, or a claim not yet
  // paid out is watched (watch_claims).
  bool anything_open() const;
  // Whether any till order waits for money still to come, or a claim is
  // watched as above.
  bool anything_awaiting() const;
  // A buyer polls a claim at `now`: the pass looks at the claims' payments
  // until kClaimWatchSeconds after.
  void watch_claims(int64_t now);
  // The claim's payment as the pass last saw it (Order::claim_paid).
  std::optional<int64_t> claim_paid_of(const std::string& address) const;
  // Whether a payment can be seen now: the node answered the payment
  // pass's last check and had peers (true until a pass has asked), and no
  // check has been waiting on it for kSlowCheckSeconds by `now`.
  bool node_online(int64_t now) const;
  void set_node_online(bool online);
  // The pass's check of the node begins at `now`; it ends with what it found
  // (a failed check counts as offline).
  void begin_node_check(int64_t now);
  void end_node_check(bool online);

  // Changes one order under the lock, with the ticket counter at hand: the
  // order is made when missing and goes when left empty; where `drain_after`
  // is true once `edit` is done, the till keeps its newest orders. Answers
  // what `edit` does.
  template <class F>
  auto update(const std::string& address, F&& edit, const bool* drain_after = nullptr) {
    std::lock_guard lock(mu_);
    struct Settle {
      OrderBook& book;
      const std::string& address;
      const bool* drain;
      ~Settle() {
        auto it = book.orders_.find(address);
        if (it != book.orders_.end() && it->second.empty()) book.orders_.erase(it);
        if (drain && *drain) book.drain_till_locked(kOrderTableKeep);
      }
    } settle{*this, address, drain_after};
    return edit(orders_[address], tickets_);
  }
  void set_tickets(TicketCounter counter);

  // Intake: the table label (pruned like every side table), then the order
  // waiting since `created`, the till's oldest going past its keep.
  void add_waiting(const std::string& address, const std::optional<std::string>& label, int64_t created);
  // What the shop is to receive; past the limit only till orders keep theirs.
  void set_expect(const std::string& address, Amount shop_gets);
  // When the quote ends; past the limit those ended by `created` go.
  void set_until(const std::string& address, int64_t until, int64_t created);
  // The order's fee; past the limit only till orders and claims keep theirs.
  void set_fee(const std::string& address, Amount fee);
  void add_claim(const std::string& address, Claim claim);

  // The offers by id; publishing again replaces one.
  void publish_offer(const std::string& id, Json published);
  void withdraw_offer(const std::string& id);
  std::optional<Offer> offer(const std::string& id) const;
  // Claims paid out (kept for this run only).
  void mark_sent(const std::vector<std::string>& addresses);
  bool is_sent(const std::string& address) const;
  // Every claim by address, each with its offer and mark read together.
  std::vector<ClaimView> claim_views() const;

 private:
  // What `read` makes of the order, or `absent` when there is none.
  template <class R, class F>
  R read_one(const std::string& address, R absent, F read) const;
  void drain_till_locked(size_t keep);

  mutable std::mutex mu_;
  OrderMap orders_;
  TicketCounter tickets_;
  bool node_online_ = true;
  int64_t claims_watched_until_ = 0;
  std::optional<int64_t> check_since_;  // while a check waits on the node
  std::map<std::string, Offer> offers_;
  std::set<std::string> sent_;
};

// The orders of the server's state (made on first use; every copy of the
// state shares them).
OrderBook& order_book(const shop_server::ServerState& state);

}  // namespace qs::orders
