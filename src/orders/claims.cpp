#include "orders/claims.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "runtime/owed_retry.h"
#include "sales/fills.h"

namespace qs::orders {

namespace {

fs::path orders_path() { return app_home_dir() / "orders.json"; }

// A file that is there but is not JSON goes aside before it is replaced
// or its claims are lost from view.
void move_damaged_aside(const fs::path& path, std::string_view bytes) {
  if (json_parse(bytes)) return;
  fs::path aside = path;
  aside += ".bad-" + std::to_string(std::max<int64_t>(now_unix(), 0));
  (void)move_aside_to(path, aside);
}

// A save that failed is owed: tried again until one lands, as each writes
// every claim. A file that could not be read is read again the same way,
// and no save lands before it is: one would replace it with the claims
// taken since, the ones still to deliver lost.
struct OwedClaims {
  std::optional<ServerState> save;  // claims whose save has not landed
  std::optional<ServerState> load;  // claims whose file is still unread
};
// Never destroyed: a retry may still run as the process ends.
std::mutex& claims_mu() {
  static NeverDestroyed<std::mutex> mu;
  return *mu;
}
// Under claims_mu; never destroyed.
OwedClaims& owed_claims() {
  static NeverDestroyed<OwedClaims> owed;
  return *owed;
}

bool retry_owed_claims();

OwedRetry& claims_retry() {
  static NeverDestroyed<OwedRetry> retry(retry_owed_claims);
  return *retry;
}

// Writes every claim; false when it did not land (logged).
bool write_orders(const ServerState& state) {
  Json rows = Json::array();
  for (ClaimView& view : order_book(state).claim_views()) {
    Json row = Json::object();
    row["address"] = std::move(view.address);
    row["id"] = std::move(view.claim.offer_id);
    row["deliver_to"] = std::move(view.claim.deliver_to);
    row["asset"] = view.offer ? std::move(view.offer->asset) : Json(nullptr);
    rows.push_back(std::move(row));
  }
  Json file = Json::object();
  file["orders"] = std::move(rows);
  const fs::path path = orders_path();
  (void)ensure_owner_only_dir(path.parent_path());
  read_file(path, kBookMost)
      .match([&](std::string_view bytes) { move_damaged_aside(path, bytes); }, [] {}, [](std::string) {});
  if (Status written = write_file_atomic(path, json_write_pretty(file), {.temp_name = "orders.json.tmp"}); !written) {
    log_line("phone", "주문 저장 실패: " + written.message());
    return false;
  }
  return true;
}

// Under claims_mu, after a save of `state`.
void note_claims_save(const ServerState& state, bool landed) {
  OwedClaims& owed = owed_claims();
  if (landed) {
    if (owed.save && owed.save->orders == state.orders) owed.save.reset();
    return;
  }
  owed.save = state;
  claims_retry().owe();
}

// {"orders": []}: no claims read.
Json no_claims() {
  Json out = Json::object();
  out["orders"] = Json::array();
  return out;
}

// The file's claims into the book: {"orders": as read}. A file that is
// there but not JSON is moved aside.
Json restore_claims(const ServerState& state, std::string_view bytes) {
  Json out = no_claims();
  auto parsed = json_parse(bytes);
  if (!parsed) {
    move_damaged_aside(orders_path(), bytes);
    return out;
  }
  Json member = Json::array();
  if (parsed->is_object())
    if (auto it = parsed->find("orders"); it != parsed->end()) member = *it;
  if (member.is_array()) {
    OrderBook& book = order_book(state);
    for (const Json& row : member) {
      if (!row.is_object()) continue;
      auto a = row.find("address");
      auto id = row.find("id");
      auto to = row.find("deliver_to");
      if (a == row.end() || id == row.end() || to == row.end() || !a->is_string() || !id->is_string() ||
          !to->is_string())
        continue;
      book.add_claim(a->get<std::string>(), Claim{id->get<std::string>(), to->get<std::string>()});
    }
  }
  out["orders"] = std::move(member);
  return out;
}

bool retry_owed_claims() {
  std::lock_guard lock(claims_mu());
  OwedClaims& owed = owed_claims();
  if (owed.load) {
    const ServerState state = *owed.load;
    const bool read = read_file(orders_path(), kBookMost)
                          .match(
                              [&](std::string_view bytes) {
                                (void)restore_claims(state, bytes);
                                return true;
                              },
                              [] { return true; }, [](std::string) { return false; });
    if (!read) return false;
    owed.load.reset();
    // The claims taken meanwhile and the restored ones, saved together.
    owed.save = state;
  }
  if (owed.save) {
    const ServerState state = *owed.save;
    note_claims_save(state, write_orders(state));
  }
  return !owed.save && !owed.load;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(ClaimRow, (), (asset, qty, address, deliver_to, daily_cap, rvn))
const RecordForm<ClaimRow>& record_form(Tag<ClaimRow>) {
  static const RecordForm<ClaimRow> form = described_form<ClaimRow>("ClaimRow");
  return form;
}

BOOST_DESCRIBE_STRUCT(ClaimList, (), (claims))
const RecordForm<ClaimList>& record_form(Tag<ClaimList>) {
  static const RecordForm<ClaimList> form = described_form<ClaimList>("ClaimList");
  return form;
}

void publish_offer(const ServerState& state, const std::string& id, Json offer) {
  order_book(state).publish_offer(id, std::move(offer));
}

void withdraw_offer(const ServerState& state, const std::string& id) { order_book(state).withdraw_offer(id); }

std::optional<Json> published_offer(const ServerState& state, const std::string& id) {
  std::optional<Offer> offer = order_book(state).offer(id);
  if (!offer) return std::nullopt;
  return std::move(offer->published);
}

// A claim paid out at the till is delivered: the automatic pass must not
// send it again.
void mark_sent(const ServerState& state, const std::vector<std::string>& addresses) {
  order_book(state).mark_sent(addresses);
  for (const std::string& address : addresses)
    if (auto marked = sales::mark_filled(address); !marked)
      log_line("mark_sent", "a paid-out claim was not recorded as delivered — " + marked.message());
}

ClaimList pending_claims(const ServerState& state) {
  ClaimList list;
  for (ClaimView& view : order_book(state).claim_views()) {
    if (view.sent || !view.offer) continue;
    Offer& offer = *view.offer;
    list.claims.push_back({std::move(offer.asset), std::move(offer.qty), std::move(view.address),
                           std::move(view.claim.deliver_to), offer.daily_cap, offer.rvn});
  }
  return list;
}

bool save_orders(const ServerState& state) {
  std::lock_guard lock(claims_mu());
  if (OwedClaims& owed = owed_claims(); owed.load) {
    owed.save = state;
    return false;
  }
  const bool landed = write_orders(state);
  note_claims_save(state, landed);
  return landed;
}

Json load_orders(const ServerState& state) {
  return read_file(orders_path(), kBookMost)
      .match([&](std::string_view bytes) { return restore_claims(state, bytes); }, [] { return no_claims(); },
             [&](std::string_view why) {
               log_line("phone", "주문 파일을 읽지 못해 읽을 때까지 저장하지 않고 다시 읽습니다: " + std::string(why));
               {
                 std::lock_guard lock(claims_mu());
                 owed_claims().load = state;
               }
               claims_retry().owe();
               return no_claims();
             });
}

void reset_claim_saves_for_tests(std::chrono::milliseconds first_retry) {
  std::lock_guard lock(claims_mu());
  owed_claims() = OwedClaims{};
  claims_retry().reset_for_tests(RetryWaits{.first = first_retry});
}

}  // namespace qs::orders
