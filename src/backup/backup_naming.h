#pragma once
// Names and day folders shared by the chosen-folder and the daily backup:
// a fresh set-folder name, the fixed daily archive and whether it is done
// for a day, pruning of old day folders, and the two texts of the
// chosen-folder backup.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::backup {

namespace fs = std::filesystem;

inline constexpr std::size_t kDayFoldersKept = 7;

// folder / (prefix + "-" + 16 lower-case hex digits of a random number).
fs::path unique_child_path(const fs::path& folder, std::string_view prefix);

// (archive, its receipt): place/Quillstone-Backup/Quillstone.zip[.qnlock].
std::pair<fs::path, fs::path> daily_archive_paths(const fs::path& place, bool lock);
// The archive's receipt still matches it and names `day`.
bool daily_archive_done(const fs::path& place, bool lock, std::string_view day);

// Keeps the seven greatest verified day folders; everything else stays.
void prune_day_backups(const fs::path& folder);

// The set folder could not be moved in, an item not copied: the cause
// passed on under the backup's words.
Error set_folder_rename_failed(const Error& cause);
Error set_item_copy_failed(std::string_view name, const Error& cause);

}  // namespace qs::backup
