#include "wallet/wallet_session.h"

#include "base/never_destroyed.h"

namespace qs::wallet {

namespace {

TurnLock& session_lock() {
  // Never destroyed: detached tasks may still release it at exit.
  static NeverDestroyed<TurnLock> lock;
  return *lock;
}

}  // namespace

WalletSession::WalletSession() : hold_(session_lock().wait_for_turn()) {}

void with_wallet_session(std::function<void(WalletSession)> flow) {
  session_lock().when_free([flow = std::move(flow)](TurnHold hold) { flow(WalletSession(std::move(hold))); });
}

}  // namespace qs::wallet
