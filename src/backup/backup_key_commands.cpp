/*
 * Binds the command names to the backup key and product key functions, turning named text
 * arguments into parameters. The at_once commands return their answer from the handler, while
 * backup_pass_set is added as a wallet flow and answers through `done`.
 */
#include "backup/backup_key_commands.h"

#include "backup/backup_key_actions.h"
#include "backup/lock_key_backup.h"
#include "base/json.h"
#include "commands/answers.h"
#include "commands/registry.h"
#include "crypto/secure.h"
#include "keystore/backup_key.h"
#include "wallet/wallet_flow.h"

namespace qs::backup {

void register_backup_key_commands(qs::Registry& r) {
  using namespace qs::cmd;
  r.add<BackupKeyShown>("cloud_key_show", at_once, [] { return cloud_key_show(); });
  r.add<keystore::BackupPassState>("backup_pass_state", at_once | while_locked,
                                   [] { return keystore::backup_pass_state(); });
  // The handler owns its copy of `key`, which cloud_unlock takes by reference and wipes.
  r.add<LockedFileOpened>(
      "cloud_unlock", at_once, args(text("locked"), text("out"), text("key")),
      [](std::string locked, std::string out, std::string key) { return cloud_unlock(locked, out, key); });
  // walletPass is optional because a first password, or a wallet without encryption, needs none.
  wallet::add_flow<OkAnswer>(r, "backup_pass_set", args(text("pass"), opt_text("walletPass")),
                             [](wallet::Done done, std::string pass, std::optional<std::string> wallet_pass) {
                               backup_pass_set(wallet::share_passphrase(std::move(pass)),
                                               wallet::share_passphrase(std::move(wallet_pass)), std::move(done));
                             });
  // Backup files of product keys, locked with the backup key.
  r.add<LockKeyExported>("lock_key_export", at_once, args(text("asset"), text("dest")),
                         [](std::string asset, std::string dest) { return lock_key_export(asset, dest); });
  r.add<LockKeyImported>("lock_key_import", at_once, args(text("file"), text("key")),
                         [](std::string file, std::string key) {
                           // The answer is held so that `key` can be wiped before returning, on
                           // success and failure alike.
                           auto answer = lock_key_import(file, key);
                           secure_wipe(key);
                           return answer;
                         });
}

}  // namespace qs::backup
