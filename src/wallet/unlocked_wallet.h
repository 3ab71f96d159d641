#pragma once
// The program's one unlock helper. A flow that spends from the node wallet
// holds the wallet session (wallet_session.h) and passes it here: the helper
// asks "getwalletinfo", unlocks only a locked encrypted wallet
// (unlocked_until exactly 0), runs the operation, and relocks only what it
// unlocked. The operation gets the session too, as proof that it runs inside
// the holder's window.
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"
#include "wallet/wallet_session.h"

namespace qs::wallet {

inline constexpr std::string_view kLockedNeedsPassphraseText = "지갑이 잠겨 있습니다. 암호가 필요합니다.";
inline constexpr std::string_view kPassphraseWrongText = "암호가 맞지 않습니다.";

struct UnlockRules {
  std::int64_t seconds = 30;
  // Answered when the wallet is locked and no passphrase was given.
  std::string_view locked_text = kLockedNeedsPassphraseText;
  // A "walletpassphrase" failure whose text holds "incorrect" answers
  // kPassphraseWrongText; otherwise the node's text goes back unchanged.
  bool incorrect_is_wrong_passphrase = true;
};

using WalletOperation = std::function<Result<Json>(const WalletSession& session)>;

// Blocks this thread on node calls; runs the operation at most once. The
// passphrase is wiped once used (or once it is known not to be needed).
// Refuses to run without a held session.
Result<Json> with_unlocked_wallet(const WalletSession& session, Passphrase& passphrase, const UnlockRules& rules,
                                  const WalletOperation& operation);

// Takes the session (queued, never parking a worker), runs the helper in it
// and answers `done` once the session has ended.
void with_unlocked_wallet(SharedPassphrase passphrase, UnlockRules rules, WalletOperation operation, Done done);

}  // namespace qs::wallet
