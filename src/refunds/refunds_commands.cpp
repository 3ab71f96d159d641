#include "refunds/refunds_commands.h"

#include <optional>
#include <string>

#include "base/clock.h"
#include "base/json.h"
#include "base/record_write.h"
#include "commands/registry.h"
#include "records/json_members.h"
#include "refunds/foreign_spends.h"
#include "refunds/order_refund_book.h"
#include "refunds/refund_paths.h"
#include "refunds/refund_payer.h"
#include "refunds/refund_routes.h"
#include "refunds/refund_send.h"
#include "refunds/staff_refund.h"
#include "wallet/wallet_flow.h"

namespace qs::refunds {

void register_refunds_commands(Registry& r) {
  using namespace cmd;
  using wallet::Done;
  r.add<ForeignSpends>("foreign_spends", task, args(i64("sinceHours")),
        [](std::int64_t hours) { return foreign_spends(hours, now_unix()); });
  r.add<RefundPayer>("refund_payer", task, args(text("address")), [](std::string address) { return refund_payer(address); });
  r.add<OrderRefundFigures>("order_refund_figures", task, args(text("orderAddress")),
                            [](std::string order) { return order_refund_figures(order, now_unix()); });
  // The order's address, the amount and the refunds of the order the form
  // saw made (`after`) name the refund on the payout journal: a lost answer
  // never pays it twice. A refund whose money went out is booked in the
  // sales ledger and on the till; the whole sale given back (or a part,
  // with `voidPasses`) voids the passes the order issued. `feeFromAmount`
  // has the node take its fee out of the amount.
  wallet::add_flow<RefundReceipt>(
      r, "refund",
      args(text("toAddress"), f64("amount"), text("reason"), opt_text("passphrase"), text("orderAddress"),
           opt_boolean("voidPasses"), opt_boolean("feeFromAmount"), opt_u64("after")),
      [](Done done, std::string&& to, double&& amount, std::string&& reason, std::optional<std::string>&& passphrase,
         std::string&& order, std::optional<bool>&& void_passes, std::optional<bool>&& fee_from_amount,
         std::optional<std::uint64_t>&& after) {
        // Past the supply cap is refused as any amount no wallet holds.
        auto pass = wallet::share_passphrase(std::move(passphrase));
        if (!amount_from_rvn(amount)) {
          pass->wipe();
          return done(fail(std::string(kRefundAmountPositiveText)));
        }
        OrderRefundAsk ask{.order = std::move(order),
                           .to = std::move(to),
                           .typed = sending::typed_amount(amount),
                           .reason = std::move(reason),
                           .fee_from_amount = fee_from_amount.value_or(false),
                           .after = after.value_or(0)};
        const std::string id = order_refund_id(ask.order, ask.typed.amount, ask.after);
        Done booked = [order = ask.order, id, to = ask.to, refunded = ask.typed.amount, reason = ask.reason,
                       void_passes = void_passes.value_or(false), done = std::move(done)](Result<Json> sent) {
          if (sent)
            if (const std::string* txid = member_str(*sent, "txid"))
              book_order_refund(order, id, to, *txid, refunded, reason, void_passes, now_unix());
          done(std::move(sent));
        };
        send_order_refund(std::move(ask), std::move(pass), std::move(booked));
      });
  r.uncalled("staff_refund", "the staff phone: its refund route runs the same body");
  // Only the message of a failure goes back here; the shop server's route
  // also hands back what a not-sent request asked for.
  wallet::add_flow<StaffRefundReply>(r, "staff_refund",
                   args(text("toAddress"), f64("krw"), text("reason"), i64("nowUnix"), opt_text("passphrase"),
                        text("orderAddress"), text("requestId")),
                   [](Done done, std::string&& to, double&& krw, std::string&& reason, std::int64_t&& now,
                      std::optional<std::string>&& passphrase, std::string&& order_address,
                      std::string&& request_id) {
                     StaffRefundRequest request{std::move(to), krw, std::move(reason), now,
                                                std::move(order_address), std::move(request_id)};
                     run_staff_refund(std::move(request), wallet::share_passphrase(std::move(passphrase)),
                                      [done = std::move(done)](StaffRefundOutcome outcome) {
                                        if (outcome.success) return done(std::move(*outcome.success));
                                        const StaffRefundFailure& f = outcome.failure;
                                        done(fail(f.unconfirmed_payout ? ErrorKind::PayoutUnconfirmed
                                                  : f.outcome_unknown  ? ErrorKind::SentUnknown
                                                                       : ErrorKind::Failed,
                                                  std::move(outcome.failure.message)));
                                      });
                   });
  wallet::add_flow<StaffRefundLimitsReply>(r, "staff_refund_limits", args(i64("nowUnix")), [](Done done, std::int64_t&& now) {
    staff_refund_limits(now, [done = std::move(done)](StaffRefundLimitsReply reply) { done(record_json(reply)); });
  });
}

Subsystem refunds_subsystem() {
  return {.name = "refunds",
          .register_commands = register_refunds_commands,
          .add_routes = register_refund_routes,
          .install = [] { install_refund_settle_hooks(); }};
}

}  // namespace qs::refunds
