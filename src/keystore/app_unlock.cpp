#include "keystore/app_unlock.h"

#include <string>

#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "crypto/wipe_json.h"
#include "keystore/app_lock.h"
#include "keystore/backup_key.h"
#include "node_rpc/node_rpc.h"

namespace qs::keystore {

namespace {

// The node's word on the wallet: true or false, or none when it gave none.
std::optional<bool> wallet_encrypted_now() {
  auto status = wallet_lock_reading();
  if (!status) return std::nullopt;
  return status->encrypted;
}

bool backup_pass_is_set() { return backup_pass_state().set; }

// What the wallet check found.
enum class WalletCheck { correct, wrong, no_passphrase, node_unavailable };
// What the backup password check found.
enum class BackupCheck { matches, mismatch, none_set };

std::string_view wallet_check_name(WalletCheck w) {
  switch (w) {
    case WalletCheck::correct:
      return "correct";
    case WalletCheck::wrong:
      return "wrong";
    case WalletCheck::no_passphrase:
      return "no_passphrase";
    case WalletCheck::node_unavailable:
      break;
  }
  return "node_unavailable";
}

WalletCheck wallet_check_named(std::string_view name) {
  if (name == "correct") return WalletCheck::correct;
  if (name == "wrong") return WalletCheck::wrong;
  if (name == "no_passphrase") return WalletCheck::no_passphrase;
  return WalletCheck::node_unavailable;
}

// Runs in the wallet session: from "getwalletinfo" to the relock.
Result<Json> check_wallet_passphrase(const wallet::Passphrase& passphrase) {
  auto status = wallet_lock_reading();
  WalletCheck w = WalletCheck::node_unavailable;
  if (!status) {
    w = WalletCheck::node_unavailable;
  } else if (!status->encrypted) {
    w = WalletCheck::no_passphrase;
  } else {
    const std::string& text = passphrase.given() ? passphrase.text() : std::string();
    if (text.empty()) return fail(std::string(kEnterWalletPassText));
    Json params = Json::array({text, 2});
    NodeAnswer answer = node_rpc_request("walletpassphrase", params);
    wipe_json_value(params);
    if (answer.ok()) {
      (void)node_rpc("walletlock", Json::array());
      w = WalletCheck::correct;
    } else if (answer.code == kNodeCodeWrongPassphrase) {
      w = WalletCheck::wrong;
    }
  }
  return Json(std::string(wallet_check_name(w)));
}

BackupCheck check_backup(const wallet::Passphrase& passphrase) {
  const bool empty = !passphrase.given() || passphrase.text().empty();
  if (empty) return backup_pass_is_set() ? BackupCheck::mismatch : BackupCheck::none_set;
  switch (check_backup_password(passphrase.text())) {
    case 1:
      return BackupCheck::matches;
    case 0:
      return BackupCheck::mismatch;
    default:
      return BackupCheck::none_set;
  }
}

Result<Json> unlock_released(std::string_view verified_by) {
  if (Status released = app_lock_release(); !released) return std::move(released).take_error();
  return record_json(
      AppUnlocked{.verified_by = std::string(verified_by), .no_secret = verified_by == "none"});
}

Result<Json> unlock_wrong_try() {
  app_lock_count_wrong_try(app_lock_now_seconds());
  return fail(std::string(kUnlockWrongText));
}

// The decision table once the wallet was asked.
Result<Json> decide_unlock(WalletCheck w, const wallet::Passphrase& passphrase) {
  if (w == WalletCheck::correct) return unlock_released("wallet");
  if (w == WalletCheck::wrong) return unlock_wrong_try();
  const bool empty = !passphrase.given() || passphrase.text().empty();
  switch (check_backup(passphrase)) {
    case BackupCheck::matches:
      return unlock_released("backup");
    case BackupCheck::none_set:
      if (w == WalletCheck::no_passphrase) return unlock_released("none");
      return fail(std::string(kUnlockNodeSilentText));
    case BackupCheck::mismatch:
      if (!empty) return unlock_wrong_try();
      if (w == WalletCheck::no_passphrase) return fail(std::string(kEnterPassText));
      return fail(std::string(kUnlockNodeSilentText));
  }
  return fail(std::string(kUnlockNodeSilentText));
}

Json unlocked_only() { return record_json(AppUnlocked{}); }

}  // namespace

const RecordForm<AppUnlocked>& record_form(Tag<AppUnlocked>) {
  using U = AppUnlocked;
  static const RecordForm<U> form{"AppUnlocked",
                                  {{"locked", &U::locked},
                                   {"verified_by", &U::verified_by, omit_absent},
                                   {"no_secret", &U::no_secret, omit_absent}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(AppLockView, (), (locked, reason, since, wallet_encrypted, backup_pass))
const RecordForm<AppLockView>& record_form(Tag<AppLockView>) {
  using V = AppLockView;
  static const RecordForm<V> form = described_form<V>("AppLockView");
  return form;
}

Status require_wallet_pass_for_lock() {
  if (app_lock_is_locked()) return {};
  const std::optional<bool> encrypted = wallet_encrypted_now();
  const bool backup_set = backup_pass_is_set();
  if (encrypted == false) return fail(std::string(kNoWalletPassText));
  if (encrypted == true || backup_set) return {};
  return fail(std::string(kLockNodeSilentText));
}

Result<AppLockState> app_lock_now(std::string_view reason) {
  if (reason != "manual" && reason != "store") return fail(std::string(kLockReasonInvalidText));
  if (reason == "store")
    if (Status allowed = require_wallet_pass_for_lock(); !allowed) return std::move(allowed).take_error();
  auto engaged = app_lock_engage(reason);
  if (!engaged) return std::move(engaged).take_error();
  return *engaged;
}

void app_unlock(wallet::SharedPassphrase passphrase, wallet::Done done) {
  if (!app_lock_is_locked()) {
    passphrase->wipe();
    return done(unlocked_only());
  }
  if (const std::int64_t left = app_lock_wait_left(app_lock_now_seconds()); left > 0) {
    passphrase->wipe();
    return done(fail(std::string(kUnlockWaitPrefix) + std::to_string(left) + std::string(kUnlockWaitSuffix)));
  }
  // The session covers the wallet's questions only; the backup password's
  // stretching runs after it has ended.
  wallet::in_wallet_session(
      [passphrase, done](Result<Json> checked) {
        Result<Json> answer = checked ? decide_unlock(wallet_check_named(checked->get<std::string>()), *passphrase)
                                      : std::move(checked);
        passphrase->wipe();
        done(std::move(answer));
      },
      [passphrase] { return check_wallet_passphrase(*passphrase); });
}

Result<AppLockView> app_lock_state() {
  const AppLockState lock = app_lock_snapshot();
  return AppLockView{.locked = lock.locked,
                     .reason = lock.reason,
                     .since = lock.since,
                     .wallet_encrypted = wallet_encrypted_now(),
                     .backup_pass = backup_pass_is_set()};
}

}  // namespace qs::keystore
