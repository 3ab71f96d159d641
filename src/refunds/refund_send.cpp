#include "refunds/refund_send.h"

#include <memory>

#include "base/clock.h"
#include "base/log.h"
#include "base/record_write.h"
#include "devfee/devfee_accrual.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "receiving/recv_qr.h"
#include "records/json_members.h"
#include "refunds/order_refund_book.h"
#include "refunds/refund_paths.h"
#include "refunds/staff_refund.h"
#include "sending/payout_sends.h"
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

// What the wallet holds; a number past the supply cap covers any amount.
Amount balance_of(const Json& balance) {
  if (auto held = amount_from_json(balance)) return *held;
  const bool past_cap = balance.is_number() && balance.get<double>() > 0;
  return past_cap ? Amount::from_sats(Amount::kMaxSats) : Amount();
}

// A typed amount the node refuses is more than zero, whatever it rounds to.
Result<Json> refund_send_checks(const std::string& to, Amount amount, bool typed_above_zero = false) {
  if (!amount.is_positive() && !typed_above_zero) return fail(std::string(kRefundAmountPositiveText));
  auto check = wallet::validate_address_is_mine(to);
  if (!check) return check;
  if (!wallet::member_is_true(*check, "valid")) return fail(std::string(kRefundAddressInvalidText));
  auto balance = node_rpc("getbalance", Json::array());
  const Amount held = balance ? balance_of(*balance) : Amount();
  if (amount > held) return fail(refund_balance_text(held, amount));
  return Json();
}

std::string refund_comment(const std::string& reason) { return "환불: " + reason; }

// The refund's one "sendtoaddress" on the payout journal, its marker gone
// with the done record. The payout id is the wallet's comment on the
// payment, by which a lost answer is settled; the refund's words stand as
// its "to".
payout::PayoutCall refund_payout_call(std::string_view kind, std::string id, std::string body, std::string scope,
                                      const std::string& to, Amount amount, const std::string& reason,
                                      bool fee_from_amount = false) {
  Json params = Json::array({to, amount_json(amount), id, refund_comment(reason), fee_from_amount});
  return payout::PayoutCall{.folder = payout::payout_folder(),
                            .kind = std::string(kind),
                            .id = std::move(id),
                            .body = std::move(body),
                            .scope = std::move(scope),
                            .method = "sendtoaddress",
                            .params = std::move(params),
                            .txid_of = [](const Json& reply) -> Result<std::string> {
                              if (reply.is_string()) return reply.get<std::string>();
                              return fail(std::string(kRefundNoTxidText));
                            },
                            .record = payout::PayoutRecord::Finish};
}

RefundReceipt refund_receipt(const std::string& txid, Amount amount, const std::string& to, Amount back) {
  return RefundReceipt{.txid = txid, .amount = amount, .to = to, .dev_fee_back = back, .again = std::nullopt};
}

// A refund whose answer was lost and that the wallet shows went out: its
// share of the developer fee comes back now, and it is booked as the
// answered refund is (the order's id is "<order>-<satoshis>").
Status refund_found(const payout::PendingPayout& pending, const std::string& txid) {
  payout::note_own_spend_txid(txid);
  if (!pending.amount) return {};
  devfee::devfee_accrue_refund(*pending.amount);
  // The order's address holds no dash: the first one ends it.
  const auto dash = pending.id.find('-');
  if (dash == std::string::npos || dash == 0) return {};
  std::string reason;
  if (auto body = json_parse(pending.body); body && body->is_array() && body->size() >= 4 && (*body)[3].is_string())
    reason = (*body)[3].get<std::string>();
  if (reason.starts_with(refund_comment({}))) reason.erase(0, refund_comment({}).size());
  // The form's choice for a partial refund is not in the journal: a whole
  // refund still voids the order's passes.
  book_order_refund(pending.id.substr(0, dash), pending.id, pending.address, txid, *pending.amount, reason, false,
                    now_unix());
  return {};
}

}  // namespace

const RecordForm<RefundReceipt>& record_form(Tag<RefundReceipt>) {
  using R = RefundReceipt;
  static const RecordForm<R> form{"RefundReceipt",
                                  {{"txid", &R::txid},
                                   {"amount", &R::amount},
                                   {"to", &R::to},
                                   {"dev_fee_back", &R::dev_fee_back},
                                   {"again", &R::again, omit_absent}}};
  return form;
}

std::string refund_balance_text(Amount balance, Amount amount) {
  return "지갑에 " + balance.plain() + " RVN 있습니다. " + amount.plain() +
         " RVN을 보낼 수 없습니다. 환불은 새로 보내는 것이라 잔액이 있어야 합니다.";
}

void send_refund(std::string to, Amount amount, std::string reason, std::string payout_id, std::string scope,
                 wallet::SharedPassphrase passphrase, RefundSendDone done) {
  auto refuse = [&](Error e) {
    passphrase->wipe();
    done(RefundSendOutcome{.receipt = std::move(e)});
  };
  auto checked = refund_send_checks(to, amount);
  if (!checked) return refuse(std::move(checked).take_error());
  auto body = sending::rvn_payout_body(to, amount, refund_comment(reason));
  if (!body) return refuse(std::move(body).take_error());
  auto trace = std::make_shared<RefundSendTrace>();
  wallet::UnlockRules rules;
  rules.seconds = kRefundUnlockSeconds;
  rules.incorrect_is_wrong_passphrase = false;
  payout::PayoutCall call = refund_payout_call(kStaffRefundKind, std::move(payout_id), std::move(*body),
                                               std::move(scope), to, amount, reason);
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [trace, call = std::move(call)](const wallet::WalletSession&) -> Result<Json> {
        trace->asked = true;
        auto txid = payout::payout_once(call);
        if (txid) return Json(std::move(*txid));
        // The journal keeps its marker whenever the payment may exist: with
        // none of this payout left, nothing went out (the node refused it,
        // or an earlier one of the lane still waits).
        auto pending = payout::payout_pending(call.folder, call.kind, call.scope);
        trace->refused = pending && !(*pending && (*pending)->id == call.id);
        return std::move(txid).take_error();
      },
      [trace, to, amount, done = std::move(done)](Result<Json> sent) {
        RefundSendOutcome outcome{.asked_send = trace->asked, .send_refused = trace->refused};
        if (!sent) {
          outcome.receipt = std::move(sent).take_error();
        } else if (!sent->is_string()) {
          outcome.receipt = fail(std::string(kRefundNoTxidText));
        } else {
          const std::string txid = sent->get<std::string>();
          payout::note_own_spend_txid(txid);
          outcome.receipt = refund_receipt(txid, amount, to, devfee::devfee_accrue_refund(amount));
        }
        done(std::move(outcome));
      });
}

namespace {

void send_order_refund_in_turn(OrderRefundAsk ask, wallet::SharedPassphrase passphrase, wallet::Done done) {
  const std::string& order = ask.order;
  const std::string& to = ask.to;
  const std::string& reason = ask.reason;
  const sending::TypedAmount& typed = ask.typed;
  const Amount amount = typed.amount;
  auto refuse = [&](Error e) {
    passphrase->wipe();
    done(std::move(e));
  };
  const std::string id = order_refund_id(order, amount, ask.after);
  if (!payout::payout_name_valid(order) || !payout::payout_name_valid(id))
    return refuse(fail(std::string(payout::kBadPayoutIdText)));
  auto body = sending::rvn_payout_body(to, amount, refund_comment(reason));
  if (!body) return refuse(std::move(body).take_error());
  // A refund made already is answered before the checks: the balance it
  // was paid from may be gone.
  auto earlier = payout::payout_done_lookup(payout::payout_folder(), payout::kRefundKind, id, *body);
  if (!earlier && earlier.error_kind() == ErrorKind::Conflict)
    return refuse(fail(std::string(payout::kOtherContentText)));
  if (!earlier) return refuse(std::move(earlier).take_error());
  if (*earlier) {
    passphrase->wipe();
    RefundReceipt receipt = refund_receipt(**earlier, amount, to, Amount());
    receipt.again = true;
    return done(record_json(receipt));
  }
  if (auto checked = refund_send_checks(to, amount, !typed.refused.empty()); !checked)
    return refuse(std::move(checked).take_error());
  if (Status beside = owner_refund_beside_staff(order, id, amount, now_unix()); !beside)
    return refuse(std::move(beside).take_error());
  wallet::UnlockRules rules;
  rules.seconds = kRefundUnlockSeconds;
  rules.incorrect_is_wrong_passphrase = false;
  payout::PayoutCall call =
      refund_payout_call(payout::kRefundKind, id, std::move(*body), {}, to, amount, reason, ask.fee_from_amount);
  wallet::with_unlocked_wallet(
      std::move(passphrase), rules,
      [call = std::move(call), typed, amount, to](const wallet::WalletSession&) -> Result<Json> {
        // An earlier refund whose answer was lost is looked for first; one
        // still unknown keeps the kind refused.
        (void)payout::payout_settle_pending(call.folder, call.kind, {.found = refund_found});
        if (!typed.refused.empty()) return sending::amount_refusal("sendtoaddress", typed);
        bool again = false;
        auto txid = payout::payout_once(call, &again);
        if (!txid) return std::move(txid).take_error();
        RefundReceipt receipt =
            refund_receipt(*txid, amount, to, again ? Amount() : devfee::devfee_accrue_refund(amount));
        if (again) receipt.again = true;
        return record_json(receipt);
      },
      std::move(done));
}

}  // namespace

std::string order_refund_id(const std::string& order, Amount amount, std::uint64_t after) {
  std::string id = order + "-" + (amount.is_positive() ? std::to_string(amount.sats()) : "");
  if (after > 0) id += "-" + std::to_string(after);
  return id;
}

void send_order_refund(OrderRefundAsk ask, wallet::SharedPassphrase passphrase, wallet::Done done) {
  // In turn with the staff refunds: each sees the other's of the same sale.
  with_staff_refund_lock([ask = std::move(ask), passphrase = std::move(passphrase),
                          done = std::move(done)](StaffRefundHold hold) mutable {
    auto held = std::make_shared<StaffRefundHold>(std::move(hold));
    auto answer = [held, done = std::move(done)](Result<Json> sent) {
      held->release();
      done(std::move(sent));
    };
    try {
      send_order_refund_in_turn(std::move(ask), passphrase, answer);
    } catch (const std::exception& e) {
      // A step that waited its turn runs on a worker, where nothing else catches.
      log_line("refund", std::string("order refund stopped: ") + e.what());
      passphrase->wipe();
      if (held->held()) answer(fail(std::string(kBodyStoppedText)));
    }
  });
}

void install_refund_settle_hooks() {
  payout::set_payout_settle_hooks(payout::kRefundKind, {.found = refund_found});
  install_staff_refund_settle_hooks();
}

}  // namespace qs::refunds
