#pragma once
// Issuing a device's certificate with its share of the data key: checked
// against the revocation list in force and the store's history, signed,
// checked again as a device would be, and its session added to the key
// list. Writes nothing; the approval stores what it gives.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"
#include "lan_sync/lan_key_list.h"

namespace qs::lan_sync {

inline constexpr int64_t kApprovalValidityMs = 604800000;  // seven days

struct IssueInput {
  std::string store_key;
  std::string store_id;
  const Json* revocation_list = nullptr;
  std::vector<Json> history;
  std::string device_pubkey;
  std::string role;
  std::optional<KeyList> keys;  // none: the store's first data key
  int64_t validity_ms = kApprovalValidityMs;
  int64_t issued_at = 0;
  StoreSigner signer;
  RandomSource random = system_random();
};

struct IssuedCert {
  std::shared_ptr<const Json> cert;
  KeyList keys;
};

// The certificate and key list, or the first failure's name ("list",
// "history", "cert-shape", "cert", "duplicate-serial", "sign", a certificate
// error name, "data-key: version", "data-key: rng", "seal").
std::variant<IssuedCert, std::string> issue_device_cert(IssueInput input);

}  // namespace qs::lan_sync
