#pragma once
// A journal folder's lock file: one holder at a time, across processes and
// within this one.
#include <filesystem>
#include <string_view>

#include "base/files.h"
#include "base/result.h"

namespace qs::ledger {

// Creates the folder, then locks "<name>.lock" in it without waiting. The
// lock lasts as long as the returned handle. Failure texts carry no system
// detail.
Result<FileLock> acquire_ledger_lock(const std::filesystem::path& folder, std::string_view name);

}  // namespace qs::ledger
