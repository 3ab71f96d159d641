#include "devfee/devfee_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "devfee/devfee_ledger.h"
#include "devfee/devfee_payment.h"
#include "wallet/wallet_flow.h"

namespace qs::devfee {

namespace {

void register_devfee_commands(Registry& r) {
  using namespace cmd;
  r.add<DevfeeStatus>("fee_owed", at_once | while_locked, [] { return devfee_status(); });
  // Waits for the wallet session without holding a worker.
  wallet::add_flow<FeePaid>(r, "fee_pay", [](wallet::Done done) { fee_pay(std::move(done)); });
}

}  // namespace

Subsystem devfee_subsystem() {
  return {
      .name = "devfee", .register_commands = register_devfee_commands, .install = [] { install_devfee_found_hook(); }};
}

}  // namespace qs::devfee
