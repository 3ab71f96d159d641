#pragma once
// Moving the node's wallet file aside and back. A wallet file is never
// deleted or overwritten: it is renamed inside the node folder to a free
// name that says why and when it was moved, and only while the restore lock
// and the node folder lock are held (restore_lock.h), so never under a
// running node and never while another restore moves files.
//
// `node_folder` is the folder of the node's own files, where "wallet.dat"
// and ".lock" lie (node_network_dir of the node data folder);
// `app_folder` the program's data folder, where the restore lock file lies.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qs::recovery {

namespace fs = std::filesystem;

inline constexpr std::string_view kAsidePlaceTakenText =
    "옆에 둘 자리에 이미 파일이 있습니다. 아무것도 바꾸지 않았습니다.";
inline constexpr std::string_view kWalletRenameFailedText = "지갑 파일 이름을 바꾸지 못했습니다.";

// "<prefix><YYYYMMDD>-<HHMMSS>" of a UTC moment (0 before 1970), with
// "-<counter>" added from the second try on (counter >= 2).
std::string dated_wallet_name(std::string_view prefix, std::int64_t unix_secs, std::uint64_t counter);

// Renames `from` to `to` without ever replacing anything at `to`:
// kAsidePlaceTakenText when something is already there (nothing changed),
// kWalletRenameFailedText when the move fails (renameat2 with
// RENAME_NOREPLACE, else link and unlink; when the unlink of the old name
// fails both names stay on the one file). The folders are synced after.
Status move_file_no_clobber_for_tests(const fs::path& from, const fs::path& to);

// The words restore's set-aside: under the restore flag, the restore lock
// of `app_folder` and the node folder lock of `node_folder`, moves the
// node's "wallet.dat" to the first free "wallet.dat.<label>-<date>-<time>"
// name of dated_wallet_name (the clock is read again at each try). Answers that plain file name, nothing when there is
// no "wallet.dat", or the failure text of the lock step or the move. The
// labels in use are "before-words" and "empty-words". The locks and the
// flag are released on every path.
Result<std::optional<std::string>> set_aside_wallet_file(const fs::path& app_folder, const fs::path& node_folder,
                                                         std::string_view label);

// The words restore's undo swap, the reverse of the set-aside: under the
// same locks, moves a "wallet.dat" that is there to the first free
// "wallet.dat.from-words-<YYYYMMDD>-<HHMMSS>[-<n>]", then `aside_name` (a
// plain file name in the node folder) to "wallet.dat". Both moves are
// move_file_no_clobber_for_tests's; the first failure text is answered and nothing
// further is moved.
Status put_aside_wallet_back(const fs::path& app_folder, const fs::path& node_folder, std::string_view aside_name);

}  // namespace qs::recovery
