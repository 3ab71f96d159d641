#pragma once
// Finding backups on this computer: backup set folders and single backup
// files (this program's and its older product's) under a list of places,
// each checked against its completion record, answered as one ordered list
// of usable backups and one list of refused ones with the reason. Reads
// only; never fails as a whole.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/json.h"
#include "backup/backup_places.h"
#include "base/result.h"

namespace qs::backup {

// Files above this are refused before any read.
inline constexpr std::uint64_t kBackupFileLimit = 4294967296ULL;

// SHA-256 (64 lower-case hex digits), the bytes read, and the first eight
// bytes (zero where the file is shorter).
struct BackupFileDigest {
  std::string sha256;
  std::uint64_t size = 0;
  std::array<std::uint8_t, 8> head{};
};
// Reads the whole file in 64 KiB blocks; fails when it cannot be opened or
// a read fails (the text is the system's).
Result<BackupFileDigest> backup_file_digest(const std::filesystem::path& path);

// True when the folder's contents agree with its ".backup-complete.json".
using BackupFolderCheck = std::function<bool(const std::filesystem::path&)>;

// {items, rejected}. `own_items` (the caller's, possibly none) are ordered
// and merged together with what is found.
Json scan_backup_candidates(const std::vector<Place>& places, const BackupFolderCheck& folder_check,
                            std::vector<Json> own_items);

// Appends {path, place, why}.
void reject_candidate(Json& rejected, const std::string& path, const std::string& place, const std::string& why);

// The 27-byte set folder name; the scheme it gives ("quillstone" or
// "vuruvureza"), empty when it is none.
std::string backup_set_folder_scheme(std::string_view name);

}  // namespace qs::backup
