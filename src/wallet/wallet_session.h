#pragma once
// The wallet session: one process-wide, non-reentrant lock that every flow
// takes, at its outermost level, when it unlocks the node wallet
// ("walletpassphrase"), locks it again ("walletlock") or spends only because
// it found the wallet unlocked. It is held from the flow's first question
// about the wallet's lock state to its relock, so no flow ever runs inside
// another flow's unlock window. Never take it twice on one thread.
#include <mutex>

namespace qs::wallet {

class WalletSession {
 public:
  // Waits until no other flow holds the session.
  WalletSession();
  ~WalletSession() = default;
  WalletSession(const WalletSession&) = delete;
  WalletSession& operator=(const WalletSession&) = delete;

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace qs::wallet
