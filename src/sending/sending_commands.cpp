/*
 * Binds command names to the functions that preview, price, send and settle payments. The entries
 * that spend go through wallet::add_flow: their handlers receive a Done callback and pass it on,
 * so the outcome arrives through that callback and not as a return value. The other entries return
 * their result directly. Handlers only convert amounts, fill in defaults and move arguments along;
 * the checks on names, addresses and amounts happen in the functions they call.
 */
#include "sending/sending_commands.h"

#include "commands/registry.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "sending/send_preview.h"
#include "sending/wallet_sends.h"
#include "wallet/wallet_flow.h"

namespace qs::sending {

using wallet::Done;
using wallet::share_passphrase;

// In each entry the order of the args list is the order of the handler's parameters, with Done in
// front for the flows, so change both together.
void register_sending_commands(Registry& r) {
  using namespace cmd;
  // Entries that carry a passphrase wipe the payload once decoded. A typed
  // amount the node would refuse is refused in its words, never rounded.
  wallet::add_flow<std::string>(
      r, "send_rvn",
      args(text("toAddress"), f64("amount"), opt_text("comment"), opt_text("passphrase"), opt_text("requestId")),
      [](Done done, std::string&& to, double&& amount, std::optional<std::string>&& comment,
         std::optional<std::string>&& passphrase, std::optional<std::string>&& request_id) {
        // The braces fill RvnSend by position. Comment and request id have the same type, so
        // swapping them would still compile. An amount the node would refuse is carried along
        // inside the TypedAmount and answered by send_rvn.
        send_rvn({std::move(to), typed_amount(amount), std::move(comment), std::move(request_id)},
                 share_passphrase(std::move(passphrase)), std::move(done));
      });
  wallet::add_flow<std::string>(
      r, "send_asset",
      args(text("asset"), f64("qty"), text("toAddress"), opt_text("passphrase"), opt_text("requestId")),
      [](Done done, std::string&& asset, double&& qty, std::string&& to, std::optional<std::string>&& passphrase,
         std::optional<std::string>&& request_id) {
        // AssetSend is filled by position too, and asset and address are both strings: keep the
        // order asset, quantity, address, request id.
        send_asset({std::move(asset), typed_amount(qty), std::move(to), std::move(request_id)},
                   share_passphrase(std::move(passphrase)), std::move(done));
      });
  wallet::add_flow<std::string>(r, "transfer_ownership",
                   args(text("asset"), text("toAddress"), text("typed"), opt_text("passphrase")),
                   [](Done done, std::string&& asset, std::string&& to, std::string&& typed,
                      std::optional<std::string>&& passphrase) {
                     // No request id is taken here: the transfer makes a fresh payout id for
                     // itself.
                     transfer_ownership(asset, to, typed, share_passphrase(std::move(passphrase)), std::move(done));
                   });
  wallet::add_flow<std::string>(r, "move_owner_token",
                   args(text("asset"), text("confirmName"), text("toAddress"), opt_text("passphrase")),
                   [](Done done, std::string&& asset, std::string&& confirm_name, std::string&& to,
                      std::optional<std::string>&& passphrase) {
                     move_owner_token(asset, confirm_name, to, share_passphrase(std::move(passphrase)),
                                      std::move(done));
                   });
  r.add<SendPreview>("preview_send", task, args(text("address"), opt_text("asset"), amount("amount")),
                     [](std::string address, std::optional<std::string> asset, Amount amount) {
                       return preview_send(address, asset, amount);
                     });
  r.add<FeeAnswer>("send_fee", task, args(text("address"), amount("amount")),
                   [](std::string address, Amount amount) { return send_fee(address, amount); });
  // A task: when the acknowledgement cannot be made it settles the pending
  // payout of the kind (the owner's sends when none is named) from the
  // node's wallet.
  r.add<std::optional<payout::SendSettled>>(
      "send_ack", task, args(text("requestId"), opt_text("kind"), opt_text("scope")),
      [](std::string request_id, std::optional<std::string> kind, std::optional<std::string> scope) {
        // Without a kind this falls back to kSendKind, and without a scope it passes an empty
        // string.
        return payout::payout_send_ack_or_settle(request_id, kind.value_or(std::string(payout::kSendKind)),
                                                 scope.value_or(std::string()));
      });
  r.uncalled("note_our_tx",
             "the sends note their own spends through the payout journal now; kept for a page that sends by itself");
  r.add<void>("note_our_tx", at_once, args(text("txid")),
        [](std::string txid) { payout::note_own_spend_txid(txid); });
}

Subsystem sending_subsystem() {
  return Subsystem{.name = "sending", .register_commands = register_sending_commands};
}

}  // namespace qs::sending
