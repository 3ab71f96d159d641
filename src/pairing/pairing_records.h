#pragma once
// Records of the pairing folder: the paired phones, the desktop's own
// pairing keys, the phones' requests and the pairing settings. Pairing
// times are Unix milliseconds.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"
#include "crypto/ec.h"
#include "crypto/secure.h"

namespace qs::pairing {

// What a paired phone may do.
struct Perms {
  bool view = false;
  bool request = false;
  std::string money;  // "phone" or "desktop"; any text reads
  uint64_t daily_limit_rvn = 0;
};
const RecordForm<Perms>& record_form(Tag<Perms>);

// One paired phone. ch_key is the channel's secret key.
struct Peer {
  std::string sign;         // 64 hex digits; identifies the phone
  std::string dh;           // X25519 public key, 64 hex digits
  std::string name;
  std::string fingerprint;  // "XXXX-XXXX-XX"
  std::string ch_key;       // 64 lower-case hex digits
  std::string ch_room;      // 64 lower-case hex digits
  Perms perms;
  int64_t paired_at = 0;
  int64_t last_used = 0;
  int64_t tx_seq = 0;
  int64_t rx_last_seq = 0;
  std::vector<std::pair<std::string, int64_t>> rx_seen;  // (message id, accepted at), oldest first
};
const RecordForm<Peer>& record_form(Tag<Peer>);

// "peers.json".
struct PeerBook {
  std::vector<Peer> peers;
};
const RecordForm<PeerBook>& record_form(Tag<PeerBook>);

// A request a paired phone sent; "requests.json" holds an array of them.
struct PhoneRequest {
  std::string id;
  std::string peer;  // the sender's Peer::sign
  std::string peer_name;
  std::string t;     // "req.cert", "req.send", "req.guestqr"
  Json body;         // as the phone sent it; null is a value here
  std::string mode;  // "desktop_confirm", "auto", "process"
  std::string status;
  int64_t received_at = 0;
  int64_t expires_at = 0;
  std::optional<uint64_t> amount_sats;
  std::optional<std::string> txid;
  std::optional<std::string> note;
};
const RecordForm<PhoneRequest>& record_form(Tag<PhoneRequest>);

// "settings.json" of the pairing folder.
struct Settings {
  bool public_backup = false;
  std::vector<std::string> extra_relays;
  std::optional<Json> last_routes;
  std::optional<int64_t> tz_offset_min;  // any i64; the range is the command's check
};
const RecordForm<Settings>& record_form(Tag<Settings>);

// How long a request waits before it expires (24 hours).
inline constexpr int64_t kRequestLifetimeMs = 86'400'000;
// Most requests kept in "requests.json".
inline constexpr size_t kMaxPhoneRequests = 500;

// After loading: a send that was under way when the program stopped has an
// unknown outcome.
void mark_interrupted_sends(std::vector<PhoneRequest>& requests);

// ---------------------------------------------------------------- device keys

// The desktop's own pairing keys ("device.json"); secrets wiped when released.
struct DeviceKeys {
  SecretKey sign_sk;  // secp256k1
  SecretKey dh_sk;    // X25519
  XOnlyPubKey sign_pub{};
  std::array<uint8_t, 32> dh_pub{};
};

inline constexpr std::string_view kBadDeviceKey = "bad_device_key";
inline constexpr std::string_view kRandomFailed = "random_failed";

// From the bytes of "device.json": the keys or "bad_device_key".
Result<DeviceKeys> read_device_keys(std::string_view bytes);
// The keys formed from two secrets; "bad_device_key" when the signing
// secret is not a valid secp256k1 key.
Result<DeviceKeys> device_keys_from(const SecretKey& sign_sk, const SecretKey& dh_sk);
// Fresh keys from the secure random source, or "random_failed".
Result<DeviceKeys> create_device_keys();
// {"v":1,"sign_sk":…,"dh_sk":…}; the caller wipes the text once written.
std::string write_device_keys(const DeviceKeys& keys);

}  // namespace qs::pairing
