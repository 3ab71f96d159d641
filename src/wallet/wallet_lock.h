#pragma once
// The node wallet's passphrase protection: encrypting the wallet, changing
// its passphrase, opening it for a while, locking it, and reading its lock
// state. The node holds the wallet, the passphrase and the timer that locks
// it again; the program keeps none of them and asks the node every time.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "node_rpc/node_rpc.h"
#include "wallet/wallet_flow.h"

namespace qs::wallet {

inline constexpr std::string_view kPassphrasesDifferText = "두 번 입력한 암호가 서로 다릅니다.";
inline constexpr std::string_view kEncryptTooShortText =
    "암호는 10자 이상이어야 합니다. 잊지 않으면서 남이 못 맞출 것으로 정하세요.";
inline constexpr std::string_view kAlreadyEncryptedText = "이미 암호가 걸려 있습니다. 바꾸려면 '암호 바꾸기'를 쓰세요.";
// When the first reading saw no encryption and the second one did.
inline constexpr std::string_view kAlreadyEncryptedLateText =
    "이미 암호가 걸려 있습니다. 바꾸시려면 「암호 바꾸기」를 쓰세요.";
inline constexpr std::string_view kEncryptNodeUnreachablePrefix = "노드에 연결하지 못했습니다. 암호를 걸지 않았습니다. (";
inline constexpr std::string_view kNewPassphrasesDifferText = "새 암호를 두 번 다르게 입력하셨습니다.";
inline constexpr std::string_view kChangeTooShortText = "암호는 10자 이상이어야 합니다.";
inline constexpr std::string_view kOldPassphraseWrongText = "지금 쓰는 암호가 맞지 않습니다.";
inline constexpr std::string_view kUnlockSecondsText = "잠금 해제는 10초에서 1시간 사이만 됩니다.";
inline constexpr std::string_view kUnlockWrongPassphraseText = "암호가 맞지 않습니다.";
inline constexpr std::string_view kUnlockFailedText =
    "지갑 잠금을 해제하지 못했습니다. 노드 연결과 지갑 상태를 확인한 뒤 다시 시도해 주세요.";

inline constexpr std::size_t kMinPassphraseChars = 10;
inline constexpr std::int64_t kMinUnlockSeconds = 10;
inline constexpr std::int64_t kMaxUnlockSeconds = 3600;

// The wallet's lock state as the node reports it.
using EncryptionState = WalletLockState;

// The answer of encrypt_wallet: the node stops itself after encrypting.
struct EncryptionAnswer {
  bool encrypted = true;
  bool node_stopped = true;
  bool sure = false;  // the node answered the encryptwallet call
};
const RecordForm<EncryptionAnswer>& record_form(Tag<EncryptionAnswer>);

// `unlocked_until` of a getwalletinfo result as a signed 64-bit whole
// number; nothing when missing, null, not a whole number or out of range,
// or when the result is not an object.
std::optional<std::int64_t> unlocked_until_of(const Json& wallet_info);
// encrypted: a value was read; unlocked: no encryption, or a value above 0.
EncryptionState encryption_state_of(const Json& wallet_info);

// A new passphrase is long enough: at least ten Unicode scalar values.
bool passphrase_long_enough(std::string_view passphrase);

// "getwalletinfo" read into the lock state, or the call's failure text.
Result<EncryptionState> wallet_encryption_state();

// The owner-facing text of a failed "walletpassphrase": the node's -14
// means a wrong passphrase; every other failure (node away, wallet not
// encrypted, ...) gets the general text. The failure's own text is dropped.
std::string unlock_error_text(const NodeAnswer& failure);

// "walletlock" in the wallet session; any answer of the node is success,
// else the call's failure text. `done` runs once the session has ended.
void lock_node_wallet(std::function<void(Status)> done);
// The same, waiting on this thread for the session and the answer: for a
// caller outside the runtime's workers.
Status lock_node_wallet_waiting();

// --- command bodies ---

// {encrypted, node_stopped, sure}; never asks the node before the two
// entries agree and are long enough.
Result<EncryptionAnswer> encrypt_wallet(const std::string& passphrase, const std::string& confirm);
// null; "walletpassphrasechange" with old and new.
Result<Json> change_passphrase(const std::string& old_passphrase, const std::string& new_passphrase,
                               const std::string& confirm);
// null once the node opened the wallet for `seconds` (10 to 3600).
void unlock_for(SharedPassphrase passphrase, std::int64_t seconds, Done done);
// null once the node locked the wallet.
void lock_wallet(Done done);
// {encrypted, unlocked, unlocked_until}.
Result<EncryptionState> encryption_state();

}  // namespace qs::wallet
