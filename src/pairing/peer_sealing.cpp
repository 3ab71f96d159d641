/*
 * Seals messages from the desk to its phones and does the small steps on the pairing state that
 * other operations share. A paired phone is found by its sign, and its message is sealed under the
 * channel key and room kept in its entry; a hello is refused with the offer's own room and key
 * instead. Sealing changes memory only, so a caller that wants the raised sequence number on disk
 * calls save_peers afterwards.
 */
#include "pairing/peer_sealing.h"

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "pairing/channel_messages.h"
#include "pairing/pairing_folder.h"
#include "pairing/wire_rules.h"

namespace qs::pairing {

EventSigner desk_signer(const DeviceKeys& keys) { return {desk_sign_hex(keys), keys.sign_sk}; }
std::string desk_sign_hex(const DeviceKeys& keys) { return lower_hex_of(keys.sign_pub); }
std::string desk_dh_hex(const DeviceKeys& keys) { return lower_hex_of(keys.dh_pub); }

Peer* find_peer_by_sign(std::vector<Peer>& peers, std::string_view sign) {
  for (auto& p : peers)
    if (p.sign == sign) return &p;
  return nullptr;
}

void remove_peers_by_sign(std::vector<Peer>& peers, std::string_view sign) {
  std::erase_if(peers, [&](Peer& p) {
    if (p.sign != sign) return false;
    secure_wipe(p.ch_key);
    return true;
  });
}

std::string new_message_id() { return lower_hex_of(random_array<16>()); }

Result<ChannelEvent> seal_for_peer(std::vector<Peer>& peers, const DeviceKeys& keys, std::string_view sign,
                                   std::string_view type, Json body, int64_t now_ms) {
  Peer* peer = find_peer_by_sign(peers, sign);
  if (!peer) return fail("unknown_device");
  // The message takes the next number, but the counter moves only after sealing has succeeded:
  // with tx_seq 7 the message carries 8, and a failure leaves 7, so the next try uses 8 again.
  auto message = build_channel_message(type, new_message_id(), peer->tx_seq + 1, now_ms, std::move(body));
  if (!message) return std::move(message).take_error();
  const auto key = lower_hex_32(peer->ch_key);
  if (!key) return fail("bad_store");
  RoomKey room{peer->ch_room, SecretKey(*key)};
  auto event = seal_channel_event(room, desk_signer(keys), *message, now_ms);
  if (!event) return event;
  peer->tx_seq += 1;
  return event;
}

Result<ChannelEvent> seal_pairing_reject(const PendingPairing& pending, const DeviceKeys& keys,
                                         std::string_view hello_event_id, std::string_view reason, int64_t now_ms) {
  auto message = build_reject_message(std::string(hello_event_id), std::string(reason));
  if (!message) return std::move(message).take_error();
  return seal_channel_event(RoomKey{pending.room, pending.hello_key}, desk_signer(keys), *message, now_ms);
}

std::optional<ChannelEvent> refuse_pending_hello(PendingPairing& pending, const DeviceKeys& keys,
                                                 std::string_view reason, int64_t now_ms) {
  if (!pending.hello) return std::nullopt;
  // Sealed before the release, since the event id is read out of the held hello. The hello goes
  // even when sealing fails.
  auto event = seal_pairing_reject(pending, keys, pending.hello->event_id, reason, now_ms);
  pending.hello.reset();  // the channel key is wiped with it
  if (!event) return std::nullopt;
  return std::move(*event);
}

void trim_reply_list(Json& reply, std::string_view key) {
  const std::string k(key);
  if (!reply.is_object() || !reply.contains(k) || !reply[k].is_array()) return;
  const size_t start = reply[k].size();
  while (!reply[k].empty() && json_write(reply).size() > 3600) {
    Json& list = reply[k];
    // Cuts at three quarters rounded down, so even a single entry goes and the loop ends: 40
    // entries become 30, then 22, with "more" at 10, then 18. An emptied list ends it too, even if
    // the rest of the reply is still over 3600 bytes.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(list.size() * 3 / 4), list.end());
    reply["more"] = start - reply[k].size();
  }
}

void count_drop(DeskPairingState& state, std::string_view code) { ++state.drop_counts[std::string(code)]; }

namespace {

void report(const Status& saved) {
  // The text names the file and the system's reason; no key material.
  if (!saved) log_line("phone", saved.message());
}

}  // namespace

void save_peers(const DeskPairingState& state) {
  // With an empty folder name the state lives in memory only and nothing is written.
  if (!state.folder.empty()) report(save_peer_book(state.folder, PeerBook{state.peers}));
}
void save_requests(const DeskPairingState& state) {
  if (!state.folder.empty()) report(save_phone_requests(state.folder, state.requests));
}
void save_settings(const DeskPairingState& state) {
  if (!state.folder.empty()) report(save_pairing_settings(state.folder, state.settings));
}

}  // namespace qs::pairing
