#pragma once
// Disconnecting a device: its certificates join the revocation list, and
// with a key list a new data key is sealed to every remaining device. Also
// the owner's texts of a disconnection.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "lan_sync/lan_key_list.h"

namespace qs::lan_sync {

struct RotationInput {
  std::string store_key;
  std::string store_id;
  std::optional<KeyList> keys;
  const Json* revocation_list = nullptr;
  std::vector<Json> history;
  std::string device_id;
  int64_t now_ms = 0;
  StoreSigner signer;
  RandomSource random = system_random();
};

struct Rotation {
  std::shared_ptr<const Json> revocation_list;  // the new signed list
  std::optional<KeyList> keys;                  // with a key list given
  int sealed = 0;                               // envelopes sealed
};

// The rotation, or its failure: "rotation", "list", "list-time", "history",
// "unknown-device", "prune-required", "sign", "data-key: ...",
// "repeated-rng", "seal" or a key list error name.
std::variant<Rotation, std::string> rotate_lan_keys(RotationInput input);

// The walk over stored certificates for one device: from `position`, the
// id of the next certificate that reads (signature member required) and
// names the device, with `position` past it; nothing at the end.
std::optional<std::string> device_cert_label(std::span<const Json> records, std::string_view device_id,
                                             size_t& position);

std::string disconnect_error_text(std::string_view code);
std::string disconnect_prompt_text(std::string_view device_name, int remaining);

}  // namespace qs::lan_sync
