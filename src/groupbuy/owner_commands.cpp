/*
 * Carries out the owner's group-buy commands: the overview, waybills, refund marks, cancelling a
 * waiting entry and the payment window. They share the book file and follow one course: take
 * groupbuy_lock, load, change the value in memory, save, and answer only once the save has
 * succeeded. An early refusal drops the changed copy, so the file is not touched. Even the
 * overview writes, because looking at it moves the waiting list on.
 */
#include "groupbuy/owner_commands.h"

#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "groupbuy/groupbuy_book.h"
#include "groupbuy/overview_rows.h"
#include "groupbuy/waiting_list.h"
#include "records/json_members.h"

namespace qs::groupbuy {

namespace {

// Never destroyed: a tracking ask on a runtime thread may still read it as the process ends.
Slot<CarrierHosts>& carrier_hosts_slot() {
  static NeverDestroyed<Slot<CarrierHosts>> value;
  return *value;
}

bool refunded(const Json& entry) {
  const Json* r = json_member(entry, "refunded");
  return r != nullptr && r->is_boolean() && r->get<bool>();
}

}  // namespace

// The form is made from this list, so a field added to the struct must be named here as well. The
// two records below work the same way.
BOOST_DESCRIBE_STRUCT(GbOverview, (), (items, problems, newly_offered, to_ship, refund_due, window_h, carriers))
const RecordForm<GbOverview>& record_form(Tag<GbOverview>) {
  static const RecordForm<GbOverview> form = described_form<GbOverview>("GbOverview");
  return form;
}

BOOST_DESCRIBE_STRUCT(GbShipEntry, (), (carrier, number, at, url))
const RecordForm<GbShipEntry>& record_form(Tag<GbShipEntry>) {
  static const RecordForm<GbShipEntry> form = described_form<GbShipEntry>("GbShipEntry");
  return form;
}

BOOST_DESCRIBE_STRUCT(GbWindow, (), (window_h))
const RecordForm<GbWindow>& record_form(Tag<GbWindow>) {
  static const RecordForm<GbWindow> form = described_form<GbWindow>("GbWindow");
  return form;
}

// These names must match the table in tracking_url letter for letter; a name found only here would
// get a null link.
Json carrier_names() { return Json::array({"CJ대한통운", "우체국", "롯데택배", "한진택배", "로젠택배"}); }

Json tracking_url(std::string_view carrier, std::string_view digits) {
  // Uses the configured hosts when the slot holds some, else the defaults of CarrierHosts.
  const CarrierHosts h = carrier_hosts_slot().get().value_or(CarrierHosts());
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
  // Runs on the remaining stock, not the menu's own figure, and before the rows are built, so that
  // they show the list as it stands after new offers.
  Json newly = advance_waiting_list(book.value, stock_menu, today, now);
  std::vector<GbItemRow> items = groupbuy_item_rows(stock_menu, book.value, today);
  std::vector<GbProblemRow> problems = groupbuy_problem_rows(menu);
  // Counts paid lines rather than orders: an order with two unrefunded lines and no waybill adds
  // 2.
  int64_t to_ship = 0;
  const Json* ship = json_member(book.value, "ship");
  for (const Json& e : book_array(book.value, "paid")) {
    if (refunded(e)) continue;
    const std::string order(member_text(e, "order"));
    if (ship == nullptr || !ship->is_object() || !ship->contains(order)) ++to_ship;
  }
  int64_t refund_due = 0;
  // Counts lines still owed a refund, not pieces, and only for items that ended "short", since
  // other rows have an empty refund list.
  for (const GbItemRow& row : items) refund_due += static_cast<int64_t>(row.refund_due.size());
  const Json* window = json_member(book.value, "window_h");
  GbOverview out{std::move(items), std::move(problems), std::move(newly), to_ship, refund_due,
                 window ? *window : Json(nullptr), carrier_names()};
  // Without a successful save the offers just made would be lost, so the owner gets the error
  // instead of an overview that reports them.
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return record_json(out);
}

Result<GbShipEntry> gb_ship_set(const std::string& order, const std::string& carrier, const std::string& number,
                                int64_t now) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  const std::string key(trim_unicode_ws(order));
  if (key.empty()) return fail("주문이 없어요.");
  const std::string digits = digits_only(number);
  // The length is checked after everything but digits is dropped, so a number typed as
  // "1234-5678-9012" counts as 12 and is accepted.
  if (digits.size() < 8 || digits.size() > 20) return fail("송장번호는 숫자 8~20자리예요.");
  Json& ship = book.value["ship"];
  if (!ship.is_object()) ship = Json::object();
  const std::string name(trim_unicode_ws(carrier));
  // The link is made now and stored with the waybill, so a later change of the hosts does not
  // alter it. A carrier outside the table is accepted too, with a null link.
  GbShipEntry entry{name, digits, now, tracking_url(name, digits)};
  // A second waybill for the same order replaces the first.
  ship[key] = record_json(entry);
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return entry;
}

// Marks every paid line with this order and item, since an order may hold the item more than once.
// Marking again changes nothing, and when no line matches the answer is false rather than an
// error.
Result<bool> gb_refund_mark(const std::string& order, const std::string& item) {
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
  return matched;
}

Status gb_wait_cancel(int64_t id) {
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  // The owner gives no key, where the customer's own cancel passes one.
  if (auto cancelled = cancel_wait_entry(book.value, id, std::nullopt); !cancelled) return cancelled;
  return save_groupbuy_book(book);
}

Result<GbWindow> gb_window_set(int64_t hours) {
  // 336 hours is 14 days. The check needs nothing from the book, so it comes before the lock and
  // the load.
  if (hours < 1 || hours > 336) return fail("1시간에서 14일 사이로 정해 주세요.");
  std::lock_guard lock(groupbuy_lock());
  GroupBuyBook book = load_groupbuy_book();
  book.value["window_h"] = hours;
  if (auto saved = save_groupbuy_book(book); !saved) return std::move(saved).take_error();
  return GbWindow{hours};
}

}  // namespace qs::groupbuy
