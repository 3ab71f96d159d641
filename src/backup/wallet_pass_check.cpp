#include "backup/wallet_pass_check.h"

#include <string>

#include "backup/attempt_backoff.h"
#include "base/json.h"
#include "crypto/wipe_json.h"
#include "node_rpc/node_rpc.h"
#include "records/json_members.h"

namespace qs::backup {

namespace {

// The former unlock deadline; 0 for a failed call or anything but a whole
// number within the signed range.
std::int64_t former_unlock_deadline() {
  auto info = node_rpc("getwalletinfo", Json::array());
  return info ? member_i64(*info, "unlocked_until").value_or(0) : 0;
}

}  // namespace

Status wallet_pass_wait_check() {
  if (auto left = wallet_pass_backoff().remaining(); left > 0)
    return fail(backoff_wait_text(kWalletPassWaitPrefix, left));
  return {};
}

Status verify_wallet_passphrase(std::string_view passphrase) {
  if (auto waiting = wallet_pass_wait_check(); !waiting) return waiting;
  if (passphrase.empty()) return fail(std::string(kWalletPassEmptyText));
  const std::int64_t former = former_unlock_deadline();
  Json params = Json::array({std::string(passphrase), 2});
  NodeAnswer unlocked = node_rpc_request("walletpassphrase", params);
  wipe_json_value(params);
  if (!unlocked.ok()) {
    if (unlocked.code == kNodeCodeWrongPassphrase) {
      wallet_pass_backoff().count_failure();
      return fail(std::string(kWalletPassIncorrectText));
    }
    return fail(std::string(kWalletPassUncheckedText));
  }
  wallet_pass_backoff().clear_count();
  const std::int64_t remaining = former - backoff_now();
  if (remaining >= 2 && former > 0) {
    Json again = Json::array({std::string(passphrase), remaining});
    (void)node_rpc("walletpassphrase", again);
    wipe_json_value(again);
  } else {
    (void)node_rpc("walletlock", Json::array());
  }
  return {};
}

}  // namespace qs::backup
