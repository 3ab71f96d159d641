#include "shop/pay_order.h"

#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"
#include "shop/payment_rules.h"
#include "wallet/unlocked_wallet.h"

namespace qs::shop {

void pay_order(PayOrder order, wallet::SharedPassphrase passphrase, wallet::Done done) {
  if (!(order.total > 0)) {
    passphrase->wipe();
    return done(fail(std::string(kPayNothingText)));
  }
  if (trim_unicode_ws(order.shop_address) == trim_unicode_ws(order.fee_address)) {
    passphrase->wipe();
    return done(fail(std::string(kSameAddressText)));
  }
  Json split = dev_fee_split(order.total, order.fee_rate, order.fee_address);
  const double shop_gets = member_f64(split, "shop_gets").value_or(0.0);
  const double fee = member_f64(split, "fee").value_or(0.0);
  Json amounts = Json::object();
  amounts[order.shop_address] = shop_gets;
  if (fee > 0) amounts[order.fee_address] = fee;

  // The node's own "walletpassphrase" text goes back unchanged.
  wallet::UnlockRules rules;
  rules.incorrect_is_wrong_passphrase = false;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [amounts = std::move(amounts), split = std::move(split)](const wallet::WalletSession&) -> Result<Json> {
        auto sent = node_rpc("sendmany", Json::array({"", amounts}));
        if (!sent) return std::move(sent).take_error();
        if (!sent->is_string()) return fail(std::string(kNoTxidText));
        Json out = Json::object();
        out["txid"] = *sent;
        out["split"] = split;
        return out;
      },
      std::move(done));
}

}  // namespace qs::shop
