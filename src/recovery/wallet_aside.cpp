#include "recovery/wallet_aside.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "platform/held_files.h"
#include "recovery/restore_lock.h"

namespace qs::recovery {

namespace {

constexpr std::string_view kWalletFile = "wallet.dat";

// Renames inside held folders; the texts of move_file_no_clobber_for_tests.
Status move_no_clobber_at(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (stat_at(to_dir, to).ok()) return fail(std::string(kAsidePlaceTakenText));
  if (!rename_no_replace_at(from_dir, from, to_dir, to).ok()) return fail(std::string(kWalletRenameFailedText));
  return {};
}

// The parent folder of a path, opened (links followed: the caller named it).
UniqueFd open_parent(const fs::path& p) {
  fs::path parent = p.parent_path();
  if (parent.empty()) parent = ".";
  int fd;
  do {
    fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

// A name that stays inside the folder it is looked up in.
bool plain_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The first dated name with this prefix that nothing in the folder holds.
std::string free_dated_name(int dir_fd, std::string_view prefix) {
  for (std::uint64_t counter = 1;; ++counter) {
    std::string name = dated_wallet_name(prefix, now_unix(), counter);
    if (!stat_at(dir_fd, name).ok()) return name;
  }
}

// The three restore locks of a wallet move, released in reverse order.
struct WalletMoveLocks {
  RestoreLockFile restore_lock;
  NodeFolderLock node_lock;
  ~WalletMoveLocks() {
    node_lock.release();
    restore_lock.release();
    clear_restore_in_progress();
  }
};

// Takes the flag, the restore lock and the node folder lock, and checks the
// node folder once more; the flag is left clear again on failure.
Result<std::unique_ptr<WalletMoveLocks>> take_wallet_move_locks(const fs::path& app_folder,
                                                                const fs::path& node_folder) {
  if (!claim_restore_in_progress()) return fail(ErrorKind::Busy, std::string(kOtherRestoreText));
  auto restore_lock = acquire_restore_lock(app_folder);
  if (!restore_lock) {
    clear_restore_in_progress();
    return std::move(restore_lock).take_error();
  }
  auto node_lock = lock_node_folder_for_restore(node_folder);
  if (!node_lock) {
    restore_lock->release();
    clear_restore_in_progress();
    return std::move(node_lock).take_error();
  }
  auto locks = std::make_unique<WalletMoveLocks>();
  locks->restore_lock = std::move(*restore_lock);
  locks->node_lock = std::move(*node_lock);
  if (auto same = check_restore_lock_unchanged(locks->node_lock); !same) return std::move(same).take_error();
  return locks;
}

}  // namespace

std::string dated_wallet_name(std::string_view prefix, std::int64_t unix_secs, std::uint64_t counter) {
  if (unix_secs < 0) unix_secs = 0;
  const CivilDate d = utc_date(unix_secs);
  const std::int64_t in_day = unix_secs % 86400;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02d", d.year, d.month, d.day,
                static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60), static_cast<int>(in_day % 60));
  std::string name = std::string(prefix) + stamp;
  if (counter >= 2) name += "-" + std::to_string(counter);
  return name;
}

Status move_file_no_clobber_for_tests(const fs::path& from, const fs::path& to) {
  UniqueFd from_dir = open_parent(from);
  UniqueFd to_dir = open_parent(to);
  if (!from_dir.valid() || !to_dir.valid()) {
    if (to_dir.valid() && stat_at(to_dir.get(), to.filename().string()).ok())
      return fail(std::string(kAsidePlaceTakenText));
    return fail(std::string(kWalletRenameFailedText));
  }
  return move_no_clobber_at(from_dir.get(), from.filename().string(), to_dir.get(), to.filename().string());
}

Result<std::optional<std::string>> set_aside_wallet_file(const fs::path& app_folder, const fs::path& node_folder,
                                                         std::string_view label) {
  auto locks = take_wallet_move_locks(app_folder, node_folder);
  if (!locks) return std::move(locks).take_error();
  const int dir = (*locks)->node_lock.folder_handle();
  if (!stat_at(dir, std::string(kWalletFile)).ok()) return std::optional<std::string>();
  std::string name = free_dated_name(dir, "wallet.dat." + std::string(label) + "-");
  if (auto moved = move_no_clobber_at(dir, std::string(kWalletFile), dir, name); !moved)
    return std::move(moved).take_error();
  return std::optional<std::string>(std::move(name));
}

Status put_aside_wallet_back(const fs::path& app_folder, const fs::path& node_folder, std::string_view aside_name) {
  auto locks = take_wallet_move_locks(app_folder, node_folder);
  if (!locks) return std::move(locks).take_error();
  if (!plain_file_name(aside_name)) return fail(std::string(kWalletRenameFailedText));
  const int dir = (*locks)->node_lock.folder_handle();
  std::optional<std::string> words_aside;
  if (stat_at(dir, std::string(kWalletFile)).ok()) {
    words_aside = free_dated_name(dir, "wallet.dat.from-words-");
    if (auto moved = move_no_clobber_at(dir, std::string(kWalletFile), dir, *words_aside); !moved) return moved;
  }
  Status back = move_no_clobber_at(dir, std::string(aside_name), dir, std::string(kWalletFile));
  // The old wallet did not come back: the words wallet keeps its name, so
  // the node never starts without a wallet.
  if (!back && words_aside) (void)move_no_clobber_at(dir, *words_aside, dir, std::string(kWalletFile));
  return back;
}

}  // namespace qs::recovery
