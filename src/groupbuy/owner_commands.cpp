#include "groupbuy/owner_commands.h"

#include "base/text.h"
#include "base/text_filters.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/overview_rows.h"
#include "groupbuy/waiting_list.h"
#include "records/json_members.h"

namespace qs::groupbuy {

namespace {

std::mutex g_hosts_mu;
CarrierHosts g_hosts;

bool refunded(const Json& entry) {
  const Json* r = json_member(entry, "refunded");
  return r != nullptr && r->is_boolean() && r->get<bool>();
}

}  // namespace

Json carrier_names() { return Json::array({"CJ대한통운", "우체국", "롯데택배", "한진택배", "로젠택배"}); }

void set_carrier_hosts(CarrierHosts hosts) {
  std::lock_guard lock(g_hosts_mu);
  g_hosts = std::move(hosts);
}

Json tracking_url(std::string_view carrier, std::string_view digits) {
  CarrierHosts h;
  {
    std::lock_guard lock(g_hosts_mu);
    h = g_hosts;
  }
  const std::pair<std::string_view, std::string> table[] = {
      {"우체국", h.korea_post + "/trace.RetrieveDomRigiTraceList.comm?sid1="},
      {"CJ대한통운", h.cj + "/next/tracking.html?wblNo="},
      {"롯데택배", h.lotte + "/home/reservation/tracking/linkView?InvNo="},
      {"한진택배", h.hanjin + "/kor/CMS/DeliveryMgr/WaybillResult.do?mCode=MN038&schLang=KR&wblnumText2="},
      {"로젠택배", h.logen + "/web/personal/trace/"},
  };
  for (const auto& [name, prefix] : table)
    if (name == carrier) return prefix + std::string(digits);
  return nullptr;
}

Result<Json> gb_overview(const Json& menu, int64_t today, int64_t now) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  const Json stock_menu = groupbuy_menu_with_left(book.value, menu);
  Json newly = advance_waiting_list(book.value, stock_menu, today, now);
  Json items = groupbuy_item_rows(stock_menu, book.value, today);
  Json problems = groupbuy_problem_rows(menu);
  int64_t to_ship = 0;
  const Json* ship = json_member(book.value, "ship");
  for (const Json& e : book_array(book.value, "paid")) {
    if (refunded(e)) continue;
    const std::string order(member_text(e, "order"));
    if (ship == nullptr || !ship->is_object() || !ship->contains(order)) ++to_ship;
  }
  size_t refund_due = 0;
  for (const Json& row : items) refund_due += row["refund_due"].size();
  Json out = Json::object();
  out["items"] = std::move(items);
  out["problems"] = std::move(problems);
  out["newly_offered"] = std::move(newly);
  out["to_ship"] = to_ship;
  out["refund_due"] = refund_due;
  const Json* window = json_member(book.value, "window_h");
  out["window_h"] = window ? *window : Json(nullptr);
  out["carriers"] = carrier_names();
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return out;
}

Result<Json> gb_ship_set(const std::string& order, const std::string& carrier, const std::string& number,
                         int64_t now) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  const std::string key(trim_unicode_ws(order));
  if (key.empty()) return fail("주문이 없어요.");
  const std::string digits = digits_only(number);
  if (digits.size() < 8 || digits.size() > 20) return fail("송장번호는 숫자 8~20자리예요.");
  Json& ship = book.value["ship"];
  if (!ship.is_object()) ship = Json::object();
  const std::string name(trim_unicode_ws(carrier));
  Json entry = Json::object();
  entry["carrier"] = name;
  entry["number"] = digits;
  entry["at"] = now;
  entry["url"] = tracking_url(name, digits);
  ship[key] = entry;
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return entry;
}

Result<Json> gb_refund_mark(const std::string& order, const std::string& item) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  bool matched = false;
  for (Json& e : book_array(book.value, "paid")) {
    if (member_text_is(e, "order", order) && member_text_is(e, "item", item)) {
      e["refunded"] = true;
      matched = true;
    }
  }
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return Json(matched);
}

Status gb_wait_cancel(int64_t id) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  if (auto cancelled = cancel_wait_entry(book.value, id, std::nullopt); !cancelled) return cancelled;
  return save_groupbuy_book(book);
}

Result<Json> gb_window_set(int64_t hours) {
  if (hours < 1 || hours > 336) return fail("1시간에서 14일 사이로 정해 주세요.");
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  book.value["window_h"] = hours;
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return Json{{"window_h", hours}};
}

}  // namespace qs::groupbuy
