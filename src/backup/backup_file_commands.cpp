/*
 * Registers this module's commands, tying each name and argument list to the function that does
 * the work. Entries that take a secret are added through wallet::add_flow and answer by way of a
 * Done callback; the others return their answer directly. The argument list and the body's
 * parameters must stay in the same order, since two strings swapped would still compile.
 */
#include "backup/backup_file_commands.h"

#include "backup/key_sheet.h"
#include "backup/restore_drop.h"
#include "backup/wallet_file_flows.h"
#include "backup/wallet_import.h"
#include "base/json.h"
#include "base/record_write.h"
#include "commands/answers.h"
#include "wallet/wallet_flow.h"

namespace qs::backup {

// Passphrases, passwords and paper keys go through wallet::add_flow, which
// wipes the invoke's payload once decoded; the bodies wipe their copies.
void register_backup_file_commands(qs::Registry& r) {
  using namespace qs::cmd;
  wallet::add_flow<SealedExportAnswer>(
      r, "wallet_export", args(text("dest"), text("walletPass")),
      [](wallet::Done done, std::string dest, std::string pass) {
        // The last argument picks the export form: false here, true for wallet_core_export. It has
        // to agree with the answer type named in the entry.
        wallet_export_flow(std::move(done), std::move(dest), wallet::share_passphrase(std::move(pass)), false);
      });
  wallet::add_flow<CoreExportAnswer>(
      r, "wallet_core_export", args(text("dest"), text("walletPass")),
      [](wallet::Done done, std::string dest, std::string pass) {
        wallet_export_flow(std::move(done), std::move(dest), wallet::share_passphrase(std::move(pass)), true);
      });
  wallet::add_flow<ImportPrepared>(r, "wallet_import_prepare", args(text("file"), text("mode"), text("secret")),
                                   [](wallet::Done done, std::string file, std::string mode, std::string secret) {
                                     // Unlike the other flows, this one does its work at once and
                                     // calls done before it returns.
                                     done(record_result(prepare_wallet_import(file, mode, secret)));
                                   });
  r.add<OkAnswer>("wallet_import_cancel", at_once, [] { return wallet_import_clear(); });
  r.add<DroppedFileSeen>("restore_drop_inspect", at_once, args(text("path")),
                         [](std::string path) { return restore_drop_inspect(path); });
  wallet::add_flow<KeySheetOpened>(
      r, "key_sheet_print", args(text("lang"), text("walletPass")),
      [](wallet::Done done, std::string lang, std::string pass) {
        key_sheet_print_flow(std::move(done), std::move(lang), wallet::share_passphrase(std::move(pass)));
      });
  r.add<WalletFileStatus>("wallet_file_status", task, [] { return wallet_file_status(); });
  r.add<ExclusiveCheck>("exclusive_check", task, [] { return exclusive_check(); });
  // The passphrase is moved into its shared holder, so no second copy stays behind in this body.
  wallet::add_flow<RevealedWords>(r, "reveal_seed", args(text("passphrase")), [](wallet::Done done, std::string pass) {
    reveal_seed_flow(std::move(done), wallet::share_passphrase(std::move(pass)));
  });
  r.add<AddressPool>("address_pool", task, args(u32("count"), text("label")),
                     [](std::uint32_t count, std::string label) { return address_pool(count, label); });
}

}  // namespace qs::backup
