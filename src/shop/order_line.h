#pragma once
// One line of a customer's order as the till keeps it: the menu item's
// name, a whole quantity, and the customer's options and note. The order
// intake reads a phone's lines once; every feature after it (prices, stock,
// group buys, bookings, the pending sale, tickets) takes these. Written, a
// line is {name, options, note, qty}, options and note left out when absent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record.h"

namespace qs::shop {

struct OrderLine {
  std::string name;
  std::optional<std::vector<std::string>> options;
  std::optional<std::string> note;
  uint64_t qty = 0;
  bool operator==(const OrderLine&) const = default;
};
const RecordForm<OrderLine>& record_form(Tag<OrderLine>);
using OrderLines = std::vector<OrderLine>;

// The lines of a kept order (the "items" of a pending sale or of an order's
// answer): every element that reads as a line (a missing qty is 1, other
// members such as the menu price are passed over); the others are skipped.
// Nothing for a value that is not an array.
OrderLines stored_order_lines(const Json& items);

// The lines in their written form.
Json order_lines_json(const OrderLines& lines);

}  // namespace qs::shop
