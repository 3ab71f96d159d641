/*
 * Ties the ledger's functions to named commands and hands them to the program as one Subsystem
 * value. Reading commands answer at once, while the sweep runs as a task. The install hook stores
 * the payment check that the sweep handler later fetches, so the two meet through shared state and
 * not through a direct call.
 */
#include "ledger/ledger_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "ledger/ledger_csv.h"
#include "ledger/ledger_summary.h"
#include "ledger/pending_quotes.h"
#include "ledger/settle.h"
#include "shop/order_payments.h"

namespace qs::ledger {

namespace {

void register_ledger_commands(Registry& r) {
  using namespace cmd;
  r.add<LedgerRange>("ledger_range", at_once | while_locked,
                     args(i64("fromYmd"), i64("toYmd"), i64("tzOffsetMin"), opt_text("shop")),
                     [](int64_t from, int64_t to, int64_t tz, std::optional<std::string> shop) -> Result<WrittenJson> {
                       // The text is already finished JSON, so it goes out as WrittenJson and is
                       // not built into a LedgerRange first.
                       auto text = ledger_range_text(from, to, tz, shop);
                       if (!text) return std::move(text).take_error();
                       return WrittenJson{std::move(*text)};
                     });
  r.add<std::string>("ledger_csv", at_once, args(i64("fromYmd"), i64("toYmd"), i64("tzOffsetMin")),
                      [](int64_t from, int64_t to, int64_t tz) { return ledger_csv(from, to, tz); });
  r.add<LedgerExport>("ledger_export", at_once, args(i64("fromYmd"), i64("toYmd"), i64("tzOffsetMin")),
        [](int64_t from, int64_t to, int64_t tz) { return ledger_export(from, to, tz); });
  r.add<LedgerPending>("ledger_pending", at_once | while_locked, [] { return ledger_pending(); });
  // sweep_payment_check() is called inside the handler, so registering the command before install
  // has run is fine.
  r.add<LedgerSweep>("ledger_sweep", task, args(u32("minConf")),
        [](uint32_t min_conf) { return ledger_sweep(min_conf, sweep_payment_check()); });
}

}  // namespace

Subsystem ledger_subsystem() {
  return {.name = "ledger",
          .register_commands = register_ledger_commands,
          .install = [] { set_sweep_payment_check(shop::check_order_payments); }};
}

}  // namespace qs::ledger
