/*
 * Carries a transaction lookup, a signature check and a signing to the node. The first two go
 * straight to node_rpc. Signing runs sign_precheck, then "signmessage" inside a one-operation
 * unlock, then signature_answer, and comes in two shapes: one hands its outcome to a callback, the
 * other waits on the calling thread for the wallet session. Both unlock shapes take their rules
 * from one_operation_rules, so a change there reaches both.
 */
#include "wallet/wallet_messages.h"

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "wallet/address_checks.h"
#include "wallet/unlocked_wallet.h"
#include "wallet/wallet_session.h"

namespace qs::wallet {

// Boost.Describe sees just the fields listed here, so a new field of the struct must be added to
// the list as well.
BOOST_DESCRIBE_STRUCT(VerifyAnswer, (), (valid))
const RecordForm<VerifyAnswer>& record_form(Tag<VerifyAnswer>) {
  static const RecordForm<VerifyAnswer> form = described_form<VerifyAnswer>("VerifyAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(SignatureAnswer, (), (address, message, signature))
const RecordForm<SignatureAnswer>& record_form(Tag<SignatureAnswer>) {
  using A = SignatureAnswer;
  static const RecordForm<A> form = described_form<A>("SignatureAnswer");
  return form;
}

namespace {

std::string trimmed_text(const std::string& s) { return std::string(trim_unicode_ws(s)); }

// The trimmed address to sign with, once the inputs and the node agree.
Result<std::string> sign_precheck(const std::string& address, const std::string& message) {
  std::string addr = trimmed_text(address);
  // Both texts are tested trimmed, but the message itself is left alone: " hi " passes and is
  // signed with its spaces, while a message of blanks is refused before the node is asked.
  if (addr.empty() || trim_unicode_ws(message).empty()) return fail(std::string(kSignNeedsBothText));
  auto checked = validate_address_is_mine(addr);
  if (!checked) return std::move(checked).take_error();
  // Anything but a JSON true refuses, a null included.
  if ((*checked)["is_mine"] != true) return fail(std::string(kSignNotMineText));
  return addr;
}

Result<Json> signature_answer(const std::string& addr, const std::string& message, Result<Json> signature) {
  if (!signature) return signature;
  return record_json(SignatureAnswer{addr, message, std::move(*signature)});
}

}  // namespace

Result<Json> tx_detail(const std::string& txid) { return node_rpc("gettransaction", Json::array({trimmed_text(txid)})); }

Result<VerifyAnswer> verify_message(const std::string& address, const std::string& signature, const std::string& message) {
  auto r = node_rpc("verifymessage", Json::array({trimmed_text(address), trimmed_text(signature), message}));
  if (!r) return std::move(r).take_error();
  // An answer that is not a boolean counts as not valid; the type test comes first because
  // get<bool> throws on other types. A failed call was returned as an error above, so "not valid"
  // and "not checked" stay apart.
  return VerifyAnswer{r->is_boolean() && r->get<bool>()};
}

namespace {

// A one-operation unlock keeps the node's "walletpassphrase" text as it is.
UnlockRules one_operation_rules(int seconds, std::string_view locked_text) {
  return {.seconds = seconds, .locked_text = locked_text, .incorrect_is_wrong_passphrase = false};
}

}  // namespace

void one_operation_unlock(SharedPassphrase passphrase, int seconds, std::string_view locked_text,
                          std::function<Result<Json>()> operation, Done then) {
  // The operation runs while the session is held, so it must not take a session itself.
  with_unlocked_wallet(
      std::move(passphrase), one_operation_rules(seconds, locked_text),
      [operation = std::move(operation)](const WalletSession&) { return operation(); }, std::move(then));
}

Result<Json> with_one_operation_unlock(std::optional<std::string>& passphrase, int seconds,
                                       std::string_view locked_text, const std::function<Result<Json>()>& operation) {
  Passphrase pass(std::move(passphrase));
  WalletSession session;
  return with_unlocked_wallet(session, pass, one_operation_rules(seconds, locked_text),
                              [&](const WalletSession&) { return operation(); });
}

void sign_message(const std::string& address, const std::string& message, SharedPassphrase passphrase, Done done) {
  auto addr = sign_precheck(address, message);
  if (!addr) {
    // No unlock will consume the passphrase on this path, so it is wiped here. `done` then runs on
    // the calling thread, before sign_message returns.
    passphrase->wipe();
    return done(std::move(addr).take_error());
  }
  // The lambdas own copies of the address and message, since the caller's references may be gone
  // when the session's turn comes.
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
  // with_one_operation_unlock moves from the optional it is given, so it gets a copy, while
  // wiped_at_end also covers the early return above.
  std::optional<std::string> pass = wiped_at_end.value();
  auto signature = with_one_operation_unlock(pass, kSignUnlockSeconds, kWalletLockedNeedsPassText, [&] {
    return node_rpc("signmessage", Json::array({*addr, message}));
  });
  return signature_answer(*addr, message, std::move(signature));
}

}  // namespace qs::wallet
