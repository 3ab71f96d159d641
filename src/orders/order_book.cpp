/*
 * Keeps all orders, offers, paid-out marks and the ticket counter behind one mutex, which each
 * public operation takes for its whole run. An order is a bundle of optional parts set by separate
 * calls, and pruning clears parts first, then erases a record once nothing is left in it. Readers
 * get copies, so what they hold can be out of date as soon as the lock is released. The mutex is
 * not recursive: helpers that run under it must not call the book's public methods.
 */
#include "orders/order_book.h"

#include <algorithm>

#include "base/clock.h"
#include "orders/order_quote.h"
#include "records/json_members.h"

namespace qs::orders {

namespace {

// Sets one side member and, past the limit, clears it where `drop` says.
template <class M, class V, class Drop>
void set_side_member(OrderMap& orders, const std::string& address, M Order::*member, V value, Drop drop) {
  // Stored before the count, so the new value counts towards the limit: with 500 held, the 501st
  // starts a prune.
  orders[address].*member = std::move(value);
  const auto held = std::count_if(orders.begin(), orders.end(), [&](const auto& e) { return (e.second.*member).has_value(); });
  if (static_cast<size_t>(held) <= kOrderTablesLimit) return;
  for (auto it = orders.begin(); it != orders.end();) {
    // `drop` is asked only about records that hold the member, so it may dereference it. Where it
    // spares every record, the table stays above the limit.
    if ((it->second.*member).has_value() && drop(it->first, it->second)) it->second.*member = std::nullopt;
    // A record that still holds any other part outlives the member it lost.
    it = it->second.empty() ? orders.erase(it) : std::next(it);
  }
}

Json member_or_null(const Json& offer, const char* key) {
  if (!offer.is_object()) return nullptr;
  auto it = offer.find(key);
  return it != offer.end() ? *it : Json(nullptr);
}

}  // namespace

// The members are copied out before `published` is moved into the offer; moving it first would
// leave nothing to read them from.
Offer offer_from_published(Json published) {
  Offer offer{.asset = member_or_null(published, "asset"),
              .qty = member_or_null(published, "qty"),
              .daily_cap = member_f64(published, "daily_cap").value_or(0),
              .rvn = rvn_member(published)};
  offer.published = std::move(published);
  return offer;
}

bool till_open_state(const std::string& s) { return s == "waiting" || s == "short" || s == "expired"; }

bool till_awaits_payment(const std::string& s) { return s == "waiting" || s == "short"; }

// Decides whether a record may be erased, so a field added to Order must be tested here too, or a
// record holding nothing else is lost.
bool Order::empty() const {
  return !progress && !claim && !table && !expect && !until && !fee && !paid_at && !unverified && !verify_again &&
         !owed && !claim_paid;
}

uint32_t take_ticket(TicketCounter& counter, int64_t today, uint32_t cap) {
  if (counter.day != today) {
    counter.day = today;
    counter.next = 1;
  }
  const uint32_t number = counter.next;
  // With a cap of 99, ticket 99 is handed out and the next is 1. If the cap falls below `next`
  // during the day, that one higher number still goes out before the count restarts.
  counter.next = number < cap ? number + 1 : 1;
  return number;
}

std::optional<int64_t> till_drain_cut(std::vector<int64_t> times, size_t keep) {
  if (times.size() <= keep || keep == 0) return std::nullopt;
  std::sort(times.begin(), times.end());
  // Times 10, 20, 20, 30 with a keep of 2 give index 2, so the cut is 20: only the 10 is older,
  // and three entries stay because of the tie. The check above keeps the index inside the vector.
  return times[times.size() - keep];
}

OrderMap OrderBook::orders() const {
  std::lock_guard lock(mu_);
  return orders_;
}

TicketCounter OrderBook::tickets() const {
  std::lock_guard lock(mu_);
  return tickets_;
}

// `read` runs under the lock and its result is returned by value, so no reference into the map
// gets out.
template <class R, class F>
R OrderBook::read_one(const std::string& address, R absent, F read) const {
  std::lock_guard lock(mu_);
  auto it = orders_.find(address);
  return it == orders_.end() ? absent : read(it->second);
}

// Nothing means either an unknown address or a record without progress, such as a plain claim.
std::optional<OrderProgress> OrderBook::progress_of(const std::string& address) const {
  return read_one<std::optional<OrderProgress>>(address, std::nullopt, [](const Order& o) { return o.progress; });
}

bool OrderBook::is_unverified(const std::string& address) const {
  return read_one(address, false, [](const Order& o) { return o.unverified; });
}

std::optional<Amount> OrderBook::fee_of(const std::string& address) const {
  return read_one<std::optional<Amount>>(address, std::nullopt, [](const Order& o) { return o.fee; });
}

bool OrderBook::has_claim(const std::string& address) const {
  return read_one(address, false, [](const Order& o) { return o.claim.has_value(); });
}

std::map<std::string, Claim> OrderBook::claims() const {
  std::lock_guard lock(mu_);
  std::map<std::string, Claim> out;
  for (const auto& [address, order] : orders_)
    if (order.claim) out.emplace(address, *order.claim);
  return out;
}

namespace {

// A claim a buyer's poll watches: one not yet paid out.
bool claim_watched(const std::map<std::string, Order>& orders, const std::set<std::string>& sent, int64_t until) {
  // The end is exclusive: a poll at 100 sets it to 130, so claims are watched at 129 and no longer
  // at 130. It starts at 0, so nothing is watched before the first poll.
  if (now_unix() >= until) return false;
  return std::any_of(orders.begin(), orders.end(),
                     [&](const auto& e) { return e.second.claim && !sent.contains(e.first); });
}

}  // namespace

bool OrderBook::anything_open() const {
  std::lock_guard lock(mu_);
  return std::any_of(orders_.begin(), orders_.end(),
                     [](const auto& e) { return e.second.progress && till_open_state(e.second.progress->state); }) ||
         claim_watched(orders_, sent_, claims_watched_until_);
}

// Differs from `anything_open` only in leaving out expired orders.
bool OrderBook::anything_awaiting() const {
  std::lock_guard lock(mu_);
  return std::any_of(
             orders_.begin(), orders_.end(),
             [](const auto& e) { return e.second.progress && till_awaits_payment(e.second.progress->state); }) ||
         claim_watched(orders_, sent_, claims_watched_until_);
}

void OrderBook::watch_claims(int64_t now) {
  std::lock_guard lock(mu_);
  // The maximum keeps a poll with an earlier `now` from shortening a watch already granted.
  claims_watched_until_ = std::max(claims_watched_until_, now + kClaimWatchSeconds);
}

std::optional<int64_t> OrderBook::claim_paid_of(const std::string& address) const {
  return read_one<std::optional<int64_t>>(address, std::nullopt, [](const Order& o) { return o.claim_paid; });
}

bool OrderBook::node_online(int64_t now) const {
  std::lock_guard lock(mu_);
  // For a check begun at 100 the last result holds up to 104; from 105 the node shows as offline
  // until `end_node_check` clears the start time.
  return node_online_ && !(check_since_ && now - *check_since_ >= kSlowCheckSeconds);
}

void OrderBook::set_node_online(bool online) {
  std::lock_guard lock(mu_);
  node_online_ = online;
}

void OrderBook::begin_node_check(int64_t now) {
  std::lock_guard lock(mu_);
  check_since_ = now;
}

void OrderBook::end_node_check(bool online) {
  std::lock_guard lock(mu_);
  check_since_.reset();
  node_online_ = online;
}

void OrderBook::set_tickets(TicketCounter counter) {
  std::lock_guard lock(mu_);
  tickets_ = counter;
}

void OrderBook::add_waiting(const std::string& address, const std::optional<std::string>& label, int64_t created) {
  std::lock_guard lock(mu_);
  // The label goes in before the progress, so this address has no progress yet when the table is
  // pruned; the `key != address` test is what keeps its new label.
  if (label)
    set_side_member(orders_, address, &Order::table, *label,
                    [&](const std::string& key, const Order& o) { return key != address && !o.progress; });
  orders_[address].progress = OrderProgress{"waiting", created, 0};
  drain_till_locked(kOrderTableKeep);
}

void OrderBook::set_expect(const std::string& address, Amount shop_gets) {
  std::lock_guard lock(mu_);
  set_side_member(orders_, address, &Order::expect, shop_gets,
                  [&](const std::string& key, const Order& o) { return key != address && !o.progress; });
}

// Unlike the other side tables, this one does not spare the address just set: past the limit, its
// quote goes too if it ended by `created`.
void OrderBook::set_until(const std::string& address, int64_t until, int64_t created) {
  std::lock_guard lock(mu_);
  set_side_member(orders_, address, &Order::until, until,
                  [&](const std::string&, const Order& o) { return *o.until <= created; });
}

// Claims are spared by name because a sale of an offer has no progress to protect its fee.
void OrderBook::set_fee(const std::string& address, Amount fee) {
  std::lock_guard lock(mu_);
  set_side_member(orders_, address, &Order::fee, fee, [&](const std::string& key, const Order& o) {
    return key != address && !o.progress && !o.claim;
  });
}

void OrderBook::add_claim(const std::string& address, Claim claim) {
  std::lock_guard lock(mu_);
  orders_[address].claim = std::move(claim);
}

void OrderBook::publish_offer(const std::string& id, Json published) {
  // Parsed before the lock is taken, so the JSON work holds up no other caller.
  Offer offer = offer_from_published(std::move(published));
  std::lock_guard lock(mu_);
  offers_[id] = std::move(offer);
}

// Claims on the offer stay in the book; `claim_views` then shows them without an offer.
void OrderBook::withdraw_offer(const std::string& id) {
  std::lock_guard lock(mu_);
  offers_.erase(id);
}

std::optional<Offer> OrderBook::offer(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = offers_.find(id);
  if (it == offers_.end()) return std::nullopt;
  return it->second;
}

void OrderBook::mark_sent(const std::vector<std::string>& addresses) {
  std::lock_guard lock(mu_);
  sent_.insert(addresses.begin(), addresses.end());
}

bool OrderBook::is_sent(const std::string& address) const {
  std::lock_guard lock(mu_);
  return sent_.contains(address);
}

// Claims, offers and marks are read under one lock, so a withdrawal or a mark cannot fall between
// them.
std::vector<ClaimView> OrderBook::claim_views() const {
  std::lock_guard lock(mu_);
  std::vector<ClaimView> out;
  for (const auto& [address, order] : orders_) {
    if (!order.claim) continue;
    auto offer = offers_.find(order.claim->offer_id);
    out.push_back({address, *order.claim, offer == offers_.end() ? std::nullopt : std::optional<Offer>(offer->second),
                   sent_.contains(address)});
  }
  return out;
}

// The caller must hold `mu_`. Only progress is cleared, so a record with a fee or label left stays
// in the map.
void OrderBook::drain_till_locked(size_t keep) {
  std::vector<int64_t> times;
  for (const auto& [address, order] : orders_)
    if (order.progress) times.push_back(order.progress->at);
  if (times.size() <= keep) return;
  // More than `keep` times are held at this point, so an empty cut can only mean a keep of 0, and
  // the loop then clears every progress not owed.
  const std::optional<int64_t> cut = till_drain_cut(std::move(times), keep);
  for (auto it = orders_.begin(); it != orders_.end();) {
    auto& progress = it->second.progress;
    // An order that still owes its books stays until they land.
    if (progress && !it->second.owed && (!cut || progress->at < *cut)) progress = std::nullopt;
    it = it->second.empty() ? orders_.erase(it) : std::next(it);
  }
}

// The first call puts the book into the slot held by the state; later calls find it there and
// share it.
OrderBook& order_book(const shop_server::ServerState& state) {
  std::shared_ptr<OrderBook> book = state.orders->with([](std::shared_ptr<OrderBook>& held) {
    if (!held) held = std::make_shared<OrderBook>();
    return held;
  });
  // The state holds the book as long as it lives.
  return *book;
}

}  // namespace qs::orders
