#include "orders/order_lines.h"

#include <algorithm>
#include <cmath>

#include "booking/reservations.h"
#include "groupbuy/shop_hooks.h"
#include "ledger/pending_quotes.h"
#include "records/json_members.h"
#include "shop/menu_rules.h"
#include "shop/stock_holds.h"

namespace qs::orders {

namespace {

constexpr uint64_t kMaxLineQty = 999;

uint64_t lines_whole_qty(const Json& line) {
  const std::optional<double> q = member_f64(line, "qty");
  if (!q || !std::isfinite(*q) || *q < 1) return 0;
  const double whole = std::floor(*q);
  return whole >= static_cast<double>(kMaxLineQty) ? kMaxLineQty : static_cast<uint64_t>(whole);
}

bool lines_texts_within(const Json& list, size_t count, size_t bytes) {
  if (list.size() > count) return false;
  return std::all_of(list.begin(), list.end(), [&](const Json& t) { return t.get_ref<const std::string&>().size() <= bytes; });
}

// A C0 control, DEL or a C1 control (UTF-8 C2 80 to C2 9F).
bool lines_control_in(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// The line's name, options and note (not yet its quantity); `named` says
// whether it names anything (a name that is not a text matches no menu
// item). The refusal's text when one of them is past its bound or holds a
// control character.
Result<shop::OrderLine> lines_kept_members(const Json& element, bool& named) {
  shop::OrderLine kept;
  named = false;
  const auto too_long = [] { return fail(std::string(kOrderTooLongText)); };
  const auto control = [] { return fail(std::string(kOrderControlText)); };
  if (const Json* name = json_member(element, "name"); name && name->is_string()) {
    if (name->get_ref<const std::string&>().size() > kLineNameMaxBytes) return too_long();
    if (lines_control_in(name->get_ref<const std::string&>())) return control();
    kept.name = name->get<std::string>();
    named = true;
  }
  if (const Json* options = json_member(element, "options");
      options && options->is_array() && std::all_of(options->begin(), options->end(), [](const Json& o) { return o.is_string(); })) {
    if (!lines_texts_within(*options, kLineOptionsMax, kLineOptionMaxBytes)) return too_long();
    kept.options = options->get<std::vector<std::string>>();
    if (std::any_of(kept.options->begin(), kept.options->end(), lines_control_in)) return control();
  }
  if (const Json* note = json_member(element, "note"); note && note->is_string()) {
    if (note->get_ref<const std::string&>().size() > kLineNoteMaxBytes) return too_long();
    if (lines_control_in(note->get_ref<const std::string&>())) return control();
    kept.note = note->get<std::string>();
  }
  return kept;
}

// The first menu entry of that name, or nullptr.
const Json* lines_first_entry(const Json& menu, const std::string& name) {
  if (!menu.is_array()) return nullptr;
  for (const Json& entry : menu)
    if (const std::string* n = member_str(entry, "name"); n && *n == name) return &entry;
  return nullptr;
}

// The lines with each one's menu price, for the pending sale.
Json lines_priced(const Json& menu, const shop::OrderLines& lines) {
  Json priced = shop::order_lines_json(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Json* entry = lines_first_entry(menu, lines[i].name);
    const Json* price = entry ? json_member(*entry, "price") : nullptr;
    priced[i]["price"] = price ? *price : Json(0);
  }
  return priced;
}

}  // namespace

Result<shop::OrderLines> normalise_order_items(const Json& items, const Json& menu) {
  shop::OrderLines lines;
  if (!items.is_array()) return lines;
  if (items.size() > kOrderLinesMax) return fail(std::string(kOrderTooLongText));
  for (const Json& element : items) {
    if (!element.is_object()) continue;
    bool named = false;
    Result<shop::OrderLine> kept = lines_kept_members(element, named);
    if (!kept) return std::move(kept).take_error();
    const uint64_t qty = lines_whole_qty(element);
    if (qty == 0 || !named) continue;
    kept->qty = qty;
    lines.push_back(std::move(*kept));
  }
  if (json_write(shop::order_lines_json(lines)).size() > kOrderWrittenMaxBytes)
    return fail(std::string(kOrderTooLongText));
  return shop::items_on_menu(menu, std::move(lines));
}

double reconcile_total(double, const Json& menu, const shop::OrderLines& lines) { return shop::menu_order_total(menu, lines); }

Json menu_copy(const shop_server::ServerState& state) {
  return state.shop_profile->with([](const Json& profile) {
    const Json* menu = json_member(profile, "menu");
    return menu ? *menu : Json::array();
  });
}

Status reserve_order(const shop_server::ServerState& state, const std::string& address, const shop::OrderLines& lines,
                     const std::optional<WaitRef>& wait, const Json& quote,
                     const std::optional<std::string>& table, int64_t created) {
  const Json menu = menu_copy(state);
  if (Status closed = groupbuy::check_group_deadlines(menu, lines, groupbuy::local_today_ymd(created)); !closed)
    return closed;
  const Json stocked = groupbuy::groupbuy_stock_menu(menu);
  if (wait) groupbuy::link_order_to_wait(address, wait->id, wait->key);
  if (auto refusal = shop::stock_hold_order(address, stocked, lines, created)) return fail(std::move(*refusal));
  // The pending sale is the ledger's business; its failure does not stop the order.
  (void)ledger::record_pending_quote(address, lines_priced(menu, lines), quote, created, table);
  return {};
}

Status book_order(const shop_server::ServerState& state, const std::string& address, int64_t at,
                  const shop::OrderLines& lines, int64_t created, int64_t until) {
  const int64_t minutes = booking::order_minutes(menu_copy(state), lines);
  if (minutes < 1) return {};
  return booking::booking_hold(address, at, minutes, created, until);
}

}  // namespace qs::orders
