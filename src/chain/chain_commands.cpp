#include "chain/chain_commands.h"

#include "chain/address_lookup.h"
#include "chain/address_views.h"
#include "chain/broadcast.h"
#include "chain/chain_overview.h"
#include "chain/chain_security.h"
#include "chain/network_state.h"
#include "commands/registry.h"
#include "electrum/electrum_client.h"
#include "node/address_checks.h"
#include "node/wallet_messages.h"

namespace qs {

void register_chain_commands(Registry& r) {
  using namespace cmd;
  r.add("network_state", task, [] { return network_state(); });
  r.add("node_reachability", task, [] { return node_reachability(); });
  r.add("chain_overview", task, [] { return chain_overview(); });
  r.add("chain_security", task, [] { return security_summary(); });
  r.add("wallet_send_signed", task, args(text("hex")), [](std::string hex) { return wallet_send_signed(hex); });
  r.add("chain_address", task, args(text("address")), [](std::string address) { return chain_address(address); });
  r.add("electrum_status", at_once, [] { return electrum_status(); });
  r.add("wallet_view", at_once, args(text("address")), [](std::string address) { return wallet_view(address); });
  r.add("address_assets", at_once, args(text("address")),
        [](std::string address) { return address_assets(address); });
  r.add("holds_asset", at_once, args(text("address"), text("asset")),
        [](std::string address, std::string asset) { return holds_asset(address, asset); });
  r.add("address_history", task, args(text("address")),
        [](std::string address) { return address_send_history(address); });
  r.add("check_address", task, args(text("address")),
        [](std::string address) { return validate_address_is_mine(address); });
  r.add("tx_detail", task, args(text("txid")), [](std::string txid) { return tx_detail(txid); });
  r.add("verify_message", task, args(text("address"), text("signature"), text("message")),
        [](std::string address, std::string signature, std::string message) {
          return verify_message(address, signature, message);
        });
  r.add("sign_message", task, args(text("address"), text("message"), opt_text("passphrase")),
        [](std::string address, std::string message, std::optional<std::string> passphrase) {
          return sign_message(address, message, std::move(passphrase));
        });
}

}  // namespace qs
