/*
 * Carries a phone's money request through its automatic send and seals the replies to views. A
 * send starts with claim_request_for_send; then the request is either parked by one of the hold
 * functions or started by mark_request_sending, and a started one ends in record_send_outcome. The
 * ids in auto_taken tie these steps together while the lock is released between them: a claim
 * lasts until the request is parked, refused at the start or given its outcome. A path that skips
 * all three would leave the request claimed.
 */
#include "pairing/desk_requests.h"

#include <algorithm>

#include "base/json.h"
#include "base/record_write.h"
#include "pairing/channel_messages.h"
#include "pairing/desk_host.h"
#include "pairing/peer_sealing.h"

namespace qs::pairing {

namespace {

// The pointer leads into the requests vector, so it must not be kept past a change to that vector
// or beyond the lock.
PhoneRequest* find_request(DeskPairingState& state, const std::string& id) {
  const auto it = std::find_if(state.requests.begin(), state.requests.end(), [&](const PhoneRequest& r) { return r.id == id; });
  return it == state.requests.end() ? nullptr : &*it;
}

bool may_send_automatically(const Perms& p) { return p.request && p.money == "phone" && p.daily_limit_rvn <= 1000; }

}  // namespace

// With a limit of 100 RVN and 30 sent in the last day, 70 are left; with 120 sent the result is 0,
// not a negative amount. An unknown phone and a limit above 1000 also give 0.
Amount phone_limit_left_rvn(const DeskPairingState& state, std::string_view sign, int64_t now_ms) {
  const auto it = std::find_if(state.peers.begin(), state.peers.end(), [&](const Peer& p) { return p.sign == sign; });
  if (it == state.peers.end() || it->perms.money != "phone" || it->perms.daily_limit_rvn > 1000) return Amount();
  const Amount limit = Amount::from_sats(static_cast<int64_t>(it->perms.daily_limit_rvn) * Amount::kPerRvn);
  const Amount spent = auto_sent_last_day(state, sign, now_ms);
  return limit < spent ? Amount() : limit - spent;
}

void answer_phone_view(DeskPairingState& state, const std::optional<Json>& answer, const std::string& re,
                       std::string_view kind, const std::string& sign, int64_t now_ms, DeskActions& actions) {
  if (!answer || !answer->is_object()) {
    send_to_peer(state, sign, re, "denied", Json{{"re", re}, {"reason", "unavailable"}}, now_ms, actions);
    return;
  }
  Json body = *answer;
  body["re"] = re;
  if (kind == "view.wallet") {
    if (Peer* peer = find_peer_by_sign(state.peers, sign)) body["perms"] = record_json(peer->perms);
    body["limit_left_rvn"] = amount_json(phone_limit_left_rvn(state, sign, now_ms));
  }
  // Trimming comes after the other fields are in place, so it sees the complete body.
  trim_reply_list(body, kind == "view.wallet" ? "assets" : "certs");
  send_to_peer(state, sign, re, std::string(kind) + ".r", std::move(body), now_ms, actions);
}

std::optional<SendClaim> claim_request_for_send(DeskPairingState& state, const std::string& id) {
  if (state.auto_taken.count(id)) return std::nullopt;
  PhoneRequest* r = find_request(state, id);
  if (!r || (r->status != "sending" && r->status != "waiting_unlock")) return std::nullopt;
  // Taken under the same lock as the check above, so a second caller finds the id and gets
  // nothing.
  state.auto_taken.insert(id);
  SendClaim claim{r->peer, "", Amount()};
  if (r->body.is_object()) {
    if (const auto to = r->body.find("to"); to != r->body.end() && to->is_string()) claim.to = to->get<std::string>();
    // A missing, non-numeric or unacceptable amount leaves 0 in the claim, and the claim itself
    // still stands.
    if (const auto a = r->body.find("amount_rvn"); a != r->body.end() && a->is_number())
      claim.amount = rvn_amount_units(a->get<double>()).value_or(Amount());
  }
  return claim;
}

namespace {

// Parks the request until the wallet can be used; the phone is told when
// it starts waiting or the reason changes.
void hold_request(DeskPairingState& state, const std::string& id, const std::string& sign, std::string_view note,
                  int64_t now_ms, DeskActions& actions) {
  PhoneRequest* r = find_request(state, id);
  bool tell = false;
  if (r) {
    // Compared before the fields are overwritten; afterwards the old and new values would always
    // match. Parking again for the same reason stays silent, while a change from wallet_locked to
    // node_starting is told.
    tell = r->status != "waiting_unlock" || r->note != note;
    r->status = "waiting_unlock";
    r->note = std::string(note);
  }
  save_requests(state);
  if (tell)
    send_to_peer(state, sign, id, "req.status", Json{{"re", id}, {"status", "queued"}, {"note", note}}, now_ms,
                 actions);
  // Letting go of the claim is what allows a later attempt to take the parked request again.
  state.auto_taken.erase(id);
}

}  // namespace

void hold_request_wallet_locked(DeskPairingState& state, const std::string& id, const std::string& sign, int64_t now_ms,
                                DeskActions& actions) {
  hold_request(state, id, sign, "wallet_locked", now_ms, actions);
}

void hold_request_node_starting(DeskPairingState& state, const std::string& id, const std::string& sign, int64_t now_ms,
                                DeskActions& actions) {
  hold_request(state, id, sign, kNodeStartingNote, now_ms, actions);
}

bool mark_request_sending(DeskPairingState& state, const std::string& id) {
  PhoneRequest* r = find_request(state, id);
  Peer* peer = r ? find_peer_by_sign(state.peers, r->peer) : nullptr;
  // Checked again because the owner may have opened or declined the request, or unpaired the
  // phone, since the claim. On success the claim is kept until the outcome is recorded.
  if (!r || (r->status != "sending" && r->status != "waiting_unlock") || !peer || !may_send_automatically(peer->perms)) {
    state.auto_taken.erase(id);
    return false;
  }
  r->status = "sending";
  save_requests(state);
  return true;
}

void record_send_outcome(DeskPairingState& state, const Result<std::string>& sent, const std::string& id,
                         const std::string& sign, int64_t now_ms, DeskActions& actions) {
  // An unknown outcome is stored as "unknown" but told to the phone as "failed" with the note
  // "unknown", so the phone can tell it from a send that did fail.
  const bool unknown = !sent && sent.error_kind() == ErrorKind::SentUnknown;
  const char* status = sent ? "done" : unknown ? "unknown" : "failed";
  Json body{{"re", id}};
  if (sent) {
    body["status"] = "done";
    body["txid"] = *sent;
  } else {
    body["status"] = "failed";
    body["note"] = unknown ? "unknown" : "send_failed";
  }
  // The request may be gone by now; the claim is still released and the phone still hears the
  // outcome.
  if (PhoneRequest* r = find_request(state, id)) {
    r->status = status;
    r->txid = sent ? std::optional<std::string>(*sent) : std::nullopt;
    if (!sent && !unknown) r->note = "send_failed";
  }
  save_requests(state);
  state.auto_taken.erase(id);
  body["limit_left_rvn"] = amount_json(phone_limit_left_rvn(state, sign, now_ms));
  send_to_peer(state, sign, id, "req.status", std::move(body), now_ms, actions);
}

}  // namespace qs::pairing
