#pragma once
// The content of a version-0 CID from the local daemon, up to a byte
// limit, as base64 text.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::ipfs {

inline constexpr std::uint64_t kCidReadDefaultLimit = 25ull * 1024 * 1024;

// {size, data}.
Result<Json> creator_cid_read(std::string_view cid, std::optional<std::uint64_t> max_bytes);

}  // namespace qs::ipfs
