#pragma once
// What a signed LAN request is checked against: the immutable key state
// (store key, key list, the revocation list in force and whether the data
// key was rotated for it), its fingerprint, and the request checks in
// their fixed order, each refusal with its code.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_fwd.h"
#include "lan_sync/lan_key_list.h"
#include "lan_sync/lan_records.h"

namespace qs::lan_sync {

struct LanKeyState {
  std::string store_key;
  std::string store_id;
  KeyList keys;
  std::optional<ListRead> revocation;                // none: no list in force
  std::shared_ptr<const Json> revocation_json;       // none: no list in force
  bool ready = true;                                 // false: "rotation-required"
};

LanKeyState build_lan_key_state(std::string store_key, std::string store_id, KeyList keys,
                                std::shared_ptr<const Json> revocation_json);
std::array<uint8_t, 32> lan_auth_fingerprint(const LanKeyState& state);

enum class LanRoute : uint8_t { push, pull, latest };
std::string_view lan_route_name(LanRoute route);

struct CheckedLanRequest {
  DeviceCertParts cert;
  std::shared_ptr<const Json> request;  // the value checked; cert.record points into it
  std::string cert_sig;
  std::string nonce;
  std::string chunk_id;  // push
  int64_t count = 0;     // push
  int64_t cursor = 0;    // pull
  int64_t not_after = 0;
  int64_t ts = 0;
  int64_t key_version = 0;
  std::string note;  // latest only: "", "expired" or "revoked"
};
// The push's "sealed" member of a checked request.
const Json& checked_sealed(const CheckedLanRequest& checked);

// The twelve-member object a device signs; nothing when "sealed" has no
// canonical text. Members the route lacks are null.
struct RequestFields {
  int64_t key_version = 0;
  std::string nonce;
  int64_t ts = 0;
  std::string chunk_id;
  int64_t count = 0;
  int64_t cursor = 0;
  const Json* sealed = nullptr;
};
std::optional<Json> lan_request_canonical(LanRoute route, const DeviceCertParts& cert, const RequestFields& fields);

// Whether a request nonce is already in the journal.
using NonceSeen = std::function<bool(std::string_view nonce)>;

// The checks that need no signature, made before a request takes one of
// the routes' slots: its shape and the serving clock (codes of the full
// check, which still follows), then whether the key list holds a session
// for its certificate as sent (its id, device and certificate signature).
// A request whose time is off or whose nonce was used cannot pass, but is
// told why only by the full check, where the certificate and the signature
// come first: a bad certificate sent with a used nonce is "bad-cert".
enum class LanSession : uint8_t { held, none, cannot_pass };
std::variant<LanSession, std::string> precheck_lan_request(const LanKeyState& state, const Json& request,
                                                           LanRoute route, int64_t now_ms, const NonceSeen& nonce_seen);

// The checks in order; the first failure gives its code ("shape",
// "old-protocol", "no-cert", "request-time", "other-store", "expired",
// "scope", "revoked", "bad-cert", "canonical", "bad-request-sig", "replay",
// "key-version").
std::variant<CheckedLanRequest, std::string> check_lan_request(const LanKeyState& state,
                                                               std::shared_ptr<const Json> request, LanRoute route,
                                                               int64_t now_ms, const NonceSeen& nonce_seen);

}  // namespace qs::lan_sync
