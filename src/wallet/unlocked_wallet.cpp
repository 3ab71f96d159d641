/*
 * Runs a wallet operation with the node wallet open, unlocking it only when the node reports it
 * locked, and then relocking it whether the operation returns or throws. The blocking overload
 * does the work and needs a held session; the callback overload obtains that session, calls the
 * blocking one inside it and answers after the release.
 */
#include "wallet/unlocked_wallet.h"

#include "crypto/wipe_json.h"
#include "node_rpc/node_rpc.h"
#include "wallet/wallet_lock.h"

namespace qs::wallet {

namespace {

// Never ran inside a held session: a bug of the caller, not a wallet state.
constexpr std::string_view kNoSessionText = "지갑 세션 없이 지갑을 열 수 없습니다";

}  // namespace

Result<Json> with_unlocked_wallet(const WalletSession& session, Passphrase& passphrase, const UnlockRules& rules,
                                  const WalletOperation& operation) {
  if (!session.held()) {
    passphrase.wipe();
    return fail(std::string(kNoSessionText));
  }
  // A failed question does not unlock; the operation runs and the node decides.
  auto info = node_rpc("getwalletinfo", Json::array());
  // An absent value or one above 0, say 1700000000, takes the direct path, so a window opened
  // elsewhere is not closed here.
  const bool locked = info && unlocked_until_of(*info) == std::optional<std::int64_t>(0);
  if (!locked) {
    passphrase.wipe();
    return operation(session);
  }
  if (!passphrase.given()) return fail(ErrorKind::Locked, std::string(rules.locked_text));
  Json params = Json::array({passphrase.text(), rules.seconds});
  // params now carries its own copy, so the holder can be emptied before the blocking call; that
  // copy is wiped right after it.
  passphrase.wipe();
  NodeAnswer unlocked = node_rpc_request("walletpassphrase", params);
  wipe_json_value(params);
  if (!unlocked.ok()) {
    std::string text = std::move(unlocked.error);
    if (!node_says(text, NodeSaying::WrongPassphrase)) return Error{unlocked.kind(), std::move(text)};
    if (!rules.incorrect_is_wrong_passphrase) return fail(ErrorKind::WrongPassphrase, std::move(text));
    secure_wipe(text);
    return fail(ErrorKind::WrongPassphrase, std::string(kPassphraseWrongText));
  }
  Result<Json> outcome = [&]() -> Result<Json> {
    try {
      return operation(session);
    } catch (...) {
      // Relock before the failure goes on.
      (void)node_rpc("walletlock", Json::array());
      throw;
    }
  }();
  (void)node_rpc("walletlock", Json::array());
  return outcome;
}

void with_unlocked_wallet(SharedPassphrase passphrase, UnlockRules rules, WalletOperation operation, Done done) {
  with_wallet_session([passphrase = std::move(passphrase), rules, operation = std::move(operation),
                       done = std::move(done)](WalletSession session) {
    // An exception becomes an error here, so the wipe, the release and the answer below still
    // happen.
    Result<Json> outcome = flow_detail::guarded("with_unlocked_wallet", [&] {
      return with_unlocked_wallet(session, *passphrase, rules, operation);
    });
    passphrase->wipe();
    session.release();
    done(std::move(outcome));
  });
}

}  // namespace qs::wallet
