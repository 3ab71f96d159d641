#pragma once
// Proof that the owner knows the wallet passphrase before the wallet leaves
// the computer: the node unlocks the wallet for two seconds with it, and the
// wallet is then put back into the lock state it had. Wrong passphrases
// count on the wallet passphrase back-off (attempt_backoff.h).
#include <string_view>

#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kWalletPassWaitPrefix = "여러 번 틀려서 잠시 기다려야 해요. ";
inline constexpr std::string_view kWalletPassEmptyText = "지갑 암호를 넣어 주세요.";
inline constexpr std::string_view kWalletPassIncorrectText = "지갑 암호가 맞지 않습니다.";
inline constexpr std::string_view kWalletPassUncheckedText =
    "지갑 잠금을 확인하지 못했어요. 노드 연결을 확인한 뒤 다시 해 주세요.";

// The wait text while the wallet passphrase back-off runs, or nothing.
Status wallet_pass_wait_check();

// Blocking. The caller holds the wallet session (wallet/wallet_session.h)
// around the call. `passphrase` is used exactly as typed.
Status verify_wallet_passphrase(std::string_view passphrase);

}  // namespace qs::backup
