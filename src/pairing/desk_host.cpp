/*
 * Handles events that phones send to the desk and returns the actions the caller has to carry out.
 * An event whose room is that of the open offer is read as a hello; the others must come from a
 * paired phone, be opened with its channel key and pass the time, replay and sequence checks
 * before a decision is made. Replies are sealed, queued as actions and mostly cached, so that a
 * repeated message can get its old answer again. Everything works directly on the DeskPairingState
 * passed in, and no lock is taken here.
 */
#include "pairing/desk_host.h"

#include <algorithm>

#include "base/json.h"
#include "base/record_write.h"
#include "base/text.h"
#include "crypto/wipe_json.h"
#include "pairing/channel_messages.h"
#include "pairing/offer_keys.h"
#include "pairing/peer_sealing.h"
#include "pairing/request_filters.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {

namespace {

// The limits ending in 999 are compared with >, so they take effect at the round value: an event
// id is forgotten once it is 60,000 ms old.
constexpr int64_t kSeenEventsMs = 59'999;
constexpr int64_t kDayMs = 86'400'000;
constexpr int64_t kFutureSlackMs = 300'000;
constexpr int64_t kSeqWindow = 64;
constexpr size_t kMaxRxSeen = 5000;
constexpr int64_t kReplyResendMs = 29'999;
constexpr int64_t kReplyCacheMs = 86'399'999;
constexpr size_t kMaxReplyCache = 2000;

// Why an event was dropped, and whose message it was where known.
struct Refusal {
  std::string_view code;
  std::string sign;
  std::string id;
};

DeskActions refuse(DeskPairingState& state, const Refusal& r, int64_t now, DeskActions actions = {}) {
  count_drop(state, r.code);
  // Only a replayed channel message arrives with both sign and id. It gets the cached reply again,
  // but not until 30 seconds after that reply was last sent; setting `at` restarts the wait.
  if (!r.sign.empty() && !r.id.empty()) {
    const auto it = state.reply_cache.find({r.sign, r.id});
    if (it != state.reply_cache.end() && now - it->second.at > kReplyResendMs) {
      it->second.at = now;
      actions.push_back(SendAction{it->second.event});
    }
  }
  return actions;
}

// Wipes a decrypted message when it goes out of scope.
struct WipeOnExit {
  Json& value;
  ~WipeOnExit() { wipe_json_value(value); }
};

DeskActions handle_hello(DeskPairingState& state, const Json& raw, const ChannelEvent& event, int64_t now) {
  if (state.pending && offer_lapsed(*state.pending, now)) state.pending.reset();
  if (!state.pending || event.room != state.pending->room) return refuse(state, {"unknown_room"}, now);
  PendingPairing& pending = *state.pending;
  auto opened = open_channel_event(RoomKey{pending.room, pending.hello_key}, raw);
  if (!opened) return refuse(state, {"decrypt_failed"}, now);
  // Declared after `opened`, so it is destroyed first and wipes the message while that still
  // exists. Each return below is covered.
  WipeOnExit wipe{opened->message};
  auto hello = parse_pairing_hello(opened->message);
  if (!hello) return refuse(state, {"bad_hello"}, now);
  // The channel keys are derived from the key named inside the hello, so it must be the one the
  // event came under.
  if (hello->phone_sign != event.pubkey) return refuse(state, {"sender_mismatch"}, now);

  DeskActions actions;
  const auto send_reject = [&](std::string_view reason) {
    auto sealed = seal_pairing_reject(pending, state.keys, event.id, reason, now);
    if (!sealed) return refuse(state, {"seal_failed"}, now);
    actions.push_back(SendAction{std::move(*sealed)});
    return actions;
  };
  if (!pending.used_by) {
    // An offer outlives its QR code for a while; a first hello in that time is told "expired"
    // rather than dropped.
    if (now > pending.qr_live_until) return send_reject("expired");
    const std::string desk_sign = desk_sign_hex(state.keys);
    const std::string desk_dh = desk_dh_hex(state.keys);
    auto keys = derive_channel_keys(state.keys.dh_sk, pending.secret,
                                    ChannelParties{desk_sign, desk_dh, hello->phone_sign, hello->phone_dh});
    if (!keys) return refuse(state, {"bad_peer_key"}, now);
    auto fingerprint = pairing_fingerprint(hello->phone_sign, hello->phone_dh);
    if (!fingerprint) return refuse(state, {"bad_peer_key"}, now);
    // Set only after both derivations have succeeded, so a hello with a bad key does not use up
    // the offer.
    pending.used_by = event.id;
    // The phone is not a peer yet: its keys and details are only held in the offer.
    HeldHello held;
    held.event_id = event.id;
    held.sign = hello->phone_sign;
    held.dh = hello->phone_dh;
    held.name = hello->name;
    held.fingerprint = std::move(*fingerprint);
    held.sas = keys->sas;
    held.want = hello->want;
    held.ts = hello->ts;
    held.received_at = now;
    held.ch_room = keys->room;
    held.ch_key = keys->key;
    pending.hello = std::move(held);
    actions.push_back(ChangedAction{});
    return actions;
  }
  // The hello that took the offer is dropped without an answer when it comes again. A different
  // one is rejected: "code_used" while the QR is live, "expired" after that.
  if (*pending.used_by == event.id) return refuse(state, {"replay"}, now);
  return send_reject(now > pending.qr_live_until ? "expired" : "code_used");
}

void handle_request(DeskPairingState& state, const Peer& peer, const std::string& id, const std::string& t,
                    const Json& body, std::string_view mode, int64_t now, DeskActions& actions) {
  const std::string sign = peer.sign;
  if (!check_secret_fields(body)) {
    send_to_peer(state, sign, id, "denied", Json{{"re", id}, {"reason", "bad_request"}}, now, actions);
    return;
  }
  PhoneRequest request;
  request.id = id;
  request.peer = sign;
  request.peer_name = peer.name;
  request.t = t;
  // Only the bounded copy is stored; the amount below is read from the full body.
  request.body = bounded_request_body(body);
  request.mode = std::string(mode);
  request.status = mode == "auto" ? "sending" : "waiting";
  request.received_at = now;
  request.expires_at = now + kRequestLifetimeMs;
  if (mode == "auto") {
    const auto amount = body.find("amount_rvn");
    // decide_phone_request has already converted this same number before answering "auto", so the
    // conversion succeeds here too.
    if (amount != body.end() && amount->is_number())
      if (const auto units = rvn_amount_units(amount->get<double>())) request.amount_sats = units->sats();
  }
  // A repeat is neither saved nor answered, whereas a phone that is turned away as busy is told
  // so.
  switch (add_phone_request(state.requests, std::move(request), now)) {
    case AddRequest::Repeated:
      return;
    case AddRequest::Busy:
      send_to_peer(state, sign, id, "denied", Json{{"re", id}, {"reason", "busy"}}, now, actions);
      return;
    case AddRequest::Added:
      break;
  }
  // Saving comes before the automatic send is handed to the caller, so the request is put on
  // record first.
  save_requests(state);
  actions.push_back(ChangedAction{});
  if (mode == "auto") {
    actions.push_back(AutoSendAction{id});
    return;
  }
  // A guest QR request comes in with mode "process" but is still stored as "waiting", and the
  // phone hears "queued".
  const char* status = t == "req.guestqr" ? "queued" : "desktop_confirm";
  send_to_peer(state, sign, id, "req.status", Json{{"re", id}, {"status", status}}, now, actions);
}

DeskActions handle_message(DeskPairingState& state, const Json& raw, const ChannelEvent& event, int64_t now) {
  Peer* peer = find_peer_by_sign(state.peers, event.pubkey);
  if (!peer) return refuse(state, {"unknown_device"}, now);
  // Copied because forget_peer removes the entry that `peer` points to, while the name is still
  // needed.
  const std::string sign = peer->sign;
  if (event.room != peer->ch_room) return refuse(state, {"wrong_room", sign}, now);
  const auto key = lower_hex_32(peer->ch_key);
  if (!key) return refuse(state, {"decrypt_failed", sign}, now);
  auto opened = open_channel_event(RoomKey{peer->ch_room, SecretKey(*key)}, raw);
  if (!opened) return refuse(state, {"decrypt_failed", sign}, now);
  WipeOnExit wipe{opened->message};
  const Json& message = opened->message;
  if (auto read = parse_channel_message(message, MessageDirection::FromPhone); !read)
    return refuse(state, {read.error().code.empty() ? kBadMessage : read.error().code, sign}, now);
  const int64_t ts = whole_number(message["ts"]).value_or(0);
  const int64_t seq = whole_number(message["seq"]).value_or(0);
  const std::string id = message["id"].get<std::string>();
  const std::string t = message["t"].get<std::string>();
  // Exactly one day old still passes, as does a clock running up to five minutes ahead.
  if (ts < now - kDayMs) return refuse(state, {"stale", sign}, now);
  if (ts > now + kFutureSlackMs) return refuse(state, {"future", sign}, now);
  auto& seen = peer->rx_seen;
  // Entries are appended as they arrive, so the outdated ones sit at the front and go in one
  // erase.
  seen.erase(seen.begin(), std::find_if(seen.begin(), seen.end(), [&](const auto& e) { return now - e.second <= kDayMs; }));
  // Tested before the sequence number, so that a repeat of an old message gets its cached reply
  // instead of "old_seq".
  if (std::any_of(seen.begin(), seen.end(), [&](const auto& e) { return e.first == id; }))
    return refuse(state, {"replay", sign, id}, now);
  // Messages may arrive out of order within the window: after 100, number 37 is still taken and 36
  // is refused.
  if (seq <= peer->rx_last_seq - kSeqWindow) return refuse(state, {"old_seq", sign}, now);

  // Reached only when all checks have passed; a message refused above does not mark its id as
  // seen.
  seen.emplace_back(id, now);
  if (seen.size() > kMaxRxSeen) seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seen.size() - kMaxRxSeen));
  // A late message with a lower number must not move the window back.
  peer->rx_last_seq = std::max(peer->rx_last_seq, seq);
  peer->last_used = now;

  DeskActions actions;
  // Handled ahead of the decision, so unpairing works whatever the permissions say. `peer` must
  // not be used after forget_peer.
  if (t == "unpair") {
    forget_peer(state, sign, now);
    actions.push_back(ChangedAction{});
  } else {
    const Json perms = record_json(peer->perms);
    const Json& body = message["body"];
    // The day's total is taken before this request is added, so its own amount is not counted
    // twice.
    const RequestDecision decision = decide_phone_request(perms, t, body, auto_sent_last_day(state, sign, now));
    if (!decision.allowed) {
      send_to_peer(state, sign, id, "denied", Json{{"re", id}, {"reason", std::string(decision.text)}}, now, actions);
    } else if (t == "ping") {
      // A pong does not go through send_to_peer and is not cached, so a repeated ping gets no
      // second one.
      auto pong = seal_for_peer(state.peers, state.keys, sign, "pong", Json::object(), now);
      if (pong)
        actions.push_back(SendAction{std::move(*pong)});
      else
        count_drop(state, pong.message());
    } else if (t == "view.wallet" || t == "view.certs" || t == "view.sales") {
      actions.push_back(ViewAction{sign, id, t});
    } else if (t == "req.send" || t == "req.cert" || t == "req.guestqr") {
      handle_request(state, *peer, id, t, body, decision.text, now, actions);
    }
  }
  // The seen ids, sequence number and time of use have changed even where no reply was sent.
  save_peers(state);
  return actions;
}

}  // namespace

DeskActions handle_phone_channel_event(DeskPairingState& state, const Json& raw, int64_t now_ms) {
  std::erase_if(state.seen_events, [&](const auto& e) { return now_ms - e.second > kSeenEventsMs; });
  auto event = parse_channel_event(raw);
  if (!event) {
    count_drop(state, "bad_event");
    return {};
  }
  // The id is noted before any other work, so an event delivered again by another relay ends here,
  // without even a drop being counted.
  if (!state.seen_events.emplace(event->id, now_ms).second) return {};
  if (state.pending && offer_lapsed(*state.pending, now_ms)) state.pending.reset();
  if (state.pending && state.pending->room == event->room) return handle_hello(state, raw, *event, now_ms);
  return handle_message(state, raw, *event, now_ms);
}

void send_to_peer(DeskPairingState& state, std::string_view sign, std::string_view reply_to, std::string_view type,
                  Json body, int64_t now_ms, DeskActions& actions) {
  auto event = seal_for_peer(state.peers, state.keys, sign, type, std::move(body), now_ms);
  if (!event) {
    count_drop(state, event.message());
    return;
  }
  std::erase_if(state.reply_cache, [&](const auto& e) { return now_ms - e.second.at > kReplyCacheMs; });
  // An overfull cache is emptied as a whole, then the new reply goes in. The only loss is that
  // earlier messages, if repeated, get no answer.
  if (state.reply_cache.size() > kMaxReplyCache) state.reply_cache.clear();
  state.reply_cache[{std::string(sign), std::string(reply_to)}] = CachedReply{*event, now_ms};
  actions.push_back(SendAction{std::move(*event)});
  save_peers(state);
}

// The room has to be retired before the peer is removed, because it is read from the peer's entry.
// Only requests still waiting are declined; one already "sending" keeps its status.
void forget_peer(DeskPairingState& state, std::string_view sign, int64_t now_ms) {
  for (const auto& p : state.peers)
    if (p.sign == sign) state.retired_rooms.emplace_back(p.ch_room, now_ms);
  remove_peers_by_sign(state.peers, sign);
  std::erase_if(state.reply_cache, [&](const auto& e) { return e.first.first == sign; });
  for (auto& r : state.requests)
    if (r.peer == sign && (r.status == "waiting" || r.status == "waiting_unlock")) {
      r.status = "declined";
      r.note = "unpaired";
    }
  save_peers(state);
  save_requests(state);
}

Amount auto_sent_last_day(const DeskPairingState& state, std::string_view sign, int64_t now_ms) {
  return peer_auto_spent_sats(state.requests, sign, now_ms);
}

// Cuts a phone's body down to a bounded size. Nulls and nested objects are left out but still
// count towards the 24 members. Names that become equal when cut share one entry, and the later
// value wins.
Json bounded_request_body(const Json& body) {
  Json out = Json::object();
  if (!body.is_object()) return out;
  size_t taken = 0;
  for (const auto& [key, value] : body.items()) {
    if (taken++ == 24) break;
    const std::string name(utf8_prefix(key, 40));
    if (value.is_boolean() || value.is_number()) {
      out[name] = value;
    } else if (value.is_string()) {
      out[name] = std::string(utf8_prefix(value.get_ref<const std::string&>(), 500));
    } else if (value.is_array()) {
      Json texts = Json::array();
      size_t seen = 0;
      for (const auto& element : value) {
        // Elements that are not text count towards the 60 as well: in an array of 60 numbers
        // followed by a text, the text is never reached and the result is empty.
        if (seen++ == 60) break;
        if (element.is_string()) texts.push_back(std::string(utf8_prefix(element.get_ref<const std::string&>(), 80)));
      }
      out[name] = std::move(texts);
    }
  }
  return out;
}

}  // namespace qs::pairing
