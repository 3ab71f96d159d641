#include "orders/order_lines.h"

#include <cmath>
#include <variant>

#include "base/text_filters.h"
#include "booking/reservations.h"
#include "groupbuy/shop_hooks.h"
#include "orders/owed_books.h"
#include "records/json_members.h"
#include "shop/menu_rules.h"
#include "shop/stock_holds.h"

namespace qs::orders {

namespace {

constexpr uint64_t kMaxLineQty = 999;

// The whole quantity of a line: the number cut down to a whole one, at
// most 999; 0 for a line that orders none.
uint64_t lines_whole_qty(const SentLine& line) {
  const TypedAmount* sent = sent_value(line.qty);
  const double q = sent ? sent->as_given : 0;
  if (!std::isfinite(q) || q < 1) return 0;
  const double whole = std::floor(q);
  return whole >= static_cast<double>(kMaxLineQty) ? kMaxLineQty : static_cast<uint64_t>(whole);
}

// The line as the till keeps it, its quantity not yet set, or the refusal
// of a name, an option or a note past its bound or holding a character
// refused (kOrderControlText). A line without a name keeps none (it matches no menu item).
Result<shop::OrderLine> lines_kept(const SentLine& sent) {
  const auto too_long = [] { return fail(std::string(kOrderTooLongText)); };
  const auto control = [] { return fail(std::string(kOrderControlText)); };
  const auto text_refusal = [&](const std::string& text, size_t bytes) -> Status {
    if (text.size() > bytes) return too_long();
    if (has_hidden_char(text)) return control();
    return {};
  };
  shop::OrderLine kept;
  if (const std::string* name = sent_value(sent.name)) {
    if (Status fits = text_refusal(*name, kLineNameMaxBytes); !fits) return std::move(fits).take_error();
    kept.name = *name;
  }
  if (const std::vector<std::string>* options = sent_value(sent.options)) {
    if (options->size() > kLineOptionsMax) return too_long();
    // Every option's length before any option's characters.
    for (const std::string& option : *options)
      if (option.size() > kLineOptionMaxBytes) return too_long();
    for (const std::string& option : *options)
      if (has_hidden_char(option)) return control();
    kept.options = *options;
  }
  if (const std::string* note = sent_value(sent.note)) {
    if (Status fits = text_refusal(*note, kLineNoteMaxBytes); !fits) return std::move(fits).take_error();
    kept.note = *note;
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

Result<shop::OrderLines> normalise_order_items(const SentItems& items, const Json& menu) {
  shop::OrderLines lines;
  const auto* sent = std::get_if<std::vector<SentItem>>(&items);
  if (!sent) return lines;
  if (sent->size() > kOrderLinesMax) return fail(std::string(kOrderTooLongText));
  for (const SentItem& item : *sent) {
    const SentLine* line = std::get_if<SentLine>(&item);
    if (!line) continue;
    Result<shop::OrderLine> kept = lines_kept(*line);
    if (!kept) return std::move(kept).take_error();
    const uint64_t qty = lines_whole_qty(*line);
    if (qty == 0 || !sent_value(line->name)) continue;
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

std::optional<OrderRefusal> reserve_order(const shop_server::ServerState& state, const std::string& address,
                                          const shop::OrderLines& lines, const std::optional<WaitRef>& wait,
                                          const Json& quote, const std::optional<std::string>& table, int64_t created) {
  const Json menu = menu_copy(state);
  if (auto closed = groupbuy::closed_group_item(menu, lines, groupbuy::local_today_ymd(created)))
    return group_closed_refusal(*closed);
  const Json stocked = groupbuy::groupbuy_stock_menu(menu);
  if (wait) groupbuy::link_order_to_wait(address, wait->id, wait->key);
  if (auto shortfall = shop::stock_hold_order(address, stocked, lines, created)) return stock_refusal(*shortfall);
  // A quote that cannot be recorded now does not stop the order: it is owed
  // with the order and recorded once it can be.
  record_order_quote(state, address, lines_priced(menu, lines), quote, created, table);
  return std::nullopt;
}

Status book_order(const shop_server::ServerState& state, const std::string& address, int64_t at,
                  const shop::OrderLines& lines, int64_t created, int64_t until) {
  const int64_t minutes = booking::order_minutes(menu_copy(state), lines);
  if (minutes < 1) return {};
  return booking::booking_hold(address, at, minutes, created, until);
}

}  // namespace qs::orders
