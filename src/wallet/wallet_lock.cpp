/*
 * Encrypts, opens, locks and inspects the node wallet and changes its passphrase, turning the
 * node's answers into lock states or owner-facing texts. The lock state rests on one getwalletinfo
 * member, unlocked_until, which unlocked_until_of reads and encryption_state_of interprets.
 * Unlocking and locking run inside the wallet session; encrypting and changing the passphrase call
 * the node directly. JSON parameters holding a passphrase are wiped right after their call.
 */
#include "wallet/wallet_lock.h"

#include <limits>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/wipe_json.h"

namespace qs::wallet {

BOOST_DESCRIBE_STRUCT(EncryptionAnswer, (), (encrypted, node_stopped, sure))
const RecordForm<EncryptionAnswer>& record_form(Tag<EncryptionAnswer>) {
  using A = EncryptionAnswer;
  static const RecordForm<A> form = described_form<A>("EncryptionAnswer");
  return form;
}

std::optional<std::int64_t> unlocked_until_of(const Json& wallet_info) {
  if (!wallet_info.is_object()) return std::nullopt;
  const auto it = wallet_info.find("unlocked_until");
  if (it == wallet_info.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    // Kept out because the cast would make it negative, and an open wallet would look locked.
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

EncryptionState encryption_state_of(const Json& wallet_info) {
  EncryptionState s;
  s.unlocked_until = unlocked_until_of(wallet_info);
  s.encrypted = s.unlocked_until.has_value();
  // Absent gives encrypted false and unlocked true; 0 gives true and false; 1700000000 gives true
  // and true.
  s.unlocked = !s.encrypted || *s.unlocked_until > 0;
  return s;
}

// Counts characters, not bytes: ten Hangul syllables take 30 bytes in UTF-8 and just pass, four
// take 12 and do not.
bool passphrase_long_enough(std::string_view passphrase) { return utf8_length(passphrase) >= kMinPassphraseChars; }

Result<EncryptionState> wallet_encryption_state() {
  auto info = node_rpc("getwalletinfo", Json::array());
  if (!info) return std::move(info).take_error();
  return encryption_state_of(*info);
}

std::string unlock_error_text(const NodeAnswer& failure) {
  // Decided by the error code alone, unlike change_passphrase, which looks at the message.
  if (failure.code == kNodeCodeWrongPassphrase) return std::string(kUnlockWrongPassphraseText);
  return std::string(kUnlockFailedText);
}

namespace {

Status walletlock_call() {
  auto r = node_rpc("walletlock", Json::array());
  if (!r) return std::move(r).take_error();
  return {};
}

}  // namespace

void lock_node_wallet(std::function<void(Status)> done) {
  with_wallet_session([done = std::move(done)](WalletSession session) {
    Status outcome = walletlock_call();
    session.release();
    done(std::move(outcome));
  });
}

Status lock_node_wallet_waiting() {
  // Lives until after the return value is computed, so the session covers the whole node call.
  WalletSession session;
  return walletlock_call();
}

// ---------------------------------------------------------------- commands

Result<EncryptionAnswer> encrypt_wallet(const std::string& passphrase, const std::string& confirm) {
  if (passphrase != confirm) return fail(std::string(kPassphrasesDifferText));
  if (!passphrase_long_enough(passphrase)) return fail(std::string(kEncryptTooShortText));
  auto state = wallet_encryption_state();
  if (!state) return std::move(state).take_error();
  if (state->encrypted) return fail(std::string(kAlreadyEncryptedText));
  // Read again right before encrypting: any sign of encryption, even a
  // null, stops it.
  auto again = node_rpc("getwalletinfo", Json::array());
  if (!again) return fail(std::string(kEncryptNodeUnreachablePrefix) + again.message() + ")");
  // contains also catches a null, which unlocked_until_of reports as nothing and the first check
  // therefore lets through.
  if (again->is_object() && again->contains("unlocked_until")) return fail(std::string(kAlreadyEncryptedLateText));
  Json params = Json::array({passphrase});
  // The node stops itself once the wallet is encrypted, so a lost answer
  // does not mean that nothing happened.
  const bool answered = node_rpc("encryptwallet", params).ok();
  wipe_json_value(params);
  // encrypted and node_stopped keep their default true; a call without a good answer gives {true,
  // true, false}.
  return EncryptionAnswer{.sure = answered};
}

Result<Json> change_passphrase(const std::string& old_passphrase, const std::string& new_passphrase,
                               const std::string& confirm) {
  if (new_passphrase != confirm) return fail(std::string(kNewPassphrasesDifferText));
  if (!passphrase_long_enough(new_passphrase)) return fail(std::string(kChangeTooShortText));
  Json params = Json::array({old_passphrase, new_passphrase});
  auto r = node_rpc("walletpassphrasechange", params);
  // Only this copy can be wiped here; the const arguments are left for the caller to wipe.
  wipe_json_value(params);
  if (r) return Json(nullptr);
  if (node_says(r.message(), NodeSaying::WrongPassphrase)) return fail(std::string(kOldPassphraseWrongText));
  return std::move(r).take_error();
}

void unlock_for(SharedPassphrase passphrase, std::int64_t seconds, Done done) {
  // Both ends are allowed: 10 and 3600 pass, 9 and 3601 are refused without taking the session or
  // asking the node.
  if (seconds < kMinUnlockSeconds || seconds > kMaxUnlockSeconds) {
    passphrase->wipe();
    return done(fail(std::string(kUnlockSecondsText)));
  }
  in_wallet_session(std::move(done), [passphrase, seconds]() -> Result<Json> {
    Json params = Json::array({passphrase->text(), seconds});
    // This step may have waited for the session, so the passphrase stays in the shared holder
    // until here; from now on params has the copy that the call needs.
    passphrase->wipe();
    NodeAnswer answer = node_rpc_request("walletpassphrase", params);
    wipe_json_value(params);
    if (answer.ok()) return Json(nullptr);
    return fail(unlock_error_text(answer));
  });
}

void lock_wallet(Done done) {
  lock_node_wallet([done = std::move(done)](Status locked) {
    if (!locked) return done(std::move(locked).take_error());
    done(Json(nullptr));
  });
}

Result<EncryptionState> encryption_state() { return wallet_encryption_state(); }

}  // namespace qs::wallet
