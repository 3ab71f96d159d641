#pragma once
// What the desk does with a phone's request after the desk host stored it:
// the reply to a view, and the automatic send of a money request: claimed
// once, parked while the wallet is locked, started only while the phone
// may still send, and its outcome told to the phone. Run under the desk
// state's lock; the lock check and the send happen between them.
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/result.h"
#include "pairing/desk_state.h"

namespace qs::pairing {

// RVN the phone may still send automatically today (0 unless its money
// setting is "phone").
Amount phone_limit_left_rvn(const DeskPairingState& state, std::string_view sign, int64_t now_ms);

// Seals the view's answer (nothing: "denied" with "unavailable").
void answer_phone_view(DeskPairingState& state, const std::optional<Json>& answer, const std::string& re,
                       std::string_view kind, const std::string& sign, int64_t now_ms, DeskActions& actions);

struct SendClaim {
  std::string sign;
  std::string to;
  Amount amount;  // 0 when the body holds no amount a phone may send
};
// Takes the request for its automatic send; nothing when it is taken
// already or no longer waits to be sent.
std::optional<SendClaim> claim_request_for_send(DeskPairingState& state, const std::string& id);
// The wallet is locked: the request waits for an unlock (the phone told once).
void hold_request_wallet_locked(DeskPairingState& state, const std::string& id, const std::string& sign,
                                int64_t now_ms, DeskActions& actions);
// The node is still starting (its warm-up answer): the request waits, noted
// kNodeStartingNote, until the node answers (the phone told once).
inline constexpr std::string_view kNodeStartingNote = "node_starting";
void hold_request_node_starting(DeskPairingState& state, const std::string& id, const std::string& sign, int64_t now_ms,
                                DeskActions& actions);
// Whether the send may start now: the request still waits to be sent, its
// phone is still paired and may still send automatically. Otherwise the
// claim is let go and nothing is sent.
bool mark_request_sending(DeskPairingState& state, const std::string& id);
// The send's transaction id or failure text, stored and told to the phone.
void record_send_outcome(DeskPairingState& state, const Result<std::string>& sent, const std::string& id,
                         const std::string& sign, int64_t now_ms, DeskActions& actions);

}  // namespace qs::pairing
