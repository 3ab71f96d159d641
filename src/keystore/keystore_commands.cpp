#include "keystore/keystore_commands.h"

#include "commands/registry.h"
#include "home/app_lock.h"
#include "keystore/app_lock.h"
#include "keystore/app_unlock.h"
#include "keystore/lock_keys.h"
#include "keystore/lock_reads.h"
#include "wallet/wallet_flow.h"

namespace qs::keystore {

namespace {

void register_keystore_commands(Registry& r) {
  using namespace cmd;
  r.add<AppLockState>("app_lock_now", task | while_locked, args(text("reason")),
                      [](std::string reason) { return app_lock_now(reason); });
  // The passphrase is wiped from the payload once decoded; the unlock waits
  // for the wallet session without holding a worker.
  wallet::add_flow<AppUnlocked>(r, "app_unlock", while_locked, args(opt_text("passphrase")),
                                [](wallet::Done done, std::optional<std::string>&& passphrase) {
                                  app_unlock(wallet::share_passphrase(std::move(passphrase)), std::move(done));
                                });
  r.add<AppLockView>("app_lock_state", task | while_locked, [] { return app_lock_state(); });

  r.add<LockSecret>("lock_secret_get", at_once, args(text("name")),
                    [](std::string name) { return lock_secret_get(name); });
  r.add<LockSecretPut>("lock_secret_put", at_once, args(text("name"), text("hex")),
                       [](std::string name, std::string hex) { return lock_secret_put(name, hex); });
  r.add<LockWindow>(
      "lock_cid_range", task, args(text("cid"), u64("offset"), u64("length")),
      [](std::string cid, std::uint64_t offset, std::uint64_t length) { return lock_cid_range(cid, offset, length); });
  r.add<LockTxSummary>("lock_tx_info", task, args(text("txid")), [](std::string txid) { return lock_tx_info(txid); });
}

// Everything that asks whether the application is locked (the command gate,
// sends, refunds, the owner routes) reads this lock.
void install_app_lock_probe() { set_app_lock_probe(&keystore::app_lock_is_locked); }

}  // namespace

Subsystem keystore_subsystem() {
  return {.name = "keystore",
          .register_commands = register_keystore_commands,
          .install = install_app_lock_probe};
}

}  // namespace qs::keystore
