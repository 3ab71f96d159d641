#pragma once
// The daemon's settings as the owner tunes them: the catalogue of the five
// keys offered, reading their values, writing one of them, and applying
// one of three named profiles.
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::ipfs {

// [{key, label, type, what, cost, warn}] x 5, fixed.
Json ipfs_options();
// The `Value` of one key, or nothing on any failure (8 s).
std::optional<Json> ipfs_config_get(std::string_view key);
// {values, repo_size, storage_max, objects}.
Result<Json> ipfs_config_read();
// Only the catalogue's keys; anything else is refused before sending.
Result<Json> ipfs_config_write(std::string_view key, std::string_view value, bool is_json);
// "lowpower", "server" or "default-networking": {applied, needs_restart}.
Result<Json> apply_ipfs_profile(std::string_view name);

inline constexpr std::string_view kUnknownProfileText = "알 수 없는 프로파일입니다.";
inline constexpr std::string_view kKeyNotOfferedText = "IPFS 파일창고가 거부했습니다: 이 설정은 바꿀 수 없습니다";

}  // namespace qs::ipfs
