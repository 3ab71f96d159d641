#include "wallet/wallet_commands.h"

#include "commands/registry.h"
#include "commands/subsystem.h"
#include "wallet/address_checks.h"
#include "wallet/wallet_messages.h"
#include "wallet/wallet_queries.h"

namespace qs::wallet {

namespace {

void register_wallet_commands(Registry& r) {
  using namespace cmd;
  r.add("wallet_lock_state", task, [] { return wallet_lock_state(); });
  r.add("received_by_address", task, args(text("address"), u32("minConf")),
        [](std::string address, std::uint32_t min_conf) { return received_by_address(address, min_conf); });
  r.add("wallet_since", task, args(opt_text("block")),
        [](std::optional<std::string> block) { return wallet_since(block); });
  r.add("recent_transactions", task, args(u32("count")), [](std::uint32_t count) { return recent_transactions(count); });
  r.add("wallet_balance", task, [] { return wallet_balance(); });
  r.add("new_address", task, args(text("label")), [](std::string label) { return new_address(label); });
  r.add("list_assets", task, [] { return list_assets(); });
  r.add("node_status", task, [] { return node_status_query(); });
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

}  // namespace

Subsystem wallet_subsystem() { return {.name = "wallet", .register_commands = register_wallet_commands}; }

}  // namespace qs::wallet
