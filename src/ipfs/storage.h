#pragma once
// The daemon's repository size, its storage limit, its pins and whether a
// CID's content can be had in time.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ipfs {

struct RepoSize {
  std::uint64_t used_bytes = 0;
  std::uint64_t max_bytes = 0;
  std::uint64_t objects = 0;
};
const RecordForm<RepoSize>& record_form(Tag<RepoSize>);
Result<RepoSize> repo_size();
struct StorageMaxSet {
  std::string storage_max;  // "<n>GB"
  bool needs_restart = true;
};
const RecordForm<StorageMaxSet>& record_form(Tag<StorageMaxSet>);
// gb from 5 to 500.
Result<StorageMaxSet> ipfs_set_storage_max(double gb);
// Never fails: false when the daemon is down, refuses, or time runs out.
bool check_alive(std::string_view cid, std::uint64_t timeout_secs);

inline constexpr std::string_view kStorageRangeText = "5GB 에서 500GB 사이로 정해 주세요.";

}  // namespace qs::ipfs
