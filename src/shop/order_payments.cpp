/*
 * Picks the order receipts out of the wallet's transaction list and judges each by its
 * confirmations, conflicts, the node's connection and a small-payment limit. The judging itself
 * asks nothing of the node; the node's answers are fetched first and handed to it. It runs once
 * with a zero limit, and again with the real limit only when a clean unconfirmed receipt could
 * profit from it.
 */
#include "shop/order_payments.h"

#include <algorithm>
#include <cmath>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "shop/price_source.h"

namespace qs::shop {

namespace {

Json copied(const Json& tx, const char* key) {
  const Json* v = json_member(tx, key);
  return v ? *v : Json(nullptr);
}

// A given address decides alone and the label is not looked at. Without one, the label must be
// exactly "order" or begin with "sell:", so a receipt labelled "sell" or "order2" is passed over.
bool order_receipt(const Json& tx, const std::string& address) {
  if (!member_text_is(tx, "category", "receive")) return false;
  if (!address.empty()) return member_text_is(tx, "address", address);
  const std::string* label = member_str(tx, "label");
  return label && (*label == "order" || label->starts_with("sell:"));
}

// Cut down to the satoshi: a payment of whole satoshi is within it exactly
// when it is within the limit itself. By the kept rate: the check never
// waits on an exchange.
Amount small_payment_limit() {
  const std::optional<double> rate = kept_krw_rate();
  if (!rate) return Amount();
  // At a rate of 25 won the limit is 30000 / 25 = 1200 RVN. No rate, or a quotient that does not
  // convert, gives zero, which lets no unconfirmed payment through.
  return amount_from_rvn(kSmallPaymentKrw / *rate, AmountRounding::TowardZero).value_or(Amount());
}

}  // namespace

BOOST_DESCRIBE_STRUCT(OrderPayment, (),
                      (txid, address, amount, asset_name, label, time, confirmations, settled, conflicts,
                       clean_unconfirmed, accept_now, message))
const RecordForm<OrderPayment>& record_form(Tag<OrderPayment>) {
  using P = OrderPayment;
  static const RecordForm<P> form = described_form<P>("OrderPayment");
  return form;
}

BOOST_DESCRIBE_STRUCT(OrderPayments, (), (payments))
const RecordForm<OrderPayments>& record_form(Tag<OrderPayments>) {
  static const RecordForm<OrderPayments> form =
      described_form<OrderPayments>("OrderPayments", not_written(&OrderPayments::online));
  return form;
}

OrderPayments order_payment_entries(const Json& transactions, const std::string& address, std::uint32_t min_conf,
                                    Amount limit, bool online) {
  OrderPayments out;
  out.online = online;
  if (transactions.is_array())
    for (const Json& tx : transactions) {
      if (!order_receipt(tx, address)) continue;
      const std::int64_t confirmations = member_i64(tx, "confirmations").value_or(0);
      const std::optional<double> number = member_f64(tx, "amount");
      const Amount amount = number ? amount_from_rvn(*number).value_or(Amount()) : Amount();
      const Amount magnitude = amount.is_negative() ? -amount : amount;
      const Json* conflicts_list = json_member(tx, "walletconflicts");
      const std::size_t conflicts = conflicts_list && conflicts_list->is_array() ? conflicts_list->size() : 0;
      // settled and accept_now are separate answers: with min_conf 6, a receipt at 2 confirmations
      // may be taken but is not yet settled. One confirmation is enough for accept_now whatever
      // the amount, limit or connection.
      out.payments.push_back(OrderPayment{
          .txid = copied(tx, "txid"),
          .address = copied(tx, "address"),
          .amount = copied(tx, "amount"),
          .asset_name = copied(tx, "asset_name"),
          .label = copied(tx, "label"),
          .time = copied(tx, "time"),
          .confirmations = confirmations,
          .settled = confirmations >= static_cast<std::int64_t>(min_conf),
          .conflicts = conflicts,
          .clean_unconfirmed = conflicts == 0 && confirmations == 0,
          .accept_now = confirmations > 0 || (limit.is_positive() && conflicts == 0 && online && magnitude <= limit),
          .message = copied(tx, "message")});
    }
  return out;
}

Result<OrderPayments> order_payments(const std::string& address, std::uint32_t min_conf) {
  // Every label, up to 100 entries, none skipped, watch-only addresses included; the choice of
  // order receipts is made afterwards on this list.
  auto transactions = node_rpc("listtransactions", Json::array({"*", 100, 0, true}));
  if (!transactions) return std::move(transactions).take_error();
  auto peers = node_rpc("getconnectioncount", Json::array());
  // A failed peer count reads as offline instead of failing the call, so confirmed receipts are
  // still reported.
  const bool online = peers && json_i64(&*peers).value_or(0) > 0;
  // The rate counts only for a clean receipt still waiting for its block,
  // and only then is it kept fresh.
  OrderPayments judged = order_payment_entries(*transactions, address, min_conf, Amount(), online);
  const bool rate_counts = online && std::any_of(judged.payments.begin(), judged.payments.end(),
                                                 [](const OrderPayment& p) { return p.clean_unconfirmed; });
  // Both passes judge the same transactions and connection, so the second can change only
  // accept_now.
  if (!rate_counts) return judged;
  return order_payment_entries(*transactions, address, min_conf, small_payment_limit(), online);
}

Result<Json> check_order_payments(const std::string& address, std::uint32_t min_conf) {
  return record_result(order_payments(address, min_conf));
}

}  // namespace qs::shop
