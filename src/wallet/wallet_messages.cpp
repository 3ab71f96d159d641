#include "wallet/wallet_messages.h"

#include "base/text.h"
#include "crypto/secure.h"
#include "crypto/wipe_json.h"
#include "wallet/address_checks.h"
#include "node_rpc/node_rpc.h"
#include "wallet/wallet_session.h"

namespace qs::wallet {
namespace {

std::string trimmed(const std::string& s) { return std::string(trim_unicode_ws(s)); }

// Overwrites a passphrase when the flow that carried it ends.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::optional<std::string>& secret) : secret_(secret) {}
  ~WipeOnExit() {
    if (secret_) secure_wipe(*secret_);
  }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::optional<std::string>& secret_;
};

// `unlocked_until` as a signed 64-bit whole number; nothing for anything else.
std::optional<std::int64_t> unlocked_until(const Json& info) {
  if (!info.is_object()) return std::nullopt;
  const auto it = info.find("unlocked_until");
  if (it == info.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return it->get<std::int64_t>();
}

}  // namespace

Result<Json> tx_detail(const std::string& txid) { return node_rpc("gettransaction", Json::array({trimmed(txid)})); }

Result<Json> verify_message(const std::string& address, const std::string& signature, const std::string& message) {
  auto r = node_rpc("verifymessage", Json::array({trimmed(address), trimmed(signature), message}));
  if (!r) return r;
  Json o = Json::object();
  o["valid"] = r->is_boolean() && r->get<bool>();
  return o;
}

Result<Json> with_one_operation_unlock(std::optional<std::string>& passphrase, int seconds,
                                       std::string_view locked_text, const std::function<Result<Json>()>& operation) {
  WipeOnExit wipe(passphrase);

  WalletSession session;
  bool relock = false;
  // A failed reading leaves the wallet as it is; the operation decides.
  if (auto info = node_rpc("getwalletinfo", Json::array()); info && unlocked_until(*info) == 0) {
    if (!passphrase) return fail(std::string(locked_text));
    Json params = Json::array({*passphrase, seconds});
    auto opened = node_rpc("walletpassphrase", params);
    wipe_json_value(params);
    if (!opened) return opened;
    relock = true;
  }
  auto outcome = operation();
  if (relock) (void)node_rpc("walletlock", Json::array());
  return outcome;
}

Result<Json> sign_message(const std::string& address, const std::string& message,
                          std::optional<std::string> passphrase) {
  WipeOnExit wipe(passphrase);
  const std::string addr = trimmed(address);
  if (addr.empty() || trim_unicode_ws(message).empty()) return fail(std::string(kSignNeedsBothText));
  auto checked = validate_address_is_mine(addr);
  if (!checked) return checked;
  if ((*checked)["is_mine"] != true) return fail(std::string(kSignNotMineText));
  auto signature = with_one_operation_unlock(passphrase, kSignUnlockSeconds, kWalletLockedNeedsPassText,
                                             [&] { return node_rpc("signmessage", Json::array({addr, message})); });
  if (!signature) return signature;
  Json o = Json::object();
  o["address"] = addr;
  o["message"] = message;
  o["signature"] = std::move(*signature);
  return o;
}

}  // namespace qs::wallet
