#include "shop/pay_order.h"

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "payout/payout_journal.h"
#include "shop/payment_rules.h"
#include "wallet/unlocked_wallet.h"

namespace qs::shop {

BOOST_DESCRIBE_STRUCT(PaidOrder, (), (txid, split))
const RecordForm<PaidOrder>& record_form(Tag<PaidOrder>) {
  static const RecordForm<PaidOrder> form = described_form<PaidOrder>("PaidOrder");
  return form;
}

void pay_order(PayOrder order, wallet::SharedPassphrase passphrase, wallet::Done done) {
  if (!order.total.is_positive()) {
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
  // The journal's body names every output, so that a lost answer is settled
  // only by a payment of exactly these.
  Json outputs = Json::array({Json::array({order.shop_address, amount_json(shop_gets)})});
  if (fee.is_positive()) {
    amounts[order.fee_address] = amount_json(fee);
    outputs.push_back(Json::array({order.fee_address, amount_json(fee)}));
  }
  // The payout id is the wallet's comment on the payment (after minconf,
  // the node's default of 1), by which a lost answer is settled.
  const std::string id = order.request_id.value_or(payout::fresh_payout_id("order"));
  payout::PayoutCall call{.folder = payout::payout_folder(),
                          .kind = std::string(payout::kOrderKind),
                          .id = id,
                          .body = json_write(Json::array({"many", std::move(outputs)})),
                          .method = "sendmany",
                          .params = Json::array({"", std::move(amounts), 1, id}),
                          .txid_of = [](const Json& reply) -> Result<std::string> {
                            if (!reply.is_string()) return fail(std::string(kNoTxidText));
                            return reply.get<std::string>();
                          },
                          .record = payout::PayoutRecord::Finish};

  // The node's own "walletpassphrase" text goes back unchanged.
  wallet::UnlockRules rules;
  rules.incorrect_is_wrong_passphrase = false;
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [call = std::move(call), split = std::move(split)](const wallet::WalletSession&) -> Result<Json> {
        auto sent = payout::payout_once(call);
        if (!sent) return std::move(sent).take_error();
        return record_json(PaidOrder{.txid = std::move(*sent), .split = split});
      },
      std::move(done));
}

}  // namespace qs::shop
