#pragma once
// Checks over a backup's receipt (".backup-complete.json"), backup places
// and the folders of the automatic daily backups.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "records/orderings.h"  // backup_candidate_flags

namespace qs::backup {

struct FileSizeAndDigest {
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};
// A regular file (links and folders refused) read whole.
Result<FileSizeAndDigest> file_size_and_sha256(const std::filesystem::path& path);

// Every listed file is allowed, present, of the recorded size and digest.
bool receipt_files_match(const std::vector<Json>& files, const std::filesystem::path& folder,
                         const std::vector<std::string>& allowed_names);
// One element names "wallet.dat" exactly.
bool receipt_lists_wallet_file(const std::vector<Json>& files);
// (name, folder) when both members are texts.
std::optional<std::pair<std::string, std::filesystem::path>> backup_place_from_json(Json place);
// The places of a list by the same rule; the others are dropped.
std::vector<std::pair<std::string, std::filesystem::path>> backup_targets_from_json(std::vector<Json> places);

// "YYYY-MM-DD" or "YYYY-MM-DD-retry-<one or more hex digits>".
bool is_daily_backup_name(std::string_view name);
// A dated folder whose contents the receipt check accepts.
bool is_verified_daily_backup(const std::filesystem::directory_entry& entry,
                              const std::function<bool(const std::filesystem::path&)>& verify_against_receipt);

}  // namespace qs::backup
