/*
 * Serves the kitchen board: payments found for orders, the list of orders with prices, and moves
 * between kitchen steps. The list joins three sources by address: a copy of the order book, the
 * recent sales and the pending quotes. A move is decided and made inside one update of the order
 * book, and the switch after it turns the verdict into a reply. Each route first checks that the
 * caller's role may use its path, and slow work runs through rt_run_blocking.
 */
#include "shop_owner/order_board.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/record_describe.h"
#include "ledger/ledger_summary.h"
#include "ledger/pending_quotes.h"
#include "orders/order_progress.h"
#include "orders/order_state.h"
#include "runtime/runtime.h"
#include "shop/order_payments.h"
#include "shop_server/device_roles.h"
#include "shop_server/json_replies.h"
#include "shop_server/sealed_route.h"

namespace qs::shop_owner {

namespace {

using orders::OrderProgress;
using shop_server::ServerState;

// These paths are what the role check is asked about, so they must stay equal to the ones
// registered in owner_routes.cpp.
constexpr std::string_view kBoardOrdersPath = "/api/admin/orders";
constexpr std::string_view kBoardStatesPath = "/api/admin/states";
constexpr std::string_view kBoardStatePath = "/api/admin/state";

// The Json members come from the sale or quote and are null where it lacks them; the others come
// from the order itself.
struct BoardRow {
  std::string address;
  std::string state;
  int64_t at = 0;
  uint32_t ticket = 0;
  bool unverified = false;
  std::optional<std::string> table;
  Json items;
  Json amount;
  Json currency;
  Json ordered_at;
};
// Only members named here are described, so a new field of the row must be added to this list too.
BOOST_DESCRIBE_STRUCT(BoardRow, (),
                      (address, state, at, ticket, unverified, table, items, amount, currency, ordered_at))
const RecordForm<BoardRow>& record_form(Tag<BoardRow>) {
  static const RecordForm<BoardRow> form = described_form<BoardRow>("BoardRow");
  return form;
}

struct BoardList {
  std::vector<BoardRow> orders;
  std::optional<size_t> left_out;  // the older orders that did not fit
};
// Written out by hand because left_out must vanish from the answer when empty, not appear as null.
const RecordForm<BoardList>& record_form(Tag<BoardList>) {
  static const RecordForm<BoardList> form{
      "BoardList", {{"orders", &BoardList::orders}, {"left_out", &BoardList::left_out, omit_absent}}};
  return form;
}

// Room in the answer for its rows: the sealed route refuses an answer past
// its limit whole, so the board stops short of it.
constexpr size_t kBoardRowsBudget = shop_server::kSealedAnswerMax - 64;

// The state tells the phone where the order stands, such as still waiting for payment.
struct BoardNotPaid {
  std::string error;
  std::string code;
  std::string state;
};
BOOST_DESCRIBE_STRUCT(BoardNotPaid, (), (error, code, state))
const RecordForm<BoardNotPaid>& record_form(Tag<BoardNotPaid>) {
  static const RecordForm<BoardNotPaid> form = described_form<BoardNotPaid>("BoardNotPaid");
  return form;
}

// Carries no error text, only the code and the state the order really has, from which the board
// can redraw.
struct BoardStale {
  std::string code;
  std::string state;
};
BOOST_DESCRIBE_STRUCT(BoardStale, (), (code, state))
const RecordForm<BoardStale>& record_form(Tag<BoardStale>) {
  static const RecordForm<BoardStale> form = described_form<BoardStale>("BoardStale");
  return form;
}

struct BoardSkipped {
  std::string error;
  std::string code;
};
BOOST_DESCRIBE_STRUCT(BoardSkipped, (), (error, code))
const RecordForm<BoardSkipped>& record_form(Tag<BoardSkipped>) {
  static const RecordForm<BoardSkipped> form = described_form<BoardSkipped>("BoardSkipped");
  return form;
}

// A member of the price source, or null.
Json board_member(const Json* source, const char* key) {
  // A null source and a source that is no object read the same as a missing key, so callers need
  // not check whether a price was found.
  if (!source || !source->is_object()) return nullptr;
  auto it = source->find(key);
  return it == source->end() ? Json(nullptr) : *it;
}

// Where a row's price comes from: an order in the kitchen's steps was paid
// and has its sale; any other is priced by its pending quote.
const Json* board_source(const std::optional<Json>& sale, const std::map<std::string, Json>& pending,
                         const std::string& address, bool kitchen) {
  // The result points into the caller's sale or pending map and is valid only while those live. A
  // kitchen order without a sale gets null; it never falls back to a quote.
  if (kitchen) return sale ? &*sale : nullptr;
  auto it = pending.find(address);
  return it == pending.end() ? nullptr : &it->second;
}

// Why the move is refused, or nothing with the entry changed.
enum class BoardMove { moved, unknown_order, not_paid, stale, skipped };

}  // namespace

// The index is the step number, so the order of the array is what the one-step rule in
// admin_set_state_route measures. Inserting a step also means changing the loop's bound of 4.
std::optional<int> kitchen_step(std::string_view state) {
  constexpr std::string_view kSteps[] = {"paid", "making", "ready", "done"};
  for (int i = 0; i < 4; ++i)
    if (kSteps[i] == state) return i;
  return std::nullopt;
}

// Works from a snapshot: orders changed after the copy show up only in the next answer. A failed
// ledger read ends the call, while a single missing sale only leaves that row's price empty.
Result<Json> board_states(const ServerState& state, int64_t now) {
  // One copy of the orders; the till's are those with progress.
  const orders::OrderMap orders = orders::order_book(state).orders();
  std::map<std::string, OrderProgress> progress;
  for (const auto& [address, order] : orders)
    if (order.progress) progress.emplace(address, *order.progress);
  // Only the sales of the rows listed are read as values.
  auto read = ledger::recent_sales(now);
  if (!read) return std::move(read).take_error();
  const std::shared_ptr<const ledger::RecentSales> sales = std::move(*read);
  const std::map<std::string, Json> pending = ledger::pending_quotes_by_address();

  // Newest first, so what is left out past the budget is the oldest.
  std::vector<const std::pair<const std::string, OrderProgress>*> newest;
  // The pointers refer to entries of the progress map, which must not change until the rows are
  // written.
  newest.reserve(progress.size());
  for (const auto& entry : progress) newest.push_back(&entry);
  // Orders with the same time keep the map's order by address, so the list does not shuffle
  // between polls. Times 100, 300, 200 come out as 300, 200, 100.
  std::stable_sort(newest.begin(), newest.end(),
                   [](const auto* a, const auto* b) { return a->second.at > b->second.at; });

  BoardList list;
  list.orders.reserve(progress.size());
  size_t written = 0;
  for (size_t i = 0; i < newest.size(); ++i) {
    const auto& [address, p] = *newest[i];
    const bool kitchen = kitchen_step(p.state).has_value();
    // The sale is held in a local of this pass because source may point into it until the row is
    // filled.
    const std::optional<Json> sale = kitchen ? sales->sale_of(address) : std::nullopt;
    const Json* source = board_source(sale, pending, address, kitchen);
    BoardRow row;
    row.address = address;
    row.state = p.state;
    row.at = p.at;
    row.ticket = p.ticket;
    // Cannot miss: progress was built from this same copy of the orders.
    const orders::Order& order = orders.at(address);
    row.unverified = order.unverified;
    if (order.table) row.table = order.table;
    row.items = board_member(source, "items");
    // The list of items is an array in every row, even with no price source; the other priced
    // members may stay null.
    if (row.items.is_null()) row.items = Json::array();
    // A sale keeps its price under "amount", a pending quote under "krw"; the row shows both as
    // amount.
    row.amount = board_member(source, kitchen ? "amount" : "krw");
    row.currency = board_member(source, "currency");
    row.ordered_at = board_member(source, "quoted_at");
    // Counts the row as it will be written, plus one byte for the comma: a row of 300 bytes adds
    // 301.
    written += json_write(record_json(row)).size() + 1;
    if (written > kBoardRowsBudget) {
      // The row that broke the budget is left out too: with 10 orders and a stop at i = 7, seven
      // are listed and left_out is 3. Smaller, older rows are not tried, so the gap is always at
      // the old end.
      list.left_out = newest.size() - i;
      break;
    }
    list.orders.push_back(std::move(row));
  }
  return record_json(list);
}

ServerResponse admin_orders_route(const ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::role_request_denied(state, request, kBoardOrdersPath))
    return shop_server::deny_reply(*deny);
  // The wallet lookup can block; when it fails the phone gets Upstream rather than an empty list.
  Result<Json> payments = rt_run_blocking([] { return shop::check_order_payments("", 1); });
  if (!payments) return shop_server::error_reply(ErrorKind::Upstream, payments.message());
  return shop_server::json_value_render(*payments);
}

ServerResponse admin_states_route(const ServerState& state, ServerRequest& request) {
  if (auto deny = shop_server::role_request_denied(state, request, kBoardStatesPath))
    return shop_server::deny_reply(*deny);
  // The board drives the payment pass as a waiting customer's poll does.
  Result<Json> board = rt_run_blocking([&] {
    // Must run before board_states, which copies the orders: a payment noted by this pass then
    // shows in the same answer.
    orders::payment_pass(state);
    return board_states(state, std::max<int64_t>(now_unix(), 0));
  });
  if (!board) return shop_server::error_reply(ErrorKind::Failed, board.message());
  return shop_server::json_value_render(*board);
}

ServerResponse admin_set_state_route(const ServerState& state, ServerRequest& request, orders::StateBody body) {
  if (auto deny = shop_server::role_request_denied(state, request, kBoardStatePath))
    return shop_server::deny_reply(*deny);
  // An unknown target state is refused before the order book is touched.
  const std::optional<int> wanted = kitchen_step(body.state);
  if (!wanted) return shop_server::error_reply(ErrorKind::BadInput, "알 수 없는 상태");

  // Filled inside the update so that the replies below can quote the state that was judged, even
  // if the order changes right after.
  std::string current;
  uint32_t ticket = 0;
  bool moved = false;
  // Checks and change share one update; split apart, two phones could both pass the checks on the
  // same old state.
  const BoardMove move = orders::order_book(state).update(
      body.address,
      [&](orders::Order& order, orders::TicketCounter&) {
        if (!order.progress) return BoardMove::unknown_order;
        current = order.progress->state;
        const std::optional<int> step = kitchen_step(current);
        if (!step) return BoardMove::not_paid;
        // Two phones show "paid" and one moves the order to "making"; the other's move, sent with
        // from "paid", is stale and is told "making". Without from this test is skipped.
        if (body.from && *body.from != current) return BoardMove::stale;
        // From paid (0) to ready (2) is refused, from ready (2) back to making (1) is allowed. The
        // same step again passes as well and only renews the time.
        if (*step - *wanted > 1 || *wanted - *step > 1) return BoardMove::skipped;
        ticket = order.progress->ticket;
        // The ticket is carried over while the time is renewed, which lifts the order to the top
        // of the board.
        order.progress = OrderProgress{body.state, std::max<int64_t>(now_unix(), 0), ticket};
        moved = true;
        return BoardMove::moved;
      },
      &moved);

  switch (move) {
    case BoardMove::unknown_order:
      return shop_server::error_reply(ErrorKind::NotFound, "그런 주문이 없습니다.");
    case BoardMove::not_paid:
      return shop_server::record_reply(ErrorKind::Conflict, BoardNotPaid{"결제가 확인된 주문만 처리할 수 있습니다.", "NOT_PAID", current});
    case BoardMove::stale:
      return shop_server::record_reply(ErrorKind::Conflict, BoardStale{"STALE", current});
    case BoardMove::skipped:
      return shop_server::record_reply(ErrorKind::BadInput, BoardSkipped{"한 단계씩만 옮길 수 있습니다.", "SKIPPED_STATE"});
    case BoardMove::moved:
      break;
  }
  // Saved after the lock is gone; the answer does not wait on its outcome.
  rt_run_blocking([&] {
    orders::save_order_state(state);
    return true;
  });
  return shop_server::record_reply(HttpStatus::ok, BoardMoved{true, ticket});
}

BOOST_DESCRIBE_STRUCT(BoardMoved, (), (ok, ticket))
const RecordForm<BoardMoved>& record_form(Tag<BoardMoved>) {
  static const RecordForm<BoardMoved> form = described_form<BoardMoved>("BoardMoved");
  return form;
}

}  // namespace qs::shop_owner
