/*
 * Turns a pending phone request into a payment in two steps, a review and an approval. The review
 * has the node draft a transaction, checks each input and output, and keeps the draft with its
 * fingerprint; the approval accepts only that fingerprint, repeats the checks, then signs and
 * sends. A request goes from "pending" to "sending", and from there to sent, back to "pending"
 * when nothing went out, or to "unknown" when the answer was lost. Lost sends are settled later
 * through the hooks, which must be installed for that. All these paths hold the wallet-link lock
 * and share the state file under link_home.
 */
#include "wallet_link/link_spend.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/hash.h"
#include "keystore/app_lock.h"
#include "node_rpc/node_rpc.h"
#include "payout/payout_journal.h"
#include "payout/payout_settle.h"
#include "records/json_members.h"
#include "sales/sales_account.h"
#include "wallet/address_book.h"
#include "wallet/wallet_session.h"
#include "wallet_link/link_messages.h"
#include "wallet_link/link_outbox.h"
#include "wallet_link/link_rules.h"
#include "wallet_link/review_cache.h"

namespace qs::wallet_link {

namespace {

using keystore::app_lock_ticket;
using keystore::app_lock_ticket_valid;
using keystore::AppLockTicket;
using payout::note_own_spend_txid;
using payout::payout_folder;

constexpr std::string_view kReviewChangedText =
    "확인한 거래가 바뀌었어요(동전이 이미 쓰였거나 내용이 달라졌어요). 다시 확인한 뒤 승인해 주세요.";
constexpr std::string_view kUnreadableText = "거래를 읽지 못했어요.";
constexpr std::string_view kAmountText = "금액 오류";
constexpr std::string_view kAppLockedText = "앱이 잠겨 보내지 않았어요. 잠금을 푼 뒤 다시 확인하고 승인해 주세요.";
constexpr std::string_view kUnsureText = "보냈는지 확인하지 못했어요. 다시 보내지 말고 거래 내역을 확인해 주세요.";
// Five minutes. A draft aged exactly this much is already too old for approval.
constexpr int64_t kReviewTrustMs = 300'000;
// Why a request whose send was lost and never reached the node is refused.
constexpr std::string_view kNotSentReason = "not-sent";
// One RVN in satoshi; a draft with a higher fee is refused whatever the node says about it.
constexpr uint64_t kMaxFee = 100'000'000;

// A node's RVN figure in satoshi, from its own decimal digits, halves away
// from zero: a JSON number, not negative, within the supply.
std::optional<uint64_t> sats_of(const Json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  const std::optional<Amount> amount = amount_from_json(*v, AmountRounding::HalfAwayFromZero);
  if (!amount || amount->is_negative()) return std::nullopt;
  return static_cast<uint64_t>(amount->sats());
}

std::string rvn_text(uint64_t sats) {
  // Integer arithmetic keeps the amount exact. The fraction is padded on the left to eight digits:
  // 5 satoshi become "0.00000005" and 150,000,000 become "1.50000000".
  std::string frac = std::to_string(sats % 100'000'000);
  return std::to_string(sats / 100'000'000) + "." + std::string(8 - frac.size(), '0') + frac;
}

std::string trim_text(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\n\r\f\v");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\n\r\f\v") - b + 1);
}

// The first received-by address with no label of the program's own, so
// change never lands on an order, pass or sale address.
std::optional<std::string> change_address() {
  // Zero confirmations and true also list addresses that have received nothing yet. When this
  // fails or finds none, the review names no change address and the node picks one.
  auto listed = sales::sales_account_rpc("listreceivedbyaddress", Json::array({0, true}));
  if (!listed || !listed->is_array()) return std::nullopt;
  for (const Json& e : *listed) {
    const Json* address = json_member(e, "address");
    if (!address || !address->is_string()) continue;
    const std::string text = trim_text(address->get<std::string>());
    if (text.empty()) continue;
    const Json* label = json_member(e, "label");
    if (!label) label = json_member(e, "account");
    if (label && label->is_string() && wallet::is_system_label(label->get_ref<const std::string&>())) continue;
    return text;
  }
  return std::nullopt;
}

Status revert_request_to_pending(const std::filesystem::path& home, const std::string& id) {
  // The state is read anew so that everything saved since the caller's load is kept. A request
  // that is no longer there is passed over without an error.
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  if (auto it = state->requests.find(id); it != state->requests.end()) it->second.status = "pending";
  return save_wallet_link_state(home, *state);
}

Status set_status(const std::filesystem::path& home, const std::string& id, const char* status) {
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  if (auto it = state->requests.find(id); it != state->requests.end()) it->second.status = status;
  return save_wallet_link_state(home, *state);
}

bool txid_text(const Json* v) {
  if (!v || !v->is_string()) return false;
  const std::string& s = v->get_ref<const std::string&>();
  return s.size() == 64 && lower_hex64(s);
}

// Signs the reviewed transaction and sends it, at most once: the signed
// transaction's txid goes into the payout journal's entry before the
// broadcast, so that a lost answer is settled by that txid alone.
Result<std::string> sign_and_send_spend(const std::string& id, const std::filesystem::path& home,
                                        const std::string& body, const std::string& hex, uint64_t ticket) {
  // The ticket was taken when the approval began. It is tested before signing and again after it,
  // because the app may be locked while the node is working.
  if (!app_lock_ticket_valid(ticket)) return fail(ErrorKind::Locked, std::string(kAppLockedText));
  auto signed_tx = sales::sales_account_rpc("signrawtransaction", Json::array({hex}));
  const Json* complete = signed_tx ? json_member(*signed_tx, "complete") : nullptr;
  const Json* signed_hex = signed_tx ? json_member(*signed_tx, "hex") : nullptr;
  // A partly signed transaction also comes back with hex, so "complete" must be true before the
  // hex is used.
  if (!complete || *complete != true || !signed_hex || !signed_hex->is_string())
    return fail("서명하지 못했어요. 지갑 잠금과 노드 상태를 확인해 주세요.");
  if (!app_lock_ticket_valid(ticket)) return fail(ErrorKind::Locked, std::string(kAppLockedText));
  // Tells whether the status was touched. If the broadcast is turned down before the callback
  // runs, the request is still "pending" and needs no revert.
  bool marked = false;
  auto sent = payout::payout_broadcast_once({.folder = payout_folder(),
                                             .kind = std::string(payout::kWalletLinkKind),
                                             .id = id,
                                             .body = body,
                                             .hex = signed_hex->get<std::string>(),
                                             .before_send = [&] {
                                               marked = true;
                                               return set_status(home, id, "sending");
                                             }});
  if (sent) return sent;
  if (sent.error_kind() != ErrorKind::SentUnknown) {
    // Nothing went out: the request may be approved again.
    if (marked)
      if (Status reverted = revert_request_to_pending(home, id); !reverted) return std::move(reverted).take_error();
    return sent;
  }
  // The payment may have gone out, so the request must not become "pending" again. As "unknown" it
  // cannot pass check_spend_request, and its amount and fee go on counting in spent_today.
  if (Status unknown = set_status(home, id, "unknown"); !unknown) return std::move(unknown).take_error();
  std::string_view why = sent.message();
  // The inner message's own prefix is removed so that it does not appear again inside the
  // brackets.
  if (why.starts_with(kSentUnknownPrefix)) why.remove_prefix(kSentUnknownPrefix.size());
  return sent_unknown_error(std::string(kUnsureText) + " (" + std::string(utf8_prefix(why, 120)) + ")");
}

// A lost send of the request settled from any path: found, it is sent as
// the answered approval leaves it; taken as never sent, it is refused
// "not-sent" and stops counting against the day. Either way the phone is
// told. A request no longer in flight is left as it is.
Status settle_link_request(const payout::PendingPayout& pending, const std::string* txid) {
  // Takes the wallet-link lock itself, so the settle hooks must not run on a thread that already
  // holds it.
  std::lock_guard lock(wallet_link_lock());
  auto key = load_or_create_link_key();
  if (!key) return std::move(key).take_error();
  const auto home = link_home();
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  const auto found = state->requests.find(pending.id);
  // Makes settling repeatable: a second call for the same payment finds the request out of flight
  // and neither records nor publishes again.
  if (found == state->requests.end() || (found->second.status != "sending" && found->second.status != "unknown"))
    return {};
  forget_review(home, pending.id);
  if (txid != nullptr) {
    note_own_spend_txid(*txid);
    auto recorded = record_spend_result(home, *key, pending.id, *txid, link_now_ms());
    if (!recorded) return std::move(recorded).take_error();
    return publish_link_messages(home, *key, {{recorded->phone_key, "result", recorded->result}});
  }
  auto refused = refuse_request(*state, *key, pending.id, kNotSentReason);
  if (!refused) return std::move(refused).take_error();
  // The refusal is saved before the phone hears of it, so a failed save does not leave the phone
  // with an answer the state lacks.
  if (Status saved = save_wallet_link_state(home, *state); !saved) return saved;
  // Without a well-formed key there is no one to address. The refusal stands and the call still
  // succeeds.
  if (!lower_hex64(refused->phone_key)) return {};
  return publish_link_messages(home, *key, {{refused->phone_key, "result", refused->result}});
}

}  // namespace

void install_wallet_link_settle_hooks() {
  // Both outcomes go through one function: a txid means the payment was found, a null pointer that
  // it was given up.
  payout::set_payout_settle_hooks(
      payout::kWalletLinkKind,
      {.found = [](const payout::PendingPayout& p, const std::string& txid) { return settle_link_request(p, &txid); },
       .given_up = [](const payout::PendingPayout& p) { return settle_link_request(p, nullptr); }});
}

const RecordForm<SpendReview>& record_form(Tag<SpendReview>) {
  // Only "id" and "short" are written in every case. A review that stops for lack of funds sets
  // nothing else, and the absent members are left out rather than written as null.
  static const RecordForm<SpendReview> form{"SpendReview",
                                            {{"id", &SpendReview::id},
                                             {"short", &SpendReview::short_},
                                             {"kind", &SpendReview::kind, omit_absent},
                                             {"to", &SpendReview::to, omit_absent},
                                             {"sats", &SpendReview::sats, omit_absent},
                                             {"feeSats", &SpendReview::feeSats, omit_absent},
                                             {"totalSats", &SpendReview::totalSats, omit_absent},
                                             {"fingerprint", &SpendReview::fingerprint, omit_absent},
                                             {"phoneName", &SpendReview::phoneName, omit_absent},
                                             {"expires", &SpendReview::expires, omit_absent},
                                             {"isMine", &SpendReview::isMine, omit_absent}}};
  return form;
}

const RecordForm<SpendApproved>& record_form(Tag<SpendApproved>) {
  static const RecordForm<SpendApproved> form{
      "SpendApproved", {{"txid", &SpendApproved::txid}, {"again", &SpendApproved::again, omit_absent}}};
  return form;
}

// Half of the SHA-256, 32 hex digits, taken over the hex text and not the decoded bytes, so the
// text must be kept exactly as the node gave it.
std::string review_fingerprint(std::string_view hex) { return sha256_hex(hex).substr(0, 32); }

std::pair<bool, uint64_t> inputs_still_unspent(const std::vector<std::pair<std::string, uint64_t>>& inputs) {
  uint64_t total = 0;
  for (const auto& [txid, vout] : inputs) {
    // The last argument includes the mempool, so a coin used by an unconfirmed transaction counts
    // as spent. The node answers null for a spent coin, which leaves no value; a failed call is
    // treated the same way. An empty list gives true and 0, so callers must refuse it themselves.
    auto out = sales::sales_account_rpc("gettxout", Json::array({txid, vout, true}));
    const auto value = out ? sats_of(json_member(*out, "value")) : std::nullopt;
    if (!value) return {false, 0};
    if (*value > std::numeric_limits<uint64_t>::max() - total) return {false, 0};
    total += *value;
  }
  return {true, total};
}

Result<SpendReview> wallet_link_review(const std::string& id) {
  std::lock_guard lock(wallet_link_lock());
  const auto home = link_home();
  const int64_t now = link_now_ms();
  auto state = load_wallet_link_state(home);
  if (!state) return std::move(state).take_error();
  // Checked with no fee at first, so expired, unknown or plainly oversized requests are turned
  // away before the node is asked for anything.
  auto checked = check_spend_request(*state, id, now, 0);
  if (!checked) return std::move(checked).take_error();
  const Req& req = checked->req;
  const auto change = change_address();
  Json outputs = Json::object();
  outputs[req.to] = rvn_text(req.sats);
  // The draft starts with no inputs; fundrawtransaction chooses the coins and adds the change.
  auto raw = sales::sales_account_rpc("createrawtransaction", Json::array({Json::array(), outputs}));
  if (!raw) return std::move(raw).take_error();
  Json options = Json::object();
  // The coins are not reserved, so an abandoned review ties nothing up. In return they may be
  // spent elsewhere before approval, which is why the approval asks about them again.
  options["lockUnspents"] = false;
  if (change) options["changeAddress"] = *change;
  auto funded = sales::sales_account_rpc("fundrawtransaction", Json::array({*raw, options}));
  if (!funded) {
    // Too little money is an answer for the owner and not an error: the review returns with
    // "short" set, and no draft is kept.
    if (node_says(funded.message(), NodeSaying::Insufficient)) {
      SpendReview short_review;
      short_review.id = id;
      short_review.short_ = true;
      return short_review;
    }
    return std::move(funded).take_error();
  }
  const Json* hex = json_member(*funded, "hex");
  if (!hex || !hex->is_string()) return fail("노드가 거래를 만들지 못했어요.");
  auto decoded = sales::sales_account_rpc("decoderawtransaction", Json::array({*hex}));
  if (!decoded) return std::move(decoded).take_error();
  const Json* vin = json_member(*decoded, "vin");
  if (!vin || !vin->is_array()) return fail(std::string(kUnreadableText));
  std::vector<std::pair<std::string, uint64_t>> inputs;
  for (const Json& in : *vin) {
    const Json* txid = json_member(in, "txid");
    const Json* vout = json_member(in, "vout");
    // A negative index is refused here because reading it as unsigned would turn it into a huge
    // one.
    if (!txid_text(txid) || !vout || !vout->is_number_integer() ||
        (!vout->is_number_unsigned() && vout->get<int64_t>() < 0))
      return fail(std::string(kUnreadableText));
    inputs.emplace_back(txid->get<std::string>(), vout->get<uint64_t>());
  }
  const Json* vout = json_member(*decoded, "vout");
  if (!vout || !vout->is_array()) return fail(std::string(kUnreadableText));
  uint64_t outputs_total = 0;
  int change_outputs = 0;
  bool paying = false;
  for (const Json& out : *vout) {
    const auto value = sats_of(json_member(out, "value"));
    if (!value) return fail(std::string(kUnreadableText));
    const Json* script = json_member(out, "scriptPubKey");
    const Json* addresses = script ? json_member(*script, "addresses") : nullptr;
    if (!addresses || !addresses->is_array() || addresses->size() != 1 || !(*addresses)[0].is_string())
      return fail("알 수 없는 출력이 있어요.");
    if (*value > std::numeric_limits<uint64_t>::max() - outputs_total) return fail(std::string(kAmountText));
    outputs_total += *value;
    const std::string& address = (*addresses)[0].get_ref<const std::string&>();
    // Only the first output with the exact address and amount counts as the payment. A second
    // identical one must pass as change like any other output, so a doubled payment to a stranger
    // is refused.
    if (!paying && address == req.to && *value == req.sats) {
      paying = true;
      continue;
    }
    auto owned = sales::sales_account_rpc("validateaddress", Json::array({address}));
    const Json* mine = owned ? json_member(*owned, "ismine") : nullptr;
    // Every output other than the payment must belong to this wallet. A failed question to the
    // node counts as not owned.
    if (!mine || *mine != true) return fail("거스름이 이 지갑으로 돌아오지 않는 거래라 멈췄어요.");
    ++change_outputs;
  }
  // A valid draft has at least one input, the payment and at most one change output.
  if (!paying || change_outputs > 1 || inputs.empty()) return fail("요청과 다른 거래가 만들어져 멈췄어요.");
  const auto [unspent, inputs_total] = inputs_still_unspent(inputs);
  if (!unspent) return fail(std::string(kReviewChangedText));
  if (inputs_total < outputs_total) return fail(std::string(kAmountText));
  // The fee is worked out from the coins and not taken from the node: inputs of 500,000,000 less a
  // payment of 300,000,000 and change of 199,900,000 leave 100,000.
  const uint64_t fee = inputs_total - outputs_total;
  const auto node_fee = sats_of(json_member(*funded, "fee"));
  if (!node_fee) return fail("노드가 수수료를 알려 주지 않았어요.");
  // The node's own figure may differ by one satoshi at most. The larger is on the left of each
  // subtraction because unsigned values would wrap below zero.
  if (fee > kMaxFee || (fee > *node_fee ? fee - *node_fee : *node_fee - fee) > 1) return fail("수수료가 이상해서 멈췄어요.");
  // State and time are the same as in the first check, so only the added fee can make this one
  // fail; hence the fixed message about the limit.
  if (auto again = check_spend_request(*state, id, now, fee); !again) return fail("수수료까지 합치면 오늘 한도를 넘어요.");
  const std::string fingerprint = review_fingerprint(hex->get_ref<const std::string&>());
  // Kept only after every check has passed, so the approval finds just drafts that were fully
  // examined. The fee and inputs are stored for its own checks.
  keep_review(home, id, DraftedPayment{hex->get<std::string>(), fingerprint, inputs, fee, now});
  SpendReview review;
  review.id = id;
  review.kind = req.kind;
  review.to = req.to;
  review.sats = std::to_string(req.sats);
  review.feeSats = std::to_string(fee);
  review.totalSats = std::to_string(add_saturating(req.sats, fee));
  review.fingerprint = fingerprint;
  review.phoneName = checked->link.name;
  review.expires = req.expires;
  // Compares the payee with the one address picked for change above, and asks the node nothing
  // further.
  review.isMine = change && *change == req.to;
  return review;
}

// Expects the fingerprint of a review made shortly before. The passphrase is the caller's object,
// and it is wiped before each return, whether or not it was needed.
Result<SpendApproved> wallet_link_approve(const std::string& id, const std::string& fingerprint,
                                          wallet::Passphrase& passphrase) {
  std::lock_guard lock(wallet_link_lock());
  auto key = load_or_create_link_key();
  if (!key) {
    passphrase.wipe();
    return std::move(key).take_error();
  }
  const auto home = link_home();
  const int64_t now = link_now_ms();
  auto state = load_wallet_link_state(home);
  if (!state) {
    passphrase.wipe();
    return std::move(state).take_error();
  }
  // Records the txid and sends the phone its result. Shared by a first payment and by a repeated
  // approval, which tells the phone once more.
  const auto send_result = [&](const std::string& txid) -> Status {
    auto recorded = record_spend_result(home, *key, id, txid, now);
    if (!recorded) return std::move(recorded).take_error();
    return publish_link_messages(home, *key, {{recorded->phone_key, "result", recorded->result}});
  };
  // A request already sent is answered with its stored txid and no second payment. This comes
  // before the app lock test, so it also works while the app is locked.
  if (auto it = state->requests.find(id); it != state->requests.end() && it->second.status == "sent" && it->second.txid) {
    passphrase.wipe();
    const std::string txid = *it->second.txid;
    if (Status again = send_result(txid); !again) return std::move(again).take_error();
    return SpendApproved{txid, true};
  }
  // Taken before the checks and handed on to the signing step, so locking the app at any moment in
  // between stops the payment.
  const AppLockTicket ticket = app_lock_ticket();
  if (!ticket.unlocked) {
    passphrase.wipe();
    return fail(ErrorKind::Locked, std::string(kAppLockedText));
  }
  const auto draft = reviewed(home, id);
  // The owner must approve the very draft that was shown: a missing draft, another fingerprint or
  // one that is too old all call for a new review.
  if (!draft || draft->fingerprint != fingerprint || now - draft->at >= kReviewTrustMs) {
    passphrase.wipe();
    return fail(std::string(kReviewChangedText));
  }
  state = load_wallet_link_state(home);
  if (!state) {
    passphrase.wipe();
    return std::move(state).take_error();
  }
  auto checked = check_spend_request(*state, id, now, draft->fee);
  if (!checked) {
    passphrase.wipe();
    return std::move(checked).take_error();
  }
  // The fee is stored before sending because spent_today adds it for requests in flight. Without
  // it, a lost send would count for too little.
  state->requests[id].fee = draft->fee;
  if (Status saved = save_wallet_link_state(home, *state); !saved) {
    passphrase.wipe();
    return std::move(saved).take_error();
  }
  const Req& req = checked->req;
  // Names the link, payee, amount and draft, so another draft of the same request gives a
  // different body for the journal.
  const std::string body = "link|" + req.link_id + "|" + req.to + "|" + std::to_string(req.sats) + "|" + fingerprint;
  Result<std::string> paid = fail("");
  {
    // From the wallet's first question to its relock, one wallet flow.
    wallet::WalletSession session;
    // Time has passed since the review and the coins were not reserved. If one is gone, the draft
    // can no longer be used and is forgotten.
    if (!inputs_still_unspent(draft->inputs).first) {
      forget_review(home, id);
      passphrase.wipe();
      return fail(std::string(kReviewChangedText));
    }
    auto info = sales::sales_account_rpc("getwalletinfo", Json::array());
    if (!info) {
      passphrase.wipe();
      return std::move(info).take_error();
    }
    const Json* until = json_member(*info, "unlocked_until");
    // The node reports 0 for a locked wallet and leaves the member out for an unencrypted one. A
    // wallet that is already open needs no passphrase here and is not locked afterwards.
    const bool needs_unlock = until && until->is_number_integer() && until->get<int64_t>() == 0;
    if (needs_unlock) {
      if (!passphrase.given() || passphrase.text().empty()) {
        passphrase.wipe();
        return fail(ErrorKind::Locked, "지갑이 잠겨 있어요. 암호를 넣어 주세요.");
      }
      // The node closes the wallet by itself after 30 seconds, which covers the case where the
      // relock below fails.
      Json params = Json::array({passphrase.text(), 30});
      passphrase.wipe();
      auto unlocked = sales::sales_account_rpc("walletpassphrase", std::move(params));
      if (!unlocked) return fail(ErrorKind::WrongPassphrase, "암호가 맞지 않거나 지갑을 열지 못했어요.");
    }
    passphrase.wipe();
    // The result is held until after the relock, so the wallet is locked again after a failed send
    // as well.
    paid = sign_and_send_spend(id, home, body, draft->hex, ticket.count);
    if (needs_unlock) (void)sales::sales_account_rpc("walletlock", Json::array());
  }
  if (!paid) return std::move(paid).take_error();
  forget_review(home, id);
  note_own_spend_txid(*paid);
  // The coins have gone out by now. An error from here concerns recording the payment or telling
  // the phone, not the payment itself.
  if (Status told = send_result(*paid); !told) return std::move(told).take_error();
  return SpendApproved{*paid, std::nullopt};
}

}  // namespace qs::wallet_link
