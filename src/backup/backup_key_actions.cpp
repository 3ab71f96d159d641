/*
 * Shows the backup key on paper terms, opens one locked file with a typed key, and keeps the key
 * under a password. Showing the key and storing an envelope both go through
 * load_or_create_backup_key, so either can be the call that makes it. A password change runs in
 * two stages: the wallet check inside the wallet session, then a finish callback that stores the
 * envelope and answers through `done`.
 */
#include "backup/backup_key_actions.h"

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "commands/answers.h"
#include "crypto/wipe_json.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"
#include "node_rpc/node_rpc.h"

namespace qs::backup {

namespace {

// The wallet passphrase check of a password change; runs in the session.
Result<Json> check_wallet_pass_for_change(const wallet::Passphrase& wallet_pass) {
  // Asked first because an unencrypted wallet has no passphrase to check; the null Json means
  // "passed", here as at the end.
  auto status = wallet_lock_reading();
  if (!status) return std::move(status).take_error();
  if (!status->encrypted) return Json(nullptr);
  if (!wallet_pass.given() || trim_unicode_ws(wallet_pass.text()).empty())
    return fail(std::string(kNeedWalletPassText));
  // The second parameter is the unlock time in seconds: it bounds the unlock even when the
  // walletlock call below fails, whose result is ignored.
  Json params = Json::array({wallet_pass.text(), 2});
  const bool opened = node_rpc_request("walletpassphrase", params).ok();
  // Wiped before the outcome is tested, so a refused passphrase does not stay in the request
  // either.
  wipe_json_value(params);
  if (!opened) return fail(std::string(kWalletPassWrongText));
  (void)node_rpc("walletlock", Json::array());
  return Json(nullptr);
}

// Wraps the key under the password, proves the envelope opens to the same
// key, and only then replaces the stored one.
Result<Json> store_new_envelope(const std::string& pass) {
  auto key = keystore::load_or_create_backup_key();
  if (!key) return std::move(key).take_error();
  auto envelope = keystore::wrap_backup_key_with_pass(*key, pass);
  if (!envelope) return std::move(envelope).take_error();
  auto reopened = keystore::unwrap_backup_key_with_pass(*envelope, pass);
  if (!reopened) return std::move(reopened).take_error();
  // A wrap that opens to another key must stop here: stored, it would leave the password unable to
  // give back the real key.
  if (!const_time_equal(reopened->view(), key->view())) return fail(std::string(kEnvelopeCheckFailedText));
  WriteOptions options;
  options.owner_only = true;
  auto written = write_file_atomic(keystore::backup_envelope_path(),
                                   std::string_view(reinterpret_cast<const char*>(envelope->data()), envelope->size()),
                                   options);
  if (!written) return fail(std::string(kEnvelopeSaveFailedText) + written.message());
  return record_json(OkAnswer{});
}

}  // namespace

BOOST_DESCRIBE_STRUCT(BackupKeyShown, (), (key, where))
const RecordForm<BackupKeyShown>& record_form(Tag<BackupKeyShown>) {
  static const RecordForm<BackupKeyShown> form = described_form<BackupKeyShown>("BackupKeyShown");
  return form;
}

BOOST_DESCRIBE_STRUCT(LockedFileOpened, (), (ok, path))
const RecordForm<LockedFileOpened>& record_form(Tag<LockedFileOpened>) {
  static const RecordForm<LockedFileOpened> form = described_form<LockedFileOpened>("LockedFileOpened");
  return form;
}

Result<BackupKeyShown> cloud_key_show() {
  auto key = keystore::load_or_create_backup_key();
  if (!key) return std::move(key).take_error();
  return BackupKeyShown{keystore::backup_key_paper_text(*key), path_text(keystore::backup_key_path())};
}

Result<LockedFileOpened> cloud_unlock(const std::string& locked, const std::string& out, std::string& key_text) {
  auto key = keystore::parse_paper_key(key_text);
  // Wiped before the parse result is tested, so a mistyped key is cleared too.
  secure_wipe(key_text);
  if (!key) return std::move(key).take_error();
  if (auto opened = keystore::read_locked_file(locked, out, *key); !opened) return std::move(opened).take_error();
  return LockedFileOpened{true, out};
}

void backup_pass_set(wallet::SharedPassphrase pass, wallet::SharedPassphrase wallet_pass, wallet::Done done) {
  if (utf8_length(pass->text()) < keystore::kBackupPassMin) return done(fail(keystore::backup_pass_too_short_text()));
  // An envelope that cannot be read ends the call; taken for "none", it would let a change skip
  // the wallet check.
  auto stored = keystore::read_backup_envelope();
  if (!stored) return done(std::move(stored).take_error());
  // Holds shared copies because it may run after this function has returned; a failed check is
  // passed on and nothing is stored.
  auto finish = [pass, done](Result<Json> checked) {
    if (!checked) return done(std::move(checked));
    done(store_new_envelope(pass->text()));
    pass->wipe();
  };
  // A first password needs no wallet check.
  if (!stored->has_value()) return finish(Json(nullptr));
  wallet::in_wallet_session(std::move(finish), [wallet_pass]() -> Result<Json> {
    auto checked = check_wallet_pass_for_change(*wallet_pass);
    wallet_pass->wipe();
    return checked;
  });
}

}  // namespace qs::backup
