#pragma once
// The daemon's repository size, its storage limit, its pins and whether a
// CID's content can be had in time.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::ipfs {

// {used_bytes, max_bytes, objects}.
Result<Json> repo_size();
// {storage_max: "<n>GB", needs_restart: true}; gb from 5 to 500.
Result<Json> ipfs_set_storage_max(double gb);
// Never fails: false when the daemon is down, refuses, or time runs out.
bool check_alive(std::string_view cid, std::uint64_t timeout_secs);

inline constexpr std::string_view kStorageRangeText = "5GB 에서 500GB 사이로 정해 주세요.";

}  // namespace qs::ipfs
