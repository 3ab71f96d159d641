#include "shop/pay_order.h"

#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "shop/payment_rules.h"
#include "wallet/unlocked_wallet.h"

namespace qs::shop {

const RecordForm<PaidOrder>& record_form(Tag<PaidOrder>) {
  static const RecordForm<PaidOrder> form{"PaidOrder", {{"txid", &PaidOrder::txid}, {"split", &PaidOrder::split}}};
  return form;
}

void pay_order(PayOrder order, wallet::SharedPassphrase passphrase, wallet::Done done) {
  if (!(order.total > 0)) {
    passphrase->wipe();
    return done(fail(std::string(kPayNothingText)));
  }
  if (trim_unicode_ws(order.shop_address) == trim_unicode_ws(order.fee_address)) {
    passphrase->wipe();
    return done(fail(std::string(kSameAddressText)));
  }
  DevFeeSplit split = fee_split(order.total, order.fee_rate, order.fee_address);
  const Amount shop_gets = split.shop_gets.value_or(Amount());
  const Amount fee = split.fee.value_or(Amount());
  Json amounts = Json::object();
  amounts[order.shop_address] = amount_json(shop_gets);
  if (fee.is_positive()) amounts[order.fee_address] = amount_json(fee);

  // The node's own "walletpassphrase" text goes back unchanged.
  wallet::UnlockRules rules;
  rules.incorrect_is_wrong_passphrase = false;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [amounts = std::move(amounts), split = std::move(split)](const wallet::WalletSession&) -> Result<Json> {
        auto sent = node_rpc("sendmany", Json::array({"", amounts}));
        if (!sent) return std::move(sent).take_error();
        if (!sent->is_string()) return fail(std::string(kNoTxidText));
        return record_json(PaidOrder{.txid = sent->get<std::string>(), .split = split});
      },
      std::move(done));
}

}  // namespace qs::shop
