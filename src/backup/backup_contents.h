#pragma once
// What every backup carries beside its files: the read-me note listing them
// and the name of the completion receipt that lies beside a backup file.
// The shop data files themselves are listed by shop_data_files
// (receipt_checks.h).
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_fwd.h"

namespace qs::backup {

inline constexpr std::string_view kReadMeName = "READ-ME.txt";
inline constexpr std::string_view kWalletItemName = "wallet.dat";

// The header, the text `name` of each item on its own line, then the fixed
// tail of what a backup leaves out and how to restore it.
std::string read_me_note(const std::vector<Json>& items);

// "." + the file's name + ".complete.json", beside it.
std::filesystem::path completion_receipt_path(const std::filesystem::path& backup_file);

}  // namespace qs::backup
