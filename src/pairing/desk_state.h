#pragma once
// The desk side's pairing state in memory: the pairing files' records, the
// pairing offer of a shown QR, if any, and what the desk host remembers of
// recent events. Key material is wiped when it is released.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/files.h"
#include "crypto/secure.h"
#include "pairing/pairing_records.h"
#include "pairing/sealed_events.h"

namespace qs::pairing {

// A phone's hello that arrived for the offer and waits for the owner.
struct HeldHello {
  std::string event_id;
  std::string sign;
  std::string dh;
  std::string name;
  std::string fingerprint;
  std::string sas;  // the six-digit short code both screens show
  std::vector<std::string> want;
  int64_t ts = 0;           // the phone's clock in its hello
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

// An offer with no hello, more than kPendingGraceMs past its QR's life.
inline bool offer_lapsed(const PendingPairing& p, int64_t now_ms) {
  return !p.hello && now_ms - kPendingGraceMs > p.qr_live_until;
}

// The last reply sealed for a phone's message, resent to a repeat.
struct CachedReply {
  ChannelEvent event;
  int64_t at = 0;
};

struct DeskPairingState {
  Settings settings;
  fs::path folder;  // where the pairing files are saved; empty: not saved
  DeviceKeys keys;
  std::vector<Peer> peers;  // in pairing order
  std::vector<PhoneRequest> requests;  // oldest first
  std::vector<std::pair<std::string, int64_t>> retired_rooms;  // (room, retired at)
  std::optional<PendingPairing> pending;
  std::map<std::pair<std::string, std::string>, CachedReply> reply_cache;  // (sign, message id)
  std::map<std::string, int64_t> seen_events;  // event id -> handled at
  std::map<std::string, uint64_t> drop_counts;  // outcome code -> count
  std::set<std::string> auto_taken;  // request ids whose automatic send is under way
};

// What the desk does once the state's lock is released.
struct SendAction {
  ChannelEvent event;
};
struct ViewAction {
  std::string sign;
  std::string id;
  std::string t;
};
struct AutoSendAction {
  std::string request_id;
};
struct ChangedAction {};
using DeskAction = std::variant<SendAction, ViewAction, AutoSendAction, ChangedAction>;
using DeskActions = std::vector<DeskAction>;

}  // namespace qs::pairing
