#include "recovery/restore_drop_commands.h"

#include <variant>

#include "backup/restore_drop.h"
#include "backup/restore_hooks.h"
#include "backup/wallet_file_flows.h"
#include "backup/wallet_import.h"
#include "base/json.h"
#include "crypto/secure.h"
#include "recovery/backup_listing.h"
#include "recovery/backup_restore.h"
#include "recovery/restore_open.h"
#include "recovery/restore_preview.h"
#include "wallet/wallet_flow.h"

namespace qs::recovery {

void register_restore_drop_commands(qs::Registry& r) {
  using namespace qs::cmd;
  wallet::add_flow<backup::WalletImportApplied>(
      r, "wallet_import_apply", args(text("id"), boolean("confirmed")),
      [](wallet::Done done, std::string id, bool confirmed) { done(backup::apply_wallet_import(id, confirmed)); });
  wallet::add_flow<backup::DropOpened>(r, "restore_drop_open", args(text("path"), text("mode"), text("secret"), text("walletPass")),
                   [](wallet::Done done, std::string path, std::string mode, std::string secret, std::string pass) {
                     backup::restore_drop_open_flow(std::move(done), std::move(path), std::move(mode),
                                                    wallet::share_passphrase(std::move(secret)),
                                                    wallet::share_passphrase(std::move(pass)));
                   });
  // A wallet file's import, or a backup folder's restore.
  wallet::add_flow<std::variant<backup::WalletImportApplied, RestoreAnswer>>(
      r, "restore_drop_apply", args(text("ticket"), text("secret"), boolean("confirmed")),
      [](wallet::Done done, std::string ticket, std::string secret, bool confirmed) {
        auto answer = backup::restore_drop_apply(ticket, secret, confirmed);
        secure_wipe(secret);
        done(std::move(answer));
      });
  r.add<backup::DropCancelled>("restore_drop_cancel", at_once, [] { return backup::restore_drop_cancel(); });
  wallet::add_flow<BackupListing>(r, "backup_folders", [](wallet::Done done) {
    list_backups_in_background([done](Json listing) { done(std::move(listing)); });
  });
}

void install_backup_restore_operations() {
  backup::install_restore_operations(
      {.restore_from_backup_folder =
           [](std::string_view source, const std::vector<std::string>& keys, std::string_view password) {
             return restore_from_backup_folder(source, keys, password);
           },
       .describe_backup_contents = [](std::string_view source,
                                      std::string_view password) { return describe_backup_contents(source, password); },
       .clean_restore_open_temp = [] { clean_restore_open_temp(); }});
}

}  // namespace qs::recovery
