/*
 * Gives orders and delivery records their stored form, tells whether two orders are the same, and
 * names the file an order's record is kept in.
 */
#include "sales/remote_sale.h"

#include "base/record_describe.h"
#include "base/text.h"
#include "crypto/hash.h"

namespace qs::sales {

BOOST_DESCRIBE_STRUCT(Order, (), (id, asset, qty, to, order_addr, paid_rvn, payment_txid, payment_vout))
const RecordForm<Order>& record_form(Tag<Order>) {
  static const RecordForm<Order> form = described_form<Order>("Order", refuse_unknown_keys);
  return form;
}

BOOST_DESCRIBE_STRUCT(Record, (), (order, state, txid))
const RecordForm<Record>& record_form(Tag<Record>) {
  // Only the nested order asks for the refusal of unknown keys; the record's own level is built
  // without it.
  static const RecordForm<Record> form = described_form<Record>("Record");
  return form;
}

bool remote_order_equal(const Order& a, const Order& b) {
  return a.id == b.id && a.asset == b.asset && a.qty.as_given == b.qty.as_given && a.to == b.to &&
         a.order_addr == b.order_addr && a.paid_rvn.as_given == b.paid_rvn.as_given &&
         a.payment_txid == b.payment_txid && a.payment_vout == b.payment_vout;
}

std::string remote_sale_file_name(std::string_view order_id) {
  // The id itself never becomes part of the path: a slash or an overlong id still gives 64 hex
  // digits.
  const Hash256 digest = sha256(bytes_of(order_id));
  return hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) + ".json";
}

}  // namespace qs::sales
