#include "wallet/wallet_session.h"

namespace qs::wallet {

namespace {
std::mutex& wallet_session_mutex() {
  static std::mutex mu;
  return mu;
}
}  // namespace

WalletSession::WalletSession() : lock_(wallet_session_mutex()) {}

}  // namespace qs::wallet
