/*
 * Runs the spends from the node wallet: coins, assets, owner tokens and the phone's request. Each
 * function first makes the checks that need no wallet session and answers through `done` at the
 * first failure. It then builds what the spend needs and hands with_unlocked_wallet a closure that
 * pays through the payout journal. The closures own copies of their inputs, so they do not depend
 * on the caller's frame. Coin and asset sends are journalled under the caller's request id, while
 * owner token moves and phone sends make an id of their own.
 */
#include "sending/wallet_sends.h"

#include <mutex>

#include "base/json.h"
#include "base/text.h"
#include "crypto/secure.h"
#include "home/app_lock.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "sending/payout_sends.h"
#include "wallet/address_checks.h"
#include "wallet/unlocked_wallet.h"

namespace qs::sending {

namespace {

using wallet::Done;
using wallet::SharedPassphrase;
using wallet::WalletSession;

// The address check before money goes to a typed address: the node's
// failure text unchanged, the bad-address text, or whether it is ours.
struct AddressVerdict {
  // Only transfer_ownership reads this; the other sends accept an address of this wallet.
  bool mine = false;
};
// An invalid address comes back as an error, so a caller that holds a verdict knows the address is
// valid.
Result<AddressVerdict> check_to_address(const std::string& address) {
  auto answer = wallet::address_is_mine(address);
  if (!answer) return std::move(answer).take_error();
  if (!answer->valid) return fail(std::string(kBadToAddressText));
  return AddressVerdict{answer->is_mine};
}

// The empty test must come first, because back() on an empty view is undefined.
bool ends_with_bang(std::string_view name) { return !name.empty() && name.back() == '!'; }

// One unit of an owner token, journalled under a kind of its own: a reply
// without a txid may hide the transfer, so the next move waits for it to be
// settled.
Result<Json> owner_token_transfer(const std::string& asset, const std::string& to, const Json& params) {
  // The journalled amount is one whole unit and has to agree with the 1 that both callers put in
  // `params`, which is what the node is told to move.
  auto body = asset_payout_body(asset, Amount::from_sats(Amount::kPerRvn), to);
  if (!body) return std::move(body).take_error();
  // The id is new on every call, so it cannot recognise a repeated move; holding back a second one
  // rests on the kind.
  auto sent = payout::payout_once({.folder = payout::payout_folder(),
                                   .kind = std::string(kOwnerTokenKind),
                                   .id = payout::fresh_payout_id("owner"),
                                   .body = std::move(*body),
                                   .method = "transfer",
                                   .params = params,
                                   .txid_of = [](const Json& reply) -> Result<std::string> {
                                     // An empty txid is turned into an error here, so that a reply
                                     // without one is not taken for a finished transfer.
                                     std::string txid = transfer_txid_of(reply);
                                     if (txid.empty()) return fail(std::string(kNoTransferTxidText));
                                     return txid;
                                   },
                                   .record = payout::PayoutRecord::Finish});
  if (!sent) return std::move(sent).take_error();
  return Json(std::move(*sent));
}

// Wraps the txid as a JSON string, the type the session closure returns, and passes an error
// through unchanged.
Result<Json> as_json(Result<std::string>&& sent) {
  if (!sent) return std::move(sent).take_error();
  return Json(std::move(*sent));
}

}  // namespace

// Puts the method name before the refusal, as in "sendtoaddress: <refusal>", and marks it
// NodeRefused so that it reads like an answer from the node itself.
Error amount_refusal(std::string_view method, const TypedAmount& typed) {
  return fail(ErrorKind::NodeRefused, std::string(method) + ": " + std::string(typed.refused));
}

void send_rvn(RvnSend send, SharedPassphrase passphrase, Done done) {
  // A refused amount skips this test and is answered inside the session instead, so address and
  // request id problems are reported before it.
  if (send.amount.refused.empty() && !send.amount.amount.is_positive())
    return done(fail(std::string(kAmountNotPositiveText)));
  auto address = check_to_address(send.to);
  if (!address) return done(std::move(address).take_error());
  // The payment is journalled under this id, so without one nothing is sent. No replacement is
  // made up here, because a new id would make a retry look like a new payment.
  if (!send.request_id) return done(fail(std::string(kNoRequestIdText)));
  // Built before `send` is moved into the closure below; after that move its fields can no longer
  // be read here.
  auto body = rvn_payout_body(send.to, send.amount.amount, send.comment);
  if (!body) return done(std::move(body).take_error());
  wallet::with_unlocked_wallet(
      std::move(passphrase), {},
      [send = std::move(send), body = std::move(*body)](const WalletSession& session) -> Result<Json> {
        if (!send.amount.refused.empty()) return amount_refusal("sendtoaddress", send.amount);
        return as_json(payout_send_rvn(session, *send.request_id, body, send.to, send.amount.amount, send.comment));
      },
      std::move(done));
}

// Follows the same steps as send_rvn, with the refusal of owner tokens added before the node is
// asked about the address.
void send_asset(AssetSend send, SharedPassphrase passphrase, Done done) {
  if (send.qty.refused.empty() && !send.qty.amount.is_positive()) return done(fail(std::string(kQtyNotPositiveText)));
  if (ends_with_bang(send.asset)) return done(fail(std::string(kOwnerTokenNotHereText)));
  auto address = check_to_address(send.to);
  if (!address) return done(std::move(address).take_error());
  if (!send.request_id) return done(fail(std::string(kNoRequestIdText)));
  auto body = asset_payout_body(send.asset, send.qty.amount, send.to);
  if (!body) return done(std::move(body).take_error());
  wallet::with_unlocked_wallet(
      std::move(passphrase), {},
      [send = std::move(send), body = std::move(*body)](const WalletSession& session) -> Result<Json> {
        // Must stay ahead of the payment call: a refused quantity has passed all the earlier
        // checks without being tested for its size.
        if (!send.qty.refused.empty()) return amount_refusal("transfer", send.qty);
        return as_json(payout_send_asset(session, *send.request_id, body, send.asset, send.qty.amount, send.to));
      },
      std::move(done));
}

void transfer_ownership(const std::string& asset, const std::string& to, const std::string& typed,
                        SharedPassphrase passphrase, Done done) {
  if (!ends_with_bang(asset)) return done(fail(std::string(kOnlyOwnerTokensText)));
  // Spaces around either text are ignored, but case counts: " ABC! " confirms "ABC!" and "abc!"
  // does not.
  if (trim_unicode_ws(typed) != trim_unicode_ws(asset))
    return done(fail("확인을 위해 " + asset + " 를 그대로 입력하세요."));
  auto address = check_to_address(to);
  if (!address) return done(std::move(address).take_error());
  // Handing over is meant for another wallet, so an address of this one stops here.
  // move_owner_token has no such test.
  if (address->mine) return done(fail(std::string(kOwnWalletAddressText)));
  Json params = Json::array({asset, 1, to, "", 0, ""});
  wallet::with_unlocked_wallet(
      std::move(passphrase), {},
      [asset, to, params = std::move(params)](const WalletSession&) { return owner_token_transfer(asset, to, params); },
      std::move(done));
}

void move_owner_token(const std::string& asset, const std::string& confirm_name, const std::string& to,
                      SharedPassphrase passphrase, Done done) {
  // The trimmed name is used from here on, for the holdings lookup, the node call and the journal
  // alike.
  const std::string name(trim_unicode_ws(asset));
  if (!ends_with_bang(name)) return done(fail(std::string(kNotOwnerTokenText)));
  if (trim_unicode_ws(confirm_name) != name)
    return done(fail("확인이 맞지 않습니다. 옮기려면 「" + name + "」 을 글자 그대로 적어 주세요."));
  auto held = node_rpc("listmyassets", Json::array());
  if (!held) return done(std::move(held).take_error());
  // The listing is keyed by asset name. An answer that is not an object counts as not holding the
  // token.
  if (!held->is_object() || !held->contains(name)) return done(fail("이 컴퓨터 지갑에 「" + name + "」 이 없습니다."));
  auto address = check_to_address(to);
  if (!address) return done(std::move(address).take_error());
  Json params = Json::array({name, 1, to, "", 0, "", ""});
  wallet::with_unlocked_wallet(
      std::move(passphrase), {},
      [name, to, params = std::move(params)](const WalletSession&) { return owner_token_transfer(name, to, params); },
      std::move(done));
}

// Makes 38 characters: the 6 of the prefix and two hex digits for each of the 16 bytes.
std::string phone_payout_id() { return "phone-" + hex_encode(random_bytes(16)); }

void phone_send(const std::string& to, Amount amount, PhoneSendDone done) {
  // Adapts the JSON outcome of the session to the plain txid string that PhoneSendDone takes. The
  // early failures below go through it as well, so every path ends in the same callback.
  auto finish = [done](Result<Json> outcome) {
    if (!outcome) return done(std::move(outcome).take_error());
    done(outcome->get<std::string>());
  };
  // Comes first so that a locked app asks the node nothing.
  if (app_lock_is_locked()) return finish(fail(std::string(kAppLockedPhoneText)));
  // One id per call, shared by the payment and its acknowledgement below. A second request from
  // the phone gets another id and counts as a separate payment.
  const std::string id = phone_payout_id();
  if (!amount.is_positive()) return finish(fail(std::string(kAmountNotPositiveText)));
  auto address = check_to_address(to);
  if (!address) return finish(std::move(address).take_error());
  const std::optional<std::string> comment{std::string(kPhoneSendComment)};
  auto body = rvn_payout_body(to, amount, comment);
  if (!body) return finish(std::move(body).take_error());
  // No passphrase: a locked wallet refuses, an open one is left open.
  wallet::with_unlocked_wallet(
      wallet::share_passphrase(std::optional<std::string>()), {},
      [id, to, amount, comment, body = std::move(*body)](const WalletSession& session) -> Result<Json> {
        auto sent = payout_send_rvn(session, id, body, to, amount, comment);
        if (!sent) return std::move(sent).take_error();
        // The phone has no acknowledgement step: settle the entry now.
        Status acked = payout::payout_send_ack(id);
        // The txid is handed back only when both the payment and its acknowledgement succeeded.
        if (!acked) return std::move(acked).take_error();
        return Json(std::move(*sent));
      },
      std::move(finish));
}

}  // namespace qs::sending
