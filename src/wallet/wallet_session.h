#pragma once
// The wallet session: one process-wide, non-reentrant lock that every flow
// takes, at its outermost level, when it unlocks the node wallet
// ("walletpassphrase"), locks it again ("walletlock") or spends only because
// it found the wallet unlocked. It is held from the flow's first question
// about the wallet's lock state to its relock, so no flow ever runs inside
// another flow's unlock window. Flows get it in the order they asked for it.
//
// A task never waits for it: with_wallet_session queues the rest of the flow
// and returns, and that rest runs on a runtime worker once the session is
// its turn. The WalletSession constructor waits on its own thread instead,
// for code that runs outside the runtime's workers. Never take the session
// twice in one flow.
#include <functional>

#include "runtime/turn_lock.h"

namespace qs::wallet {

class WalletSession {
 public:
  // Waits on this thread until the session is free, then holds it.
  WalletSession();
  WalletSession(WalletSession&&) noexcept = default;
  WalletSession& operator=(WalletSession&&) = delete;
  // Hands the session to the next flow in line, if still held.
  ~WalletSession() = default;

  // Ends the session before the holder goes (the flow's relock is done).
  void release() noexcept { hold_.release(); }
  // True until released or moved from: the holder's proof for spend steps.
  bool held() const noexcept { return hold_.held(); }

 private:
  explicit WalletSession(TurnHold hold) noexcept : hold_(std::move(hold)) {}
  friend void with_wallet_session(std::function<void(WalletSession)> flow);

  TurnHold hold_;
};

// Runs `flow` holding the session: on this thread at once when the session
// is free, else later on a runtime worker, when its turn comes; this call
// never waits. The session ends when the flow's WalletSession goes (or is
// released). An exception from a flow run at once goes on to the caller
// after the session ended; a flow run later must not throw.
void with_wallet_session(std::function<void(WalletSession)> flow);

}  // namespace qs::wallet
