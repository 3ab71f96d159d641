#include "orders/order_intake.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "booking/bookings_book.h"
#include "booking/reservations.h"
#include "companion/companion_notices.h"
#include "ledger/pending_quotes.h"
#include "node_rpc/node_rpc.h"
#include "orders/order_lines.h"
#include "orders/order_quote.h"
#include "orders/order_refusal.h"
#include "orders/order_state.h"
#include "orders/pass_timer.h"
#include "records/json_members.h"
#include "runtime/runtime.h"
#include "shop/order_hours.h"
#include "shop/stock_holds.h"
#include "shop_server/json_replies.h"
#include "wallet/wallet_queries.h"

namespace qs::orders {

namespace {

constexpr std::string_view kNoLinesText = "주문할 것을 골라 주세요.";
constexpr std::string_view kBadTotalText = "금액이 올바르지 않습니다.";
constexpr std::string_view kBusyText = "주문이 너무 몰렸습니다. 잠시 뒤에 다시 눌러 주세요.";
constexpr std::string_view kClosedText = "지금은 주문을 받지 않습니다.";
constexpr std::string_view kNodeDownText = "가게 컴퓨터가 준비 중입니다. 잠시 뒤에 다시 열어 주세요.";
constexpr size_t kTableLabelChars = 12;

// The Korean text, and where the customer's page words the refusal in its
// own language, its kind and values.
struct IntakeRefusal {
  std::string error;
  std::optional<RefusalTerms> refusal;
};
const RecordForm<IntakeRefusal>& record_form(Tag<IntakeRefusal>) {
  static const RecordForm<IntakeRefusal> form{
      "IntakeRefusal", {{"error", &IntakeRefusal::error}, {"refusal", &IntakeRefusal::refusal, omit_absent}}};
  return form;
}

struct IntakeBusy {
  std::string error;
  bool busy = true;
};
BOOST_DESCRIBE_STRUCT(IntakeBusy, (), (error, busy))
const RecordForm<IntakeBusy>& record_form(Tag<IntakeBusy>) {
  static const RecordForm<IntakeBusy> form = described_form<IntakeBusy>("IntakeBusy");
  return form;
}

struct IntakeClosed {
  std::string error;
  bool closed = true;
};
BOOST_DESCRIBE_STRUCT(IntakeClosed, (), (error, closed))
const RecordForm<IntakeClosed>& record_form(Tag<IntakeClosed>) {
  static const RecordForm<IntakeClosed> form = described_form<IntakeClosed>("IntakeClosed");
  return form;
}

// No rate could be had for the order's price: the page says so in its own
// words by the flag, the text is the price source's.
struct IntakeNoRate {
  std::string error;
  bool no_rate = true;
};
BOOST_DESCRIBE_STRUCT(IntakeNoRate, (), (error, no_rate))
const RecordForm<IntakeNoRate>& record_form(Tag<IntakeNoRate>) {
  static const RecordForm<IntakeNoRate> form = described_form<IntakeNoRate>("IntakeNoRate");
  return form;
}

struct IntakeAccepted {
  std::string address;
  Json quote;
  Json fee;
  shop::OrderLines items;
  std::optional<std::string> note;
  std::string shop;
  std::optional<std::string> table;
  int64_t created = 0;
};
BOOST_DESCRIBE_STRUCT(IntakeAccepted, (), (address, quote, fee, items, note, shop, table, created))
const RecordForm<IntakeAccepted>& record_form(Tag<IntakeAccepted>) {
  static const RecordForm<IntakeAccepted> form = described_form<IntakeAccepted>("IntakeAccepted");
  return form;
}

IntakeAnswer intake_refuse(ErrorKind kind, std::string_view text, std::optional<RefusalTerms> terms = std::nullopt) {
  return {shop_server::http_status(kind), record_json(IntakeRefusal{std::string(text), std::move(terms)})};
}
IntakeAnswer intake_refuse(ErrorKind kind, OrderRefusal refused) {
  return intake_refuse(kind, refused.text, std::move(refused.terms));
}

// A failure of the node or the price source, told to the customer without
// this computer's paths; the whole text goes to the log.
IntakeAnswer intake_refuse_failure(std::string_view text) {
  log_line("shop", "POST /api/order: " + std::string(text));
  return intake_refuse(ErrorKind::Upstream, shop_server::public_failure_text(text));
}

IntakeAnswer intake_refuse_no_rate(std::string_view text) {
  log_line("shop", "POST /api/order: " + std::string(text));
  return {shop_server::http_status(ErrorKind::Upstream),
          record_json(IntakeNoRate{shop_server::public_failure_text(text)})};
}

// Counts the order under the busy limit, the shop's and the client's
// share of it, or says it must wait. Both lists change under their locks
// held together, so two orders never both take the last place.
bool intake_busy_pass(const shop_server::ServerState& state, int64_t now, std::string_view client) {
  std::lock_guard times_lock(state.recent_order_times->mutex());
  std::lock_guard clients_lock(state.recent_orders_by_client->mutex());
  std::vector<int64_t>& times = state.recent_order_times->locked_value();
  auto& by_client = state.recent_orders_by_client->locked_value();
  auto within_minute = [&](int64_t t) { return now - t < kBusyWindowSeconds; };
  std::erase_if(times, [&](int64_t t) { return now - t >= kBusyDaySeconds; });
  for (auto it = by_client.begin(); it != by_client.end();) {
    std::erase_if(it->second, [&](int64_t t) { return !within_minute(t); });
    it = it->second.empty() ? by_client.erase(it) : std::next(it);
  }
  const auto recent = static_cast<size_t>(std::count_if(times.begin(), times.end(), within_minute));
  const auto seen = client.empty() ? by_client.end() : by_client.find(std::string(client));
  const bool newcomer = seen == by_client.end();
  const size_t minute_bound = kBusyWindowOrders - (newcomer ? 0 : kBusyWindowNewClientReserve);
  const size_t day_bound = kBusyDayOrders - (newcomer ? 0 : kBusyDayNewClientReserve);
  if (recent >= minute_bound || times.size() >= day_bound) return false;
  if (!client.empty()) {
    std::vector<int64_t>& mine = by_client[std::string(client)];
    if (mine.size() >= kBusyWindowOrdersPerClient) return false;
    mine.push_back(now);
  }
  times.push_back(now);
  return true;
}

std::string intake_shop_name(const shop_server::ServerState& state) {
  return state.shop_profile->with([](const Json& profile) {
    const std::string* name = member_str(profile, "name");
    return name ? *name : std::string();
  });
}

std::optional<std::string> intake_table_label(const std::optional<std::string>& table) {
  if (!table) return std::nullopt;
  const std::string_view trimmed = trim_unicode_ws(*table);
  if (trimmed.empty()) return std::nullopt;
  return std::string(utf8_prefix(trimmed, kTableLabelChars));
}

// An order whose record could not be saved is not taken: what it holds
// goes back, so that no customer pays an address the till may forget.
void give_back_order(const shop_server::ServerState& state, const std::string& address) {
  order_book(state).update(address, [](Order& order, TicketCounter&) { order = Order{}; });
  shop::stock_hold_release(address);
  if (Status dropped = ledger::drop_pending_quote(address); !dropped)
    log_line("shop", address + ": 받지 못한 주문의 견적을 지우지 못했습니다: " + dropped.message());
  if (booking::booking_find(address)) {
    if (Status cancelled = booking::booking_cancel(address); !cancelled)
      log_line("shop", address + ": 받지 못한 주문의 예약을 풀지 못했습니다: " + cancelled.message());
  }
}

}  // namespace

ReadyCheck shop_ready_check() {
  auto info = node_rpc("getblockchaininfo", Json::array());
  if (!info) return {false, std::string(kNodeDownText)};
  const std::optional<double> progress = member_f64(*info, "verificationprogress");
  if (progress && *progress >= kReadyProgress) return {true, ""};
  const double percent = std::floor(progress.value_or(0) * 100);
  const int64_t whole = std::isfinite(percent) ? static_cast<int64_t>(percent) : 0;
  return {false, "가게 컴퓨터가 정리 중입니다(" + std::to_string(whole) + "%). 조금 뒤에 다시 열어 주세요.", whole};
}

namespace {

// The readiness the public routes show, kept: a request reads the last
// value, and one a second old has a refresh of its own started on the
// blocking pool, so that no customer's request waits for the node or its
// permits, nor for a lock a refresh holds. Each refresh takes a number when
// it starts, and only a newer one's answer replaces the kept value. The
// value's own lock is held only for the pointer's copy (GCC's atomic
// shared_ptr hands its internal lock over with relaxed ordering, which
// ThreadSanitizer cannot follow).
struct KeptReadiness {
  std::mutex value_mu;
  std::shared_ptr<const ReadyCheck> value =
      std::make_shared<const ReadyCheck>(ReadyCheck{false, std::string(kNodeDownText), std::nullopt});
  std::atomic<bool> refreshing{false};
  std::atomic<int64_t> asked_ns{0};  // when the last refresh started; 0: never
  std::atomic<uint64_t> rounds{0};
  std::mutex keep_mu;  // a refresh's end
  std::condition_variable kept;
  uint64_t value_round = 0;
  std::atomic<bool> seen{false};  // a value was kept
};

// Never destroyed: a refresh still on the blocking pool when the process
// ends writes it.
KeptReadiness& kept_readiness() {
  static NeverDestroyed<KeptReadiness> kept;
  return *kept;
}

constexpr std::chrono::seconds kReadinessPeriod{1};
constexpr std::chrono::seconds kFirstReadinessWait{2};

int64_t readiness_clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void keep_readiness(uint64_t round, ReadyCheck seen) {
  KeptReadiness& k = kept_readiness();
  std::lock_guard lock(k.keep_mu);
  if (round <= k.value_round) return;
  k.value_round = round;
  auto fresh = std::make_shared<const ReadyCheck>(std::move(seen));
  {
    std::lock_guard value_lock(k.value_mu);
    k.value.swap(fresh);
  }
  k.seen.store(true);
  k.kept.notify_all();
}

void refresh_readiness(uint64_t round) {
  try {
    keep_readiness(round, shop_ready_check());
  } catch (const std::exception& e) {
    log_line("orders", std::string("readiness check failed: ") + e.what());
  }
  kept_readiness().refreshing.store(false);
}

}  // namespace

std::shared_ptr<const ReadyCheck> shop_ready_recent() {
  KeptReadiness& k = kept_readiness();
  const int64_t now = readiness_clock_ns();
  const int64_t asked = k.asked_ns.load(std::memory_order_relaxed);
  if ((asked == 0 || now - asked >= std::chrono::nanoseconds(kReadinessPeriod).count()) &&
      !k.refreshing.load(std::memory_order_relaxed) && !k.refreshing.exchange(true)) {
    k.asked_ns.store(now, std::memory_order_relaxed);
    const uint64_t round = ++k.rounds;
    try {
      rt_spawn_blocking([round] { refresh_readiness(round); });
    } catch (const std::exception& e) {
      k.refreshing.store(false);
      log_line("orders", std::string("readiness refresh not started: ") + e.what());
    }
  }
  // Only the first asks in the process, before any value is kept, wait for
  // the first look, and only a moment: there is no last value to give.
  if (!k.seen.load()) {
    std::unique_lock lock(k.keep_mu);
    k.kept.wait_for(lock, kFirstReadinessWait, [&] { return k.seen.load(); });
  }
  std::lock_guard lock(k.value_mu);
  return k.value;
}

bool shop_ready_kept() { return kept_readiness().seen.load(); }

void refresh_shop_ready_for_tests() {
  KeptReadiness& k = kept_readiness();
  const uint64_t round = ++k.rounds;
  k.asked_ns.store(readiness_clock_ns());
  keep_readiness(round, shop_ready_check());
}

IntakeAnswer create_order(const shop_server::ServerState& state, const OrderBody& body,
                          std::string_view client) {
  const Json menu = menu_copy(state);
  // The lines and the amount charged.
  Result<shop::OrderLines> normalised = normalise_order_items(body.items, menu);
  if (!normalised) return intake_refuse(ErrorKind::BadInput, normalised.message());
  shop::OrderLines lines = std::move(*normalised);
  if (lines.empty()) return intake_refuse(ErrorKind::BadInput, kNoLinesText);
  const double total = reconcile_total(body.total, menu, lines);
  if (!(total > 0)) return intake_refuse(ErrorKind::BadInput, kBadTotalText);
  // The table label is written beside the lines in every board answer.
  if (body.table && has_hidden_char(*body.table)) return intake_refuse(ErrorKind::BadInput, kOrderControlText);

  // The busy limit.
  if (!intake_busy_pass(state, now_unix(), client))
    return {shop_server::http_status(ErrorKind::Busy), record_json(IntakeBusy{std::string(kBusyText), true})};

  // Opening hours.
  const shop::OpenStatus hours = shop::order_hours(state.shop_profile->get(), now_unix(), local_utc_offset_minutes());
  if (!hours.open) {
    std::string text(kClosedText);
    if (!hours.say.empty()) text += " " + hours.say;
    return {shop_server::http_status(ErrorKind::Conflict), record_json(IntakeClosed{std::move(text), true})};
  }

  // The order's address, its creation time and its price.
  auto address_made = wallet::node_new_address("order");
  if (!address_made) return intake_refuse_failure(address_made.message());
  const std::string address = *address_made;
  const int64_t created = now_unix();
  auto priced = price_order(state, total, lines, created);
  if (!priced) return intake_refuse_no_rate(priced.message());

  // Name, table label, registration. From here on a refusal gives back
  // what the order took: no till entry, hold, quote or booked time stays
  // for an address the customer never learns.
  const std::string shop_name = intake_shop_name(state);
  const std::optional<std::string> label = intake_table_label(body.table);
  order_book(state).add_waiting(address, label, created);
  const auto given_back = [&](IntakeAnswer answer) {
    rt_run_blocking([&] {
      give_back_order(state, address);
      return true;
    });
    return answer;
  };
  // A write the full disk or a read-only folder refused reads the same on
  // every road: the system's text goes to the log, the customer gets ours.
  const auto not_saved = [&](std::string_view what, std::string_view why) {
    log_line("shop", "POST /api/order: " + std::string(what) + ": " + std::string(why));
    return given_back(intake_refuse(ErrorKind::Unavailable, kOrderNotSavedText));
  };

  // The node must have caught up before money is asked for.
  if (ReadyCheck ready = shop_ready_check(); !ready.ready) {
    std::optional<RefusalTerms> behind;
    if (ready.percent) behind = RefusalTerms{.kind = std::string(kCatchingUpKind), .percent = ready.percent};
    return given_back(intake_refuse(ErrorKind::Unavailable, ready.message, std::move(behind)));
  }

  // Group buys, waiting-list link, stock, pending sale.
  const Json& quote = priced->quote;
  std::optional<OrderRefusal> unreserved =
      rt_run_blocking([&] { return reserve_order(state, address, lines, body.wait, quote, label, created); });
  if (unreserved) return given_back(intake_refuse(ErrorKind::Conflict, std::move(*unreserved)));

  // The fee split, expiry and fee, the smallest amount.
  const FeeSplit split = order_fee(quote);
  record_quote_expiry_and_fee(state, address, quote, split.fee, created);
  if (auto too_small = minimum_amount_refusal(quote))
    return given_back(intake_refuse(ErrorKind::BadInput, std::move(*too_small)));

  // The booked time: a slot taken is the customer's to choose again; a
  // booking book that could not be written is the shop's.
  if (body.at) {
    const int64_t until = member_i64(quote, "expires_at").value_or(created + kQuoteSeconds);
    Status booked =
        rt_run_blocking([&] { return book_order(state, address, *body.at, lines, created, until); });
    if (!booked && booked.error_kind() == ErrorKind::Conflict)
      return given_back(intake_refuse(ErrorKind::Conflict, booked.message(), coded_terms(booked.error())));
    if (!booked) return not_saved("예약을 저장하지 못해 주문을 받지 않았습니다", booked.message());
  }

  // What the shop expects, then the saved state: an order the till cannot
  // keep is refused.
  order_book(state).set_expect(address, split.shop_gets);
  if (!rt_run_blocking([&] { return save_order_state(state); }))
    return not_saved("주문 상태를 저장하지 못해 주문을 받지 않았습니다", "order-state.json");
  // The order is booked once paid whether or not its page stays open.
  keep_payment_pass(state);
  assistant::companion_notify("order");

  return {HttpStatus::ok, record_json(IntakeAccepted{address, quote, split.breakdown, std::move(lines), body.note,
                                                     shop_name, label, created})};
}

}  // namespace qs::orders
