/*
 * Carries a pairing offer from its QR to a paired phone, and moves the phones' requests on as time
 * passes or the wallet unlocks. An offer sits in state.pending; a hello held inside it is either
 * approved, which turns its channel key and room into a Peer, or refused by the sweep once its
 * time is up. The functions change the state in place and hand back what is to be sent, as actions
 * or a sealed event. Time comes in as now_ms, so one call judges everything by the same instant.
 */
#include "pairing/pending_pairing.h"

#include <algorithm>
#include <set>

#include "base/json.h"
#include "base/record_write.h"
#include "pairing/channel_messages.h"
#include "pairing/desk_host.h"
#include "pairing/offer_keys.h"
#include "pairing/peer_sealing.h"
#include "pairing/request_filters.h"
#include "pairing/wire_rules.h"
#include "records/json_members.h"

namespace qs::pairing {

Result<OfferShown> start_pending_pairing(DeskPairingState& state, std::string_view desk_name,
                                         const std::optional<std::string>& lan, const std::vector<std::string>& relays,
                                         int64_t now_ms) {
  if (state.pending) {
    if (offer_lapsed(*state.pending, now_ms))
      state.pending.reset();
    else
      state.retired_rooms.emplace_back(state.pending->room, now_ms);
  }
  Secret<16> secret = random_secret<16>();
  // The old offer goes before the new one is built, so a failure below leaves none pending.
  state.pending.reset();
  // Whole seconds, rounded down: at 1,000,999 ms the offer runs to second 1120, which is 119,001
  // ms away and not the full 120,000. qr_live_until is set from this same figure, so the desk's
  // limit matches the one in the offer.
  const int64_t expires_secs = now_ms / 1000 + kQrLiveMs / 1000;
  std::string secret_hex = lower_hex_of(secret);
  PairingOffer offer{desk_sign_hex(state.keys), desk_dh_hex(state.keys), secret_hex, expires_secs,
                     std::string(desk_name), lan, relays};
  auto text = pairing_offer_text(offer);
  // Both hex copies are wiped ahead of the error check, so that a failed offer wipes them too.
  secure_wipe(secret_hex);
  secure_wipe(offer.c);
  if (!text) return std::move(text).take_error();
  RoomKey keys = pairing_hello_keys(secret);
  PendingPairing pending;
  pending.room = keys.room;
  pending.hello_key = keys.key;
  pending.secret = secret;
  pending.qr_live_until = expires_secs * 1000;
  state.pending = std::move(pending);
  state.retired_rooms.emplace_back(keys.room, now_ms);
  return OfferShown{std::move(*text), expires_secs};
}

Result<Approved> approve_pending_pairing(DeskPairingState& state, const Json& perms, std::string_view desk_name,
                                         const std::optional<std::string>& lan,
                                         const std::vector<std::string>& relays, int64_t now_ms) {
  std::set<std::string> rooms_before;
  for (const auto& p : state.peers) rooms_before.insert(p.ch_room);
  // Retires each room that a phone held at the start and none holds now: a phone that moves from
  // room A to room B leaves A here.
  const auto retire_gone = [&] {
    std::set<std::string> after;
    for (const auto& p : state.peers) after.insert(p.ch_room);
    for (const auto& room : rooms_before)
      if (!after.count(room)) state.retired_rooms.emplace_back(room, now_ms);
  };
  if (!state.pending) return fail("no_pending");
  if (!state.pending->hello) {
    if (offer_lapsed(*state.pending, now_ms)) state.pending.reset();
    return fail("no_pending");
  }
  HeldHello& held = *state.pending->hello;
  // A hello exactly 300,000 ms old can still be approved. An older one is left in place for
  // expire_stale_phone_requests, which seals the refusal for its phone.
  if (now_ms - held.received_at > kHelloDecisionMs) return channel_refusal(kPendingExpired);
  auto accept = build_accept_message(perms, desk_name, lan, relays, now_ms, 1);
  if (!accept) return std::move(accept).take_error();
  auto sealed = seal_channel_event(RoomKey{held.ch_room, held.ch_key}, desk_signer(state.keys), *accept, now_ms);
  if (!sealed) return std::move(sealed).take_error();
  auto granted = read_text<Perms>(json_write(perms));
  if (!granted) return fail("bad_accept");
  Peer peer;
  peer.sign = held.sign;
  peer.dh = held.dh;
  peer.name = held.name;
  peer.fingerprint = held.fingerprint;
  peer.ch_key = lower_hex_of(held.ch_key);
  peer.ch_room = held.ch_room;
  peer.perms = std::move(*granted);
  peer.paired_at = now_ms;
  peer.last_used = now_ms;
  // The accept counts as message 1; seal_for_peer adds one, so the next message is number 2.
  peer.tx_seq = 1;
  remove_peers_by_sign(state.peers, peer.sign);
  const std::string sign = peer.sign;
  state.peers.push_back(std::move(peer));
  // `held` refers into this hello and must not be used from here on.
  state.pending->hello.reset();
  retire_gone();
  return Approved{std::move(*sealed), sign};
}

DeskActions expire_stale_phone_requests(DeskPairingState& state, int64_t now_ms) {
  DeskActions actions;
  // The hello comes before the lapsed offer, because the refusal is sealed with that offer's room
  // and key.
  if (state.pending && state.pending->hello && now_ms - state.pending->hello->received_at > kHelloDecisionMs) {
    if (auto refusal = refuse_pending_hello(*state.pending, state.keys, "expired", now_ms))
      actions.push_back(SendAction{std::move(*refusal)});
    else
      state.pending->hello.reset();
    actions.push_back(ChangedAction{});
  }
  if (state.pending && offer_lapsed(*state.pending, now_ms))
    state.pending.reset();
  bool expired = false;
  std::vector<std::pair<std::string, std::string>> tell;  // (request id, phone)
  for (auto& r : state.requests)
    if ((r.status == "opened" || r.status == "waiting" || r.status == "waiting_unlock") && r.expires_at < now_ms) {
      r.status = "expired";
      expired = true;
      tell.emplace_back(r.id, r.peer);
    }
  // Sent after the loop, which holds references into state.requests, while send_to_peer is given
  // the whole state. The phone hears "rejected" with the note "expired"; the desk's own record has
  // the status "expired".
  for (const auto& [id, sign] : tell)
    if (find_peer_by_sign(state.peers, sign))
      send_to_peer(state, sign, id, "req.status", Json{{"re", id}, {"status", "rejected"}, {"note", "expired"}}, now_ms,
                   actions);
  if (expired) {
    save_requests(state);
    actions.push_back(ChangedAction{});
  }
  trim_phone_requests(state.requests, now_ms);
  return actions;
}

DeskActions recheck_waiting_unlock_requests(DeskPairingState& state, int64_t now_ms) {
  DeskActions actions;
  for (const auto& [id, sign] : unlock_waiting_requests(state.requests)) {
    const Peer* peer = find_peer_by_sign(state.peers, sign);
    // The cap of 1000 is tested before the multiplication, which keeps a huge stored
    // daily_limit_rvn out of the cast to a signed number.
    if (peer && peer->perms.request && peer->perms.money == "phone" && peer->perms.daily_limit_rvn <= 1000 &&
        auto_sent_last_day(state, sign, now_ms) <=
            Amount::from_sats(static_cast<int64_t>(peer->perms.daily_limit_rvn) * Amount::kPerRvn)) {
      actions.push_back(AutoSendAction{id});
      continue;
    }
    // No longer automatic, the request goes to the owner even if its phone was removed; peer is
    // then null and no message is sent.
    for (auto& r : state.requests)
      if (r.id == id && r.peer == sign) {
        r.status = "waiting";
        r.mode = "desktop_confirm";
        r.amount_sats.reset();
      }
    save_requests(state);
    if (peer) send_to_peer(state, sign, id, "req.status", Json{{"re", id}, {"status", "desktop_confirm"}}, now_ms, actions);
    actions.push_back(ChangedAction{});
  }
  return actions;
}

Json routes_object(const std::optional<std::string>& lan, const std::vector<std::string>& relays) {
  return Json{{"lan", lan ? Json(*lan) : Json(nullptr)}, {"relays", relays}};
}

DeskActions announce_routes(DeskPairingState& state, const std::optional<std::string>& lan,
                            const std::vector<std::string>& relays, int64_t now_ms) {
  Json routes = routes_object(lan, relays);
  if (state.settings.last_routes && json_value_equals_2(*state.settings.last_routes, routes)) return {};
  state.settings.last_routes = routes;
  save_settings(state);
  DeskActions actions;
  // Not kept to answer repeats: the phone asked nothing.
  std::vector<std::string> signs;
  for (const Peer& peer : state.peers) signs.push_back(peer.sign);
  for (const std::string& sign : signs) {
    auto sealed = seal_for_peer(state.peers, state.keys, sign, "relays", routes, now_ms);
    if (sealed) actions.push_back(SendAction{std::move(*sealed)});
  }
  // Each seal raised a phone's tx_seq; one save after the loop keeps all the new counts, so that a
  // restart goes on from them.
  save_peers(state);
  return actions;
}

}  // namespace qs::pairing
