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
  // The order's address names the refund on the payout journal: a lost
  // answer never pays it twice. A refund whose money went out is booked in
  // the sales ledger and on the till; the whole sale given back (or a part,
  // with `voidPasses`) voids the passes the order issued.
  wallet::add_flow<RefundReceipt>(
      r, "refund",
      args(text("toAddress"), f64("amount"), text("reason"), opt_text("passphrase"), text("orderAddress"),
           opt_boolean("voidPasses")),
      [](Done done, std::string&& to, double&& amount, std::string&& reason, std::optional<std::string>&& passphrase,
         std::string&& order, std::optional<bool>&& void_passes) {
        // Past the supply cap is refused as any amount no wallet holds.
        auto pass = wallet::share_passphrase(std::move(passphrase));
        if (!amount_from_rvn(amount)) {
          pass->wipe();
          return done(fail(std::string(kRefundAmountPositiveText)));
        }
        Done booked = [order, to, amount, reason, void_passes = void_passes.value_or(false),
                       done = std::move(done)](Result<Json> sent) {
          if (sent)
            if (const std::string* txid = member_str(*sent, "txid"))
              book_order_refund(order, to, *txid, sending::typed_amount(amount).amount, reason, void_passes,
                                now_unix());
          done(std::move(sent));
        };
        send_order_refund(std::move(order), std::move(to), sending::typed_amount(amount), std::move(reason),
                          std::move(pass), std::move(booked));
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
                                        done(fail(outcome.failure.unconfirmed_payout ? ErrorKind::PayoutUnconfirmed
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
