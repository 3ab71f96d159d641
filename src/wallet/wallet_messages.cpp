#include "wallet/wallet_messages.h"

#include "base/record_write.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "crypto/wipe_json.h"
#include "node_rpc/node_rpc.h"
#include "wallet/address_checks.h"
#include "wallet/wallet_lock.h"
#include "wallet/wallet_session.h"

namespace qs::wallet {

const RecordForm<VerifyAnswer>& record_form(Tag<VerifyAnswer>) {
  static const RecordForm<VerifyAnswer> form{"VerifyAnswer", {{"valid", &VerifyAnswer::valid}}};
  return form;
}

const RecordForm<SignatureAnswer>& record_form(Tag<SignatureAnswer>) {
  using A = SignatureAnswer;
  static const RecordForm<A> form{
      "SignatureAnswer", {{"address", &A::address}, {"message", &A::message}, {"signature", &A::signature}}};
  return form;
}

namespace {

std::string trimmed_text(const std::string& s) { return std::string(trim_unicode_ws(s)); }

// The trimmed address to sign with, once the inputs and the node agree.
Result<std::string> sign_precheck(const std::string& address, const std::string& message) {
  std::string addr = trimmed_text(address);
  if (addr.empty() || trim_unicode_ws(message).empty()) return fail(std::string(kSignNeedsBothText));
  auto checked = validate_address_is_mine(addr);
  if (!checked) return std::move(checked).take_error();
  if ((*checked)["is_mine"] != true) return fail(std::string(kSignNotMineText));
  return addr;
}

Result<Json> signature_answer(const std::string& addr, const std::string& message, Result<Json> signature) {
  if (!signature) return signature;
  return record_json(SignatureAnswer{addr, message, std::move(*signature)});
}

}  // namespace

Result<Json> tx_detail(const std::string& txid) { return node_rpc("gettransaction", Json::array({trimmed_text(txid)})); }

Result<Json> verify_message(const std::string& address, const std::string& signature, const std::string& message) {
  auto r = node_rpc("verifymessage", Json::array({trimmed_text(address), trimmed_text(signature), message}));
  if (!r) return r;
  return record_json(VerifyAnswer{r->is_boolean() && r->get<bool>()});
}

Result<Json> run_with_wallet_open(const std::optional<std::string>& passphrase, int seconds,
                                  std::string_view locked_text, const std::function<Result<Json>()>& operation) {
  bool relock = false;
  // A failed reading leaves the wallet as it is; the operation decides.
  if (auto info = node_rpc("getwalletinfo", Json::array()); info && unlocked_until_of(*info) == 0) {
    if (!passphrase) return fail(std::string(locked_text));
    Json params = Json::array({*passphrase, seconds});
    auto opened = node_rpc("walletpassphrase", params);
    wipe_json_value(params);
    if (!opened) return opened;
    relock = true;
  }
  // The wallet is locked again whatever the operation did, a throw included.
  std::optional<Result<Json>> outcome;
  try {
    outcome.emplace(operation());
  } catch (...) {
    if (relock) (void)node_rpc("walletlock", Json::array());
    throw;
  }
  if (relock) (void)node_rpc("walletlock", Json::array());
  return std::move(*outcome);
}

void one_operation_unlock(SharedPassphrase passphrase, int seconds, std::string_view locked_text,
                          std::function<Result<Json>()> operation, Done then) {
  in_wallet_session(std::move(then), [passphrase, seconds, locked_text, operation = std::move(operation)] {
    auto outcome = run_with_wallet_open(passphrase->value(), seconds, locked_text, operation);
    passphrase->wipe();
    return outcome;
  });
}

Result<Json> with_one_operation_unlock(std::optional<std::string>& passphrase, int seconds,
                                       std::string_view locked_text, const std::function<Result<Json>()>& operation) {
  const Passphrase wiped_at_end(std::move(passphrase));
  WalletSession session;
  return run_with_wallet_open(wiped_at_end.value(), seconds, locked_text, operation);
}

void sign_message(const std::string& address, const std::string& message, SharedPassphrase passphrase, Done done) {
  auto addr = sign_precheck(address, message);
  if (!addr) {
    passphrase->wipe();
    return done(std::move(addr).take_error());
  }
  one_operation_unlock(
      std::move(passphrase), kSignUnlockSeconds, kWalletLockedNeedsPassText,
      [a = *addr, message] { return node_rpc("signmessage", Json::array({a, message})); },
      [a = *addr, message, done = std::move(done)](Result<Json> signature) {
        done(signature_answer(a, message, std::move(signature)));
      });
}

Result<Json> sign_message(const std::string& address, const std::string& message,
                          std::optional<std::string> passphrase) {
  const Passphrase wiped_at_end(std::move(passphrase));
  auto addr = sign_precheck(address, message);
  if (!addr) return std::move(addr).take_error();
  std::optional<std::string> pass = wiped_at_end.value();
  auto signature = with_one_operation_unlock(pass, kSignUnlockSeconds, kWalletLockedNeedsPassText, [&] {
    return node_rpc("signmessage", Json::array({*addr, message}));
  });
  return signature_answer(*addr, message, std::move(signature));
}

}  // namespace qs::wallet
