#pragma once
// The application lock's commands: turning it on, proving the owner's
// secret to turn it off (under a wait that grows with wrong tries), and
// reporting it beside the wallet's passphrase state and the backup password.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "keystore/app_lock.h"
#include "wallet/wallet_flow.h"

namespace qs::keystore {

inline constexpr std::string_view kLockReasonInvalidText = "잠금 이유가 올바르지 않아요.";
inline constexpr std::string_view kNoWalletPassText =
    "지갑 암호가 아직 없어요. 암호가 없으면 잠가도 누구나 바로 풀 수 있어서 잠금이 의미가 없어요. 먼저 「지갑 "
    "화면 → 암호 걸기」에서 10글자 이상 암호를 정한 뒤 다시 켜 주세요.";
inline constexpr std::string_view kLockNodeSilentText =
    "노드가 응답하지 않아 지갑 암호가 있는지 확인할 수 없어요. 노드를 켠 뒤 다시 켜 주세요.";
inline constexpr std::string_view kUnlockWaitPrefix = "여러 번 틀려서 잠시 기다려야 해요. ";
inline constexpr std::string_view kUnlockWaitSuffix = "초 뒤에 다시 해 주세요.";
inline constexpr std::string_view kEnterWalletPassText = "지갑 암호를 넣어 주세요.";
inline constexpr std::string_view kEnterPassText = "암호를 넣어 주세요.";
inline constexpr std::string_view kUnlockNodeSilentText =
    "노드가 응답하지 않아 암호를 확인할 수 없어요. 노드를 켠 뒤 다시 해 주세요.";
inline constexpr std::string_view kUnlockWrongText = "암호가 맞지 않습니다.";

// Refuses a lock that anybody could undo: succeeds while the lock is on,
// else when the wallet has a passphrase or, with the node silent, when a
// backup password is set.
Status require_wallet_pass_for_lock();

// The lock is off: how the secret was proved, when it was (`verified_by`
// "wallet", "backup" or "none", and `no_secret` for "none").
struct AppUnlocked {
  bool locked = false;
  std::optional<std::string> verified_by;
  std::optional<bool> no_secret;
};
const RecordForm<AppUnlocked>& record_form(Tag<AppUnlocked>);

// The lock's state beside the wallet's passphrase state (null when the
// node did not say) and whether a backup password is set.
struct AppLockView {
  bool locked = false;
  std::optional<std::string> reason;
  std::optional<std::int64_t> since;
  std::optional<bool> wallet_encrypted;
  bool backup_pass = false;
};
const RecordForm<AppLockView>& record_form(Tag<AppLockView>);

// reason "manual" or "store": the new state.
Result<AppLockState> app_lock_now(std::string_view reason);

// {"locked": false} when it was not on; else {"locked": false,
// "verified_by", "no_secret"} once the secret was proved. Checks the wallet
// passphrase in the wallet session; answers through `done`.
void app_unlock(wallet::SharedPassphrase passphrase, wallet::Done done);

// The app lock's written state, then "wallet_encrypted" and "backup_pass".
Result<AppLockView> app_lock_state();

}  // namespace qs::keystore
