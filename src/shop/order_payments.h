#pragma once
// The till's view of money coming in: the wallet's recent receipts to order
// and sale addresses (or to one address), each with whether it may be taken
// now. Reads the node and the price source; changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::shop {

// Small payments up to 30,000 won may be taken unconfirmed, whatever the
// shop's currency.
inline constexpr double kSmallPaymentKrw = 30000;

// One receipt; txid to time and message are the node's values as it gave
// them (null when missing).
struct OrderPayment {
  Json txid, address, amount, asset_name, label, time;
  std::int64_t confirmations = 0;
  bool settled = false;
  std::uint64_t conflicts = 0;
  bool clean_unconfirmed = false;
  bool accept_now = false;
  Json message;
};
const RecordForm<OrderPayment>& record_form(Tag<OrderPayment>);
struct OrderPayments {
  std::vector<OrderPayment> payments;
  // Whether the node had peers, without which no payment is taken
  // unconfirmed; not written, the payment pass tells it to the till.
  bool online = true;
};
const RecordForm<OrderPayments>& record_form(Tag<OrderPayments>);

// The receipts, `min_conf` confirmations counting as settled; fails with
// the node's text of `listtransactions`.
Result<OrderPayments> order_payments(const std::string& address, std::uint32_t min_conf);
// The same as its JSON value, for the ledger's sweep hook and the owner's
// board, which carry it as a value.
Result<Json> check_order_payments(const std::string& address, std::uint32_t min_conf);

// The entries of a `listtransactions` answer judged as above, for a small
// payment limit in RVN (0: none) and the node's connectedness.
OrderPayments order_payment_entries(const Json& transactions, const std::string& address, std::uint32_t min_conf,
                                    Amount limit, bool online);

}  // namespace qs::shop
