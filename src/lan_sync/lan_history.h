#pragma once
// What the key and revocation updates decide on: whether a new revocation
// list may replace the one in use (never an older or a shrunk one), and the
// history of issued certificates read back and checked.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"

namespace qs::lan_sync {

struct ListAccepted {
  std::shared_ptr<const Json> list;
};
struct ListNotNewer {};
// 0 "shape", 1 "signature", 2 "other-store", 10 "rollback", 11 "shrunk".
struct ListRefused {
  int code = 0;
};
using ListDecision = std::variant<ListAccepted, ListNotNewer, ListRefused>;
std::string_view list_refusal_name(int code);

ListDecision accept_revocation_list(const Json* in_use, const Json& candidate, std::string_view store_id,
                                    std::string_view store_key_hex);

// The certificates ordered by serial, the same serial twice only with equal
// texts; nothing ("history") for the first that fails.
std::optional<std::vector<Json>> build_device_history(const std::vector<Json>& certs, std::string_view store_key_hex,
                                                      std::string_view store_id);

}  // namespace qs::lan_sync
