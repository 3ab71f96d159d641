/*
 * Reads and writes order lines through one record form, so stored and written lines share their
 * member names and their rules for absent members.
 */
#include "shop/order_line.h"

#include "base/record_write.h"

namespace qs::shop {

const RecordForm<OrderLine>& record_form(Tag<OrderLine>) {
  // A missing qty reads as 1 from this form, not as the struct's own initial 0.
  static const RecordForm<OrderLine> form{"OrderLine",
                                          {{"name", &OrderLine::name},
                                           {"options", &OrderLine::options, omit_absent},
                                           {"note", &OrderLine::note, omit_absent},
                                           {"qty", &OrderLine::qty, defaulted(uint64_t{1})}}};
  return form;
}

OrderLines stored_order_lines(const Json& items) {
  OrderLines out;
  if (!items.is_array()) return out;
  for (const Json& item : items)
    if (auto line = read_value<OrderLine>(item); line.ok()) out.push_back(std::move(*line));
  return out;
}

Json order_lines_json(const OrderLines& lines) { return record_json(lines); }

}  // namespace qs::shop
