/*
 * Hooks the phone's transaction review and send into the command registry and bundles that with
 * the companion's routes in one subsystem record. Both commands only pass their arguments on,
 * together with callables that reach the node.
 */
#include "phone_api/phone_api_commands.h"

#include "commands/registry.h"
#include "phone_api/companion_routes.h"
#include "phone_api/phone_transaction.h"

namespace qs::phone_api {

namespace {

void register_phone_api_commands(Registry& r) {
  using namespace cmd;
  r.add<PhoneTxReview>("phone_transaction_review", task, args(text("code")),
                       [](std::string code) { return review_phone_transaction(command_review_rpc(), code); });
  r.add<PhoneTxSent>("phone_transaction_send", task, args(text("code"), text("expectedTxid"), boolean("confirmed")),
                     [](std::string code, std::string expected, bool confirmed) {
                       // The expected id is compared with the id computed from the code, so a
                       // different transaction is refused before anything is broadcast.
                       return send_phone_transaction_code(command_rpc(), command_broadcast(), code, expected,
                                                          confirmed);
                     });
}

}  // namespace

Subsystem phone_api_subsystem() {
  return {.name = "phone_api", .register_commands = register_phone_api_commands, .add_routes = register_companion_routes};
}

}  // namespace qs::phone_api
