#pragma once
// What the till accepts of a phone's order lines, and what it holds for
// them before the order is answered: stock, the group-buy checks, the link
// to an offered waiting-list turn, the pending sale and a booking.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "orders/order_bodies.h"
#include "orders/order_refusal.h"
#include "shop/order_line.h"
#include "shop_server/server_state.h"

namespace qs::orders {

// What the till keeps of a phone's order line: its `name`, `qty`, and the
// customer's `options` (a list of texts) and `note` (a text); every other
// member is dropped, and so is an `options` or `note` of another shape.
// The pending sale and every board answer carry the lines, so they are
// bounded: a name of at most 200 bytes, at most 10 options of at most 100
// bytes each, a note of at most 200 bytes, at most 100 lines an order.
inline constexpr size_t kLineNameMaxBytes = 200;
inline constexpr size_t kLineOptionsMax = 10;
inline constexpr size_t kLineOptionMaxBytes = 100;
inline constexpr size_t kLineNoteMaxBytes = 200;
inline constexpr size_t kOrderLinesMax = 100;
// The lines of one order as the pending sale writes them: at most 16 KiB.
inline constexpr size_t kOrderWrittenMaxBytes = 16 * 1024;
// The refusal (400) of an order past those bounds.
inline constexpr std::string_view kOrderTooLongText = "주문 내용이 너무 깁니다. 줄이거나 나눠서 주문해 주세요.";
// The refusal (400) of a name, option, note or table label holding a
// control character (U+0000 to U+001F, U+007F to U+009F: each would be
// written back as a six-byte escape), a direction control or a character
// that shows as nothing (`has_hidden_char`), which could show the owner's
// board a text reversed or hidden.
inline constexpr std::string_view kOrderControlText = "주문 내용에 쓸 수 없는 글자가 들어 있습니다.";

// The lines the till keeps of an order's `items` as its body read them:
// whole quantities from 1 to 999 (a fraction rounds down, more than 999 is
// 999), lines that are not objects, that lose their quantity or that name
// nothing on the menu dropped; order and repeats kept; each line cut to the
// members above. None for a non-array; kOrderControlText for a character
// refused in a kept text, kOrderTooLongText past the bounds.
// Everything after intake takes the typed lines.
Result<shop::OrderLines> normalise_order_items(const SentItems& items, const Json& menu);

// The amount charged in the menu's currency: always the menu's own total of
// the lines; what the phone sent is not used for pricing.
double reconcile_total(double sent_total, const Json& menu, const shop::OrderLines& lines);

// A copy of the shop profile's "menu" ([] when missing).
Json menu_copy(const shop_server::ServerState& state);

// Group-buy deadline, group-buy stock, the waiting-list link, the stock hold
// and the pending sale, in that order; the refusal (answered 409), or none
// once held. Reads and writes files: callers on the runtime run it on the
// blocking pool.
std::optional<OrderRefusal> reserve_order(const shop_server::ServerState& state, const std::string& address,
                                          const shop::OrderLines& lines, const std::optional<WaitRef>& wait,
                                          const Json& quote, const std::optional<std::string>& table, int64_t created);

// Holds the booked time from `at` while the order is unpaid (until `until`)
// when its lines take any of the shop's time; `at` is ignored otherwise.
// Writes "bookings.json": callers on the runtime run it on the blocking pool.
Status book_order(const shop_server::ServerState& state, const std::string& address, int64_t at,
                  const shop::OrderLines& lines, int64_t created, int64_t until);

}  // namespace qs::orders
