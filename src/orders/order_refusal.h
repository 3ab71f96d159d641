#pragma once
// A refused order as the customer's page words it in its own language:
// beside the Korean text that every caller shows, the refusal's kind and
// the values its words take. A page that knows no such kind shows the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "shop/stock_holds.h"

namespace qs::orders {

// The kinds this module names; a booking's are booking_hold's codes.
inline constexpr std::string_view kSoldOutKind = "sold_out";          // item
inline constexpr std::string_view kUpToKind = "up_to";                // item, left
inline constexpr std::string_view kGroupClosedKind = "group_closed";  // item
inline constexpr std::string_view kTooSmallKind = "too_small";        // amount, least
inline constexpr std::string_view kCatchingUpKind = "catching_up";    // percent

// {kind, and of the values only those its words take}.
struct RefusalTerms {
  std::string kind;
  std::optional<std::string> item;      // the menu item refused, as the menu names it
  std::optional<std::int64_t> left;     // how many of it are left
  std::optional<std::string> amount;    // the order's RVN, written as the text writes it
  std::optional<std::string> least;     // the smallest RVN that can be sent, the same
  std::optional<std::int64_t> percent;  // how far the node has caught up
};
const RecordForm<RefusalTerms>& record_form(Tag<RefusalTerms>);

struct OrderRefusal {
  std::string text;
  RefusalTerms terms;
};

OrderRefusal stock_refusal(const shop::StockShort& shortfall);
OrderRefusal group_closed_refusal(const std::string& item);
// The terms of a failure named by its code (a booking's), none without one.
std::optional<RefusalTerms> coded_terms(const Error& failure);

}  // namespace qs::orders
