#pragma once
// Sealing for one paired phone and the small shared steps of the desk's
// pairing operations: finding and removing phones, saving the files the
// state changed, counting refusals.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "pairing/desk_state.h"

namespace qs::pairing {

// The desk's signing identity.
EventSigner desk_signer(const DeviceKeys& keys);
// Its keys as lower-case hex.
std::string desk_sign_hex(const DeviceKeys& keys);
std::string desk_dh_hex(const DeviceKeys& keys);

Peer* find_peer_by_sign(std::vector<Peer>& peers, std::string_view sign);
// Wipes the channel key of every phone with that sign, then removes them.
void remove_peers_by_sign(std::vector<Peer>& peers, std::string_view sign);

// 32 lower-case hex digits of fresh randomness.
std::string new_message_id();

// Seals a channel message to the phone with its next sequence number,
// which it then raises. "unknown_device", "bad_store" or a sealing code.
Result<ChannelEvent> seal_for_peer(std::vector<Peer>& peers, const DeviceKeys& keys, std::string_view sign,
                                   std::string_view type, Json body, int64_t now_ms);

// Refuses the held hello with `reason` on the pairing room and releases
// it (the QR stays pending). Nothing when no hello is held or sealing fails.
std::optional<ChannelEvent> refuse_pending_hello(PendingPairing& pending, const DeviceKeys& keys,
                                                 std::string_view reason, int64_t now_ms);

// The reject of a hello event on the pending pairing room.
Result<ChannelEvent> seal_pairing_reject(const PendingPairing& pending, const DeviceKeys& keys,
                                         std::string_view hello_event_id, std::string_view reason, int64_t now_ms);

// Shortens the list under `key` until the reply's JSON is at most 3600
// bytes, each time to three quarters, with "more" set to the number cut.
void trim_reply_list(Json& reply, std::string_view key);

void count_drop(DeskPairingState& state, std::string_view code);

// Saves of the state's files; a failure is logged and otherwise ignored.
void save_peers(const DeskPairingState& state);
void save_requests(const DeskPairingState& state);
void save_settings(const DeskPairingState& state);

}  // namespace qs::pairing
