/*
 * Connects four interface commands to the functions that do the work, turning absent optional
 * arguments into defaults or passing them on as empty optionals. The command registry calls the
 * lambdas, and their results or errors are returned unchanged.
 */
#include "receiving/receiving_commands.h"

#include "base/json.h"
#include "commands/registry.h"
#include "receiving/qr_svg.h"
#include "receiving/receive_address.h"
#include "receiving/recv_qr.h"

namespace qs::receiving {

namespace {

void register_receiving_commands(Registry& r) {
  using namespace cmd;
  // Leaving out "fresh" means false, so an unpaid address is reused where possible.
  r.add<ReceiveAddress>("receive_address", task, args(opt_boolean("fresh")),
        [](std::optional<bool> fresh) { return receive_address(fresh.value_or(false)); });
  r.add<SavedPath>("receive_qr_save", task, args(text("address"), text("path")),
        [](std::string address, std::string path) { return receive_qr_save(address, path); });
  r.add<PaymentRequest>("recv_qr", task, args(text("address"), opt_amount("amount"), opt_text("label")),
                        [](std::string address, std::optional<Amount> amount, std::optional<std::string> label) {
                          return recv_qr(address, amount, label);
                        });
  // Unlike the commands above, this one asks neither the node nor the wallet; its result depends
  // on the text alone.
  r.add<std::string>("qr_svg", at_once | while_locked, args(text("text")),
                     [](std::string text) { return qr_svg_text(text); });
}

}  // namespace

Subsystem receiving_subsystem() { return {.name = "receiving", .register_commands = register_receiving_commands}; }

}  // namespace qs::receiving
