#include "orders/order_state.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "home/paths.h"
#include "orders/owed_books.h"
#include "orders/till_orders.h"
#include "runtime/owed_retry.h"
#include "shop/ticket_cap.h"

namespace qs::orders {

namespace {

constexpr int64_t kDoneKeptSeconds = 604'800;

// Held across a save and the record of its outcome, so a save that lands
// after a failed one always tells of the newer till. Never destroyed: a
// retry may still take it as the process ends.
std::mutex& save_mu() {
  static NeverDestroyed<std::mutex> mu;
  return *mu;
}
// Never destroyed: a lane or a task may still read it as the process ends.
Slot<LedgerHasOrder>& ledger_has_order_slot() {
  static NeverDestroyed<Slot<LedgerHasOrder>> value;
  return *value;
}

// A save that failed (a full descriptor table, a full disk) is owed: tried
// again, later and later, until one lands. Any later save of the same till
// pays it, as each writes the whole till; the quit tries once more. A file
// that could not be read at start is read again the same way, and no save
// lands before it is: one would replace the file with a till lacking its
// orders.
struct OwedTill {
  std::optional<ServerState> save;  // a till whose save has not landed
  std::optional<ServerState> load;  // a till whose file is still unread
};
// Under save_mu; never destroyed: a retry may still run as the process ends.
OwedTill& owed_till() {
  static NeverDestroyed<OwedTill> value;
  return *value;
}

bool retry_owed_till();

// Never destroyed: its tries may still run as the process ends.
OwedRetry& owed_till_retry() {
  static NeverDestroyed<OwedRetry> retry(retry_owed_till);
  return *retry;
}

fs::path order_state_path() { return app_home_dir() / "order-state.json"; }

int64_t clock_seconds() { return std::max<int64_t>(now_unix(), 0); }

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return out;
}

bool paid_group(const std::string& s) {
  return s == "paid" || s == "making" || s == "ready" || s == "done" || s == "refunded";
}

// Finished orders leave the saved till a week after their last change.
bool finished_state(const std::string& s) { return s == "done" || s == "refunded"; }

}  // namespace

int64_t local_utc_offset_minutes() {
  const std::time_t now = static_cast<std::time_t>(now_unix());
  std::tm local{};
  if (!::localtime_r(&now, &local)) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) / 60;
}

namespace {

int64_t local_day_now() { return (clock_seconds() + local_utc_offset_minutes() * 60) / 86'400; }

}  // namespace

BOOST_DESCRIBE_STRUCT(OrderStateRow, (), (address, state, at, ticket))
const RecordForm<OrderStateRow>& record_form(Tag<OrderStateRow>) {
  static const RecordForm<OrderStateRow> form = described_form<OrderStateRow>("OrderStateRow");
  return form;
}

const RecordForm<OrderStateList>& record_form(Tag<OrderStateList>) {
  static const RecordForm<OrderStateList> form{"OrderStateList",
                                               {{"orders", &OrderStateList::orders},
                                                {"node_offline", &OrderStateList::node_offline, omit_absent},
                                                {"rate_refused", &OrderStateList::rate_refused, omit_absent}}};
  return form;
}

OrderStateList order_states(const ServerState& state) {
  OrderStateList list;
  bool awaiting = false;
  for (const auto& [address, order] : order_book(state).orders())
    if (order.progress) {
      list.orders.push_back({address, order.progress->state, order.progress->at, order.progress->ticket});
      awaiting = awaiting || till_awaits_payment(order.progress->state);
    }
  if (awaiting && !order_book(state).node_online(clock_seconds())) list.node_offline = true;
  if (std::vector<shop::RateRefusal> refused = shop::rate_refusals(); !refused.empty())
    list.rate_refused = std::move(refused);
  return list;
}

Result<uint32_t> set_order_state(const ServerState& state, const std::string& address, const std::string& new_state) {
  if (new_state != "making" && new_state != "ready" && new_state != "paid" && new_state != "done")
    return fail("알 수 없는 상태입니다.");
  const int64_t today = local_day_now();
  const uint32_t cap = shop::shop_ticket_cap();
  const std::optional<uint32_t> ticket =
      order_book(state).update(address, [&](Order& order, TicketCounter& tickets) -> std::optional<uint32_t> {
        if (order.progress && order.progress->state == "refunded") return std::nullopt;
        const uint32_t t = order.progress ? order.progress->ticket : take_ticket(tickets, today, cap);
        order.progress = OrderProgress{new_state, clock_seconds(), t};
        return t;
      });
  if (!ticket) return fail(std::string(kRefundedOrderText));
  save_order_state(state);
  return *ticket;
}

bool mark_order_refunded(const ServerState& state, const std::string& address) {
  const bool marked = order_book(state).update(address, [&](Order& order, TicketCounter&) {
    if (!order.progress || !paid_group(order.progress->state)) return false;
    order.progress = OrderProgress{"refunded", clock_seconds(), order.progress->ticket};
    return true;
  });
  if (marked) save_order_state(state);
  return marked;
}

namespace {

// Writes the whole till; false when it did not land (logged).
bool write_order_state(const ServerState& state) {
  const int64_t now = clock_seconds();
  OrderBook& book = order_book(state);
  const OrderMap orders = book.orders();
  const TicketCounter tickets = book.tickets();
  SavedOrderState saved;
  saved.saved_at = now;
  saved.ticket_day = tickets.day;
  saved.next_ticket = tickets.next;
  for (const auto& [address, order] : orders) {
    if (!order.progress) continue;
    const OrderProgress& p = *order.progress;
    if (finished_state(p.state) && saturating_sub(now, p.at) > kDoneKeptSeconds && !order.owed) continue;
    SavedOrder o;
    o.address = address;
    o.state = p.state;
    o.at = p.at;
    o.ticket = p.ticket;
    o.table = order.table;
    o.expect = order.expect;
    o.until = order.until;
    o.fee = order.fee;
    o.paid_at = order.paid_at;
    o.owed = order.owed;
    saved.orders.push_back(std::move(o));
  }
  std::string text;
  try {
    text = write_saved_order_state(std::move(saved));
  } catch (const std::exception& e) {
    log_line("phone", std::string("주문 상태 저장 실패: ") + e.what());
    return false;
  }
  if (Status written = write_file_atomic(order_state_path(), text, {.temp_name = "order-state.json.tmp"}); !written) {
    log_line("phone", "주문 상태 저장 실패: " + written.message());
    return false;
  }
  return true;
}

// After a save of `state` under save_mu: a landed one pays what its till
// owed, a failed one is owed and tried again.
void note_save(const ServerState& state, bool landed) {
  OwedTill& owed = owed_till();
  if (landed) {
    if (owed.save && owed.save->orders == state.orders) owed.save.reset();
    return;
  }
  owed.save = state;
  owed_till_retry().owe();
}

// The file's orders into the till: a damaged file is moved aside.
void restore_till(const ServerState& state, const std::string& content) {
  auto parsed = read_record_text(record_form(Tag<SavedOrderState>{}), content);
  if (!parsed) {
    fs::path aside = order_state_path();
    aside.replace_extension(".json.corrupt-" + std::to_string(clock_seconds()));
    (void)move_aside_to(order_state_path(), aside);
    log_line("phone", "주문 상태 파일이 손상되어 별도 보존하고 빈 상태로 시작합니다");
    return;
  }
  SavedOrderState& file = parsed.value();
  OrderBook& book = order_book(state);
  book.set_tickets(TicketCounter{file.ticket_day, file.next_ticket});
  for (SavedOrder& o : file.orders) {
    bool unverified = false, again = false;
    // An order whose sale is owed is, by the till's own account, not in the
    // ledger yet: it is booked now, not doubted.
    if (paid_group(o.state) && !(o.owed && o.owed->sale)) {
      const int64_t t = o.paid_at.value_or(o.at);
      const Result<bool> has = ledger_has_order(o.address, t);
      if (!has) {
        log_line("phone",
                 "주문 " + o.address.substr(0, 8) + "… 를 " + o.state +
                     " 로 복원했지만 장부를 읽지 못해 다시 확인할 때까지 unverified 로 남깁니다: " + has.message());
        unverified = again = true;
      } else if (!*has) {
        log_line("phone", "주문 " + o.address.substr(0, 8) + "… 를 " + o.state +
                              " 로 복원했지만 장부에서 못 찾아 unverified 로 남깁니다");
        unverified = true;
      }
    } else if (!paid_group(o.state) && !till_open_state(o.state)) {
      continue;
    }
    book.update(o.address, [&](Order& order, TicketCounter&) {
      order.progress = OrderProgress{o.state, o.at, o.ticket};
      if (o.table) order.table = o.table;
      if (o.expect) order.expect = o.expect;
      if (o.until) order.until = o.until;
      if (o.fee) order.fee = o.fee;
      if (unverified) order.unverified = true;
      if (again) order.verify_again = true;
      if (o.paid_at) order.paid_at = o.paid_at;
      if (o.owed && !o.owed->nothing()) order.owed = o.owed;
    });
  }
}

// The retry's try: the unread file first, then the owed save.
bool retry_owed_till() {
  std::optional<ServerState> loaded;
  {
    std::lock_guard save_lock(save_mu());
    OwedTill& owed = owed_till();
    if (owed.load) {
      const ServerState state = *owed.load;
      const bool read = read_file(order_state_path(), kBookMost)
                            .match(
                                [&](const std::string& bytes) {
                                  restore_till(state, bytes);
                                  return true;
                                },
                                [] { return true; }, [](std::string) { return false; });
      if (!read) return false;
      owed.load.reset();
      log_line("phone", "주문 상태 파일을 읽었습니다");
      // The orders taken meanwhile and the restored ones, saved together.
      owed.save = state;
      loaded = state;
    }
    if (owed.save) {
      const ServerState state = *owed.save;
      note_save(state, write_order_state(state));
    }
  }
  if (loaded) (void)book_owed(*loaded, clock_seconds());
  std::lock_guard save_lock(save_mu());
  return !owed_till().save && !owed_till().load;
}

}  // namespace

bool save_order_state(const ServerState& state) {
  std::lock_guard save_lock(save_mu());
  if (OwedTill& owed = owed_till(); owed.load) {
    owed.save = state;
    return false;
  }
  const bool landed = write_order_state(state);
  note_save(state, landed);
  return landed;
}

void save_owed_order_state() {
  std::lock_guard save_lock(save_mu());
  OwedTill& owed = owed_till();
  if (!owed.save || owed.load) return;
  const ServerState state = *owed.save;
  note_save(state, write_order_state(state));
}

void reset_order_state_saves_for_tests(std::chrono::milliseconds first_retry) {
  std::lock_guard save_lock(save_mu());
  owed_till() = OwedTill{};
  owed_till_retry().reset_for_tests(RetryWaits{.first = first_retry});
}

void load_order_state(const ServerState& state) {
  read_file(order_state_path(), kBookMost)
      .match(
          [&](const std::string& bytes) {
            restore_till(state, bytes);
            (void)book_owed(state, clock_seconds());
          },
          [] {},
          [&](std::string_view why) {
            log_line("phone",
                     "주문 상태 파일을 읽지 못해 읽을 때까지 저장하지 않고 다시 읽습니다: " + std::string(why));
            {
              std::lock_guard save_lock(save_mu());
              owed_till().load = state;
            }
            owed_till_retry().owe();
          });
}

Result<bool> ledger_has_order(const std::string& address, int64_t t) {
  const LedgerHasOrder check = ledger_has_order_slot().get().value_or(LedgerHasOrder());
  if (!check) return false;
  return check(address, t);
}

void set_ledger_has_order(LedgerHasOrder check) { ledger_has_order_slot().put(std::move(check)); }

}  // namespace qs::orders
