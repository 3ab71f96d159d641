#pragma once
// The issuing computer's key list ("keys.json"): the current data key, one
// session per issued certificate and the revocation state the key already
// accounts for; read, written, fingerprinted, tested against its own
// revocation list and compared so that no older list replaces a newer one.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "lan_sync/lan_keys.h"

namespace qs::lan_sync {

inline constexpr size_t kMaxSessions = 900;

struct SessionEntry {
  Secret<32> key;
  std::string device_id;
  std::string cert_sig;
  std::shared_ptr<const Json> envelope;  // may be absent
};

struct KeyList {
  std::vector<std::string> revoked_at_rotation;
  std::shared_ptr<const Json> revocations;  // the signed revocation list
  DataKey data_key;
  std::map<std::string, SessionEntry> sessions;  // by certificate id
  int64_t revocation_seq = 0;
};

enum class KeyListError : uint8_t {
  shape = 0,
  list = 1,
  meta = 2,
  revoked_session = 3,
  envelope = 4,
  rollback = 5,
};
// "keys-shape", "keys-list", ...
std::string_view key_list_error_name(KeyListError e);

// Nothing: error 0 ("keys-shape"). Envelopes are not examined here.
std::optional<KeyList> parse_key_list(const Json& value);
Json key_list_to_json(const KeyList& list);
// SHA-256 of the tag, a zero byte and the canonical text of the JSON form.
std::array<uint8_t, 32> key_list_fingerprint(const KeyList& list);
// Nothing when the list stands against its revocation list; else 1 to 4.
std::optional<KeyListError> check_key_list_revocations(const KeyList& list, std::string_view store_key_hex,
                                                       std::string_view store_id);
// Whether the candidate is at least as new as the list in use.
bool key_list_contains(const KeyList& candidate, const KeyList& in_use);

}  // namespace qs::lan_sync
