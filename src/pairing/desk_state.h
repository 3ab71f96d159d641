#pragma once
// The desk side's pairing state in memory: the pairing settings, the paired
// phones and the pairing offer of a shown QR, if any. Key material is wiped
// when it is released.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/secure.h"
#include "pairing/pairing_records.h"

namespace qs::pairing {

// A phone's hello that arrived for the offer and waits for the owner.
struct HeldHello {
  std::string event_id;
  std::string sign;
  std::string dh;
  std::string name;
  std::string fingerprint;
  int64_t received_at = 0;  // ms
  std::string ch_room;
  Secret<32> ch_key;
};

// The offer that a shown pairing QR carries.
struct PendingPairing {
  std::string room;  // where the phone's hello is expected
  Secret<32> hello_key;
  Secret<16> secret;
  std::optional<std::string> used_by;
  std::optional<HeldHello> hello;  // present once a hello arrived
  int64_t qr_live_until = 0;       // ms: (whole second of showing + 120) * 1000
};

// An unanswered offer lapses this long after its QR stopped being live.
inline constexpr int64_t kPendingGraceMs = 300000;

struct DeskPairingState {
  Settings settings;
  std::vector<Peer> peers;  // in pairing order
  std::optional<PendingPairing> pending;
};

}  // namespace qs::pairing
