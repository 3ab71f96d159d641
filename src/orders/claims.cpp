#include "orders/claims.h"

#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "base/record_write.h"
#include "home/paths.h"

namespace qs::orders {

namespace {

fs::path orders_path() { return app_home_dir() / "orders.json"; }

double float_member(const Json& offer, const char* key) {
  if (!offer.is_object()) return 0.0;
  auto it = offer.find(key);
  return it != offer.end() && it->is_number() ? it->get<double>() : 0.0;
}

Json member_or_null(const Json& offer, const char* key) {
  if (!offer.is_object()) return nullptr;
  auto it = offer.find(key);
  return it != offer.end() ? *it : Json(nullptr);
}

// A file that is there but is not JSON goes aside before it is replaced
// or its claims are lost from view.
void move_damaged_aside(const fs::path& path, const FileRead& read) {
  if (!read.ok() || json_parse(read.content)) return;
  fs::path aside = path;
  aside += ".bad-" + std::to_string(std::max<int64_t>(now_unix(), 0));
  (void)move_aside_to(path, aside);
}

}  // namespace

const RecordForm<ClaimRow>& record_form(Tag<ClaimRow>) {
  static const RecordForm<ClaimRow> form{"ClaimRow",
                                         {{"asset", &ClaimRow::asset},
                                          {"qty", &ClaimRow::qty},
                                          {"address", &ClaimRow::address},
                                          {"deliver_to", &ClaimRow::deliver_to},
                                          {"daily_cap", &ClaimRow::daily_cap},
                                          {"rvn", &ClaimRow::rvn}}};
  return form;
}

const RecordForm<ClaimList>& record_form(Tag<ClaimList>) {
  static const RecordForm<ClaimList> form{"ClaimList", {{"claims", &ClaimList::claims}}};
  return form;
}

std::optional<ClaimRow> claim_row(const std::map<std::string, Json>& offers, const std::string& address,
                                  const Claim& claim) {
  auto it = offers.find(claim.offer_id);
  if (it == offers.end()) return std::nullopt;
  const Json& offer = it->second;
  return ClaimRow{member_or_null(offer, "asset"), member_or_null(offer, "qty"), address, claim.deliver_to,
                  float_member(offer, "daily_cap"), float_member(offer, "rvn")};
}

ClaimList pending_claims(const ServerState& state) {
  ClaimList list;
  const std::map<std::string, Claim> claims = order_book(state).claims();
  {
    std::lock_guard offers_lock(state.offers->mutex());
    std::lock_guard sent_lock(state.sent->mutex());
    const auto& offers = state.offers->locked_value();
    const auto& sent = state.sent->locked_value();
    for (const auto& [address, claim] : claims) {
      if (sent.count(address)) continue;
      if (auto row = claim_row(offers, address, claim)) list.claims.push_back(std::move(*row));
    }
  }
  return list;
}

void save_orders(const ServerState& state) {
  const std::map<std::string, Claim> claims = order_book(state).claims();
  std::lock_guard offers_lock(state.offers->mutex());
  const auto& offers = state.offers->locked_value();
  Json rows = Json::array();
  for (const auto& [address, claim] : claims) {
    Json row = Json::object();
    row["address"] = address;
    row["id"] = claim.offer_id;
    row["deliver_to"] = claim.deliver_to;
    auto offer = offers.find(claim.offer_id);
    row["asset"] = offer != offers.end() ? member_or_null(offer->second, "asset") : Json(nullptr);
    rows.push_back(std::move(row));
  }
  Json file = Json::object();
  file["orders"] = std::move(rows);
  const fs::path path = orders_path();
  (void)ensure_owner_only_dir(path.parent_path());
  move_damaged_aside(path, read_file(path));
  if (Status written = write_file_atomic(path, json_write_pretty(file), {.temp_name = "orders.json.tmp"}); !written)
    log_line("phone", "주문 저장 실패: " + written.error());
}

Json load_orders(const ServerState& state) {
  const fs::path path = orders_path();
  FileRead read = read_file(path);
  Json out = Json::object();
  out["orders"] = Json::array();
  if (!read.ok()) return out;
  auto parsed = json_parse(read.content);
  if (!parsed) {
    move_damaged_aside(path, read);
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

}  // namespace qs::orders
