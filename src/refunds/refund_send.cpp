#include "refunds/refund_send.h"

#include <cmath>
#include <memory>

#include "devfee/devfee_accrual.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "receiving/recv_qr.h"
#include "records/json_members.h"
#include "wallet/address_checks.h"
#include "wallet/unlocked_wallet.h"

namespace qs::refunds {

namespace {

constexpr int kRefundUnlockSeconds = 30;

// Why the send step ended as it did; written inside the wallet session,
// read once it has ended.
struct RefundSendTrace {
  bool asked = false;
  bool refused = false;
};

Result<Json> refund_send_checks(const std::string& to, double amount) {
  if (!std::isfinite(amount) || amount <= 0 || amount > kRefundMaxRvn) return fail(std::string(kRefundAmountPositiveText));
  auto check = wallet::validate_address_is_mine(to);
  if (!check) return check;
  if (!wallet::member_is_true(*check, "valid")) return fail(std::string(kRefundAddressInvalidText));
  auto balance = node_rpc("getbalance", Json::array());
  const double held = balance ? json_f64(&*balance).value_or(0.0) : 0.0;
  if (amount > held) return fail(refund_balance_text(held, amount));
  return Json();
}

}  // namespace

std::string refund_balance_text(double balance, double amount) {
  return "지갑에 " + receiving::plain_decimal(balance) + " RVN 있습니다. " + receiving::plain_decimal(amount) +
         " RVN을 보낼 수 없습니다. 환불은 새로 보내는 것이라 잔액이 있어야 합니다.";
}

void send_refund(std::string to, double amount, std::string reason, wallet::SharedPassphrase passphrase,
                 RefundSendDone done) {
  auto checked = refund_send_checks(to, amount);
  if (!checked) {
    passphrase->wipe();
    done(RefundSendOutcome{.receipt = std::move(checked)});
    return;
  }
  auto trace = std::make_shared<RefundSendTrace>();
  wallet::UnlockRules rules;
  rules.seconds = kRefundUnlockSeconds;
  rules.incorrect_is_wrong_passphrase = false;
  Json params = Json::array({to, amount, "환불: " + reason, "", false});
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [trace, params = std::move(params)](const wallet::WalletSession&) -> Result<Json> {
        trace->asked = true;
        NodeAnswer sent = node_rpc_request("sendtoaddress", params);
        trace->refused = !sent.ok() && sent.refused;
        return std::move(sent).take();
      },
      [trace, to, amount, done = std::move(done)](Result<Json> sent) {
        RefundSendOutcome outcome{.receipt = Json(), .asked_send = trace->asked, .send_refused = trace->refused};
        if (!sent) {
          outcome.receipt = std::move(sent);
        } else if (!sent->is_string()) {
          outcome.receipt = fail(std::string(kRefundNoTxidText));
        } else {
          const std::string txid = sent->get<std::string>();
          payout::note_own_spend_txid(txid);
          const double back = devfee::devfee_accrue_refund(amount);
          Json receipt = Json::object();
          receipt["txid"] = txid;
          receipt["amount"] = amount;
          receipt["to"] = to;
          receipt["dev_fee_back"] = back;
          outcome.receipt = std::move(receipt);
        }
        done(std::move(outcome));
      });
}

}  // namespace qs::refunds
