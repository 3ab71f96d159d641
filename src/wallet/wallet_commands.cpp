/*
 * Registers the wallet's commands and gives the quit preparation a way to read and lock the node
 * wallet. Entries added with r.add return their answer directly, while add_flow entries receive a
 * done callback that may run later, after the wallet session has come and gone. An entry's
 * argument list is decoded in order into the lambda's parameters, so both must agree in order and
 * type. Passphrases go into a shared holder that wipes itself at its end, or are wiped here after
 * a blocking call.
 */
#include "wallet/wallet_commands.h"

#include "base/record_write.h"
#include "commands/registry.h"
#include "commands/subsystem.h"
#include "crypto/secure.h"
#include "home/quit_gate.h"
#include "wallet/address_book.h"
#include "wallet/address_checks.h"
#include "wallet/message_channels.h"
#include "wallet/send_from.h"
#include "wallet/wallet_fees.h"
#include "wallet/wallet_flow.h"
#include "wallet/wallet_lock.h"
#include "wallet/wallet_messages.h"
#include "wallet/wallet_queries.h"

namespace qs::wallet {

namespace {

void register_wallet_commands(Registry& r) {
  using namespace cmd;
  // while_locked widens where a command may be called from; entries without it, such as
  // new_address, do not get that reach.
  r.add<EncryptionState>("wallet_lock_state", task | while_locked, [] { return wallet_lock_state(); });
  r.add<Amount>("received_by_address", task, args(text("address"), u32("minConf")),
        [](std::string address, std::uint32_t min_conf) { return received_by_address(address, min_conf); });
  // The node's own answers, passed on with the refunds named.
  r.add<FreeJson>("wallet_since", task | while_locked, args(opt_text("block")),
                  [](std::optional<std::string> block) { return wallet_since(block); });
  r.add<FreeJson>("recent_transactions", task | while_locked, args(u32("count")),
                  [](std::uint32_t count) { return recent_transactions(count); });
  r.add<WalletBalance>("wallet_balance", task | while_locked, [] { return wallet_balance(); });
  r.add<std::string>("new_address", task, args(text("label")), [](std::string label) { return new_address(label); });
  r.add<std::vector<AssetEntry>>("list_assets", task | while_locked, [] { return list_assets(); });
  r.add<NodeStatus>("node_status", task | while_locked, [] { return node_status_query(); });
  r.add<AddressIsMine>("check_address", task, args(text("address")),
        [](std::string address) { return address_is_mine(address); });
  r.add<FreeJson>("tx_detail", task, args(text("txid")), [](std::string txid) { return tx_detail(txid); });
  // The three text arguments share one type, so a swap between this list and the lambda compiles
  // and would check the wrong strings.
  r.add<VerifyAnswer>("verify_message", task, args(text("address"), text("signature"), text("message")),
        [](std::string address, std::string signature, std::string message) {
          return verify_message(address, signature, message);
        });

  // Passphrases: the flow entries wipe the payload once decoded and the
  // bodies wipe their copies once used. The unlocking, locking and spending
  // flows wait for the wallet session without holding a worker.
  add_flow<SignatureAnswer>(r, "sign_message", args(text("address"), text("message"), opt_text("passphrase")),
           [](Done done, std::string&& address, std::string&& message, std::optional<std::string>&& passphrase) {
             // The rvalue parameters refer to decoded slots that end soon after this body returns,
             // so work that waits for the session must own copies of what it uses.
             sign_message(address, message, share_passphrase(std::move(passphrase)), std::move(done));
           });
  add_flow<EncryptionAnswer>(r, "encrypt_wallet", args(text("passphrase"), text("confirm")),
           [](Done done, std::string&& passphrase, std::string&& confirm) {
             // Runs to its end before the wipes; the parameters refer to the decoded slots, so
             // wiping them clears the slots themselves.
             auto answer = encrypt_wallet(passphrase, confirm);
             secure_wipe(passphrase);
             secure_wipe(confirm);
             // done takes a Json result, so the typed answer is converted first; change_passphrase
             // below already returns one.
             done(record_result(std::move(answer)));
           });
  add_flow<void>(r, "change_passphrase", args(text("old"), text("new"), text("confirm")),
           [](Done done, std::string&& old_passphrase, std::string&& new_passphrase, std::string&& confirm) {
             auto answer = change_passphrase(old_passphrase, new_passphrase, confirm);
             secure_wipe(old_passphrase);
             secure_wipe(new_passphrase);
             secure_wipe(confirm);
             done(std::move(answer));
           });
  add_flow<void>(r, "unlock_for", args(text("passphrase"), i64("seconds")),
           [](Done done, std::string&& passphrase, std::int64_t&& seconds) {
             // share_passphrase also wipes what the move leaves in the decoded string. The bounds
             // on seconds are checked in unlock_for, before the session is asked for.
             unlock_for(share_passphrase(std::move(passphrase)), seconds, std::move(done));
           });
  add_flow<void>(r, "lock_wallet", while_locked, [](Done done) { lock_wallet(std::move(done)); });
  r.add<EncryptionState>("encryption_state", task | while_locked, [] { return encryption_state(); });
  r.add<FeeRates>("fee_rate_get", task, [] { return fee_rate_get(); });
  r.add<FeeRates>("fee_rate_set", task, args(f64("perKb")), [](double per_kb) { return fee_rate_set(per_kb); });
  r.add<AbandonAnswer>("abandon_tx", task, args(text("txid")), [](std::string txid) { return abandon_tx(txid); });
  add_flow<SendAnswer>(
      r, "send_from",
      args(text("from"), text("to"), amount("amount"), opt_text("comment"), opt_text("passphrase"),
           opt_text("requestId")),
      [](Done done, std::string&& from, std::string&& to, Amount&& amount, std::optional<std::string>&& comment,
         std::optional<std::string>&& passphrase, std::optional<std::string>&& request_id) {
        // The call passes request_id before the passphrase, while the argument list decodes it
        // last. comment, passphrase and requestId are all optional strings, so only their position
        // tells them apart.
        send_from(from, to, amount, comment, request_id, share_passphrase(std::move(passphrase)), std::move(done));
      });
  add_flow<KeypoolAnswer>(r, "keypool_fill", args(opt_u32("size"), opt_text("passphrase")),
           [](Done done, std::optional<std::uint32_t>&& size, std::optional<std::string>&& passphrase) {
             keypool_fill(size, share_passphrase(std::move(passphrase)), std::move(done));
           });
  r.add<ChannelLeft>("channel_leave", task, args(text("channel")), [](std::string channel) { return channel_leave(channel); });
  r.add<ChannelList>("channels_mine", task, [] { return channels_mine(); });

  r.add<AddressBook>("addr_book", task, [] { return addr_book(); });
  r.add<AddressLabel>("addr_label", task, args(text("address"), text("label")),
                      [](std::string address, std::string label) { return addr_label(address, label); });
  r.add<AddressLabel>("addr_new", task, args(text("label")), [](std::string label) { return addr_new(label); });
  r.add<WatchAdded>("watch_add", task, args(text("address"), text("label")),
                    [](std::string address, std::string label) { return watch_add(address, label); });
}

// The quit preparation asks the wallet's lock state and locks an open
// wallet. Its lock waits for a wallet flow under way to end (each flow
// relocks within its own short window), so no other flow's unlock window
// is cut short.
void install_quit_wallet_lock() {
  set_wallet_lock_ops(WalletLockOps{
      .lock_state =
          [] {
            auto state = wallet_encryption_state();
            // A failed node call gives a word of its own, not an error, so the caller can tell it
            // from a locked wallet.
            if (!state) return std::string("unknown");
            // Must come before the test below: encryption_state_of sets unlocked for an
            // unencrypted wallet too, which would otherwise read as open. An absent unlocked_until
            // gives unencrypted, 0 gives locked and 1700000000 gives open.
            if (!state->encrypted) return std::string("unencrypted");
            return std::string(state->unlocked ? "open" : "locked");
          },
      .lock = [] { return lock_node_wallet_waiting(); },
  });
}

}  // namespace

Subsystem wallet_subsystem() {
  // Hands over the two functions without calling them; commands and lock hooks are set up when the
  // receiver runs them.
  return {.name = "wallet", .register_commands = register_wallet_commands, .install = install_quit_wallet_lock};
}

}  // namespace qs::wallet
