/*
 * Pairs the text of a refused order with the terms a page can word for itself. The stock and
 * group-buy modules supply the texts; the record form leaves out each value a kind did not set.
 */
#include "orders/order_refusal.h"

#include "groupbuy/shop_hooks.h"

namespace qs::orders {

const RecordForm<RefusalTerms>& record_form(Tag<RefusalTerms>) {
  static const RecordForm<RefusalTerms> form{"RefusalTerms",
                                             {{"kind", &RefusalTerms::kind},
                                              {"item", &RefusalTerms::item, omit_absent},
                                              {"left", &RefusalTerms::left, omit_absent},
                                              {"amount", &RefusalTerms::amount, omit_absent},
                                              {"least", &RefusalTerms::least, omit_absent},
                                              {"percent", &RefusalTerms::percent, omit_absent}}};
  return form;
}

OrderRefusal stock_refusal(const shop::StockShort& shortfall) {
  // With 3 left the kind is "up_to" and `left` is 3; with none left it is "sold_out" and `left`
  // stays unset.
  RefusalTerms terms{.kind = std::string(shortfall.left > 0 ? kUpToKind : kSoldOutKind), .item = shortfall.item};
  if (shortfall.left > 0) terms.left = shortfall.left;
  return {shop::stock_short_text(shortfall), std::move(terms)};
}

OrderRefusal group_closed_refusal(const std::string& item) {
  return {groupbuy::group_closed_text(item), RefusalTerms{.kind = std::string(kGroupClosedKind), .item = item}};
}

std::optional<RefusalTerms> coded_terms(const Error& failure) {
  // Without a code there is no kind to name, so the caller has only the failure's own message.
  if (failure.code.empty()) return std::nullopt;
  return RefusalTerms{.kind = std::string(failure.code)};
}

}  // namespace qs::orders
