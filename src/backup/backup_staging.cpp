/*
 * Collects the wallet copy and the shop's data files in one work folder and describes each by size
 * and digest. The wallet comes first, then the data files in the order shop_data_files gives them.
 * A missing data file is skipped, while other trouble with a file ends the staging, and the work
 * folder goes with it.
 */
#include "backup/backup_staging.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

#include "backup/backup_contents.h"
#include "backup/receipt_checks.h"
#include "base/disk_space.h"
#include "base/files.h"
#include "base/log.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"

namespace qs::backup {

namespace {

// These objects later go unchanged into the set's receipt, so renaming a key here changes the
// receipt as well.
Json staged_item(std::string_view name, std::string_view what, const FileSizeAndDigest& measured) {
  Json item = Json::object();
  item["name"] = std::string(name);
  item["what"] = std::string(what);
  item["size"] = measured.size;
  item["sha256"] = measured.sha256;
  return item;
}

// One data file copied in and checked; nothing when it is missing.
Result<std::optional<Json>> stage_data_file(const ShopDataFile& entry, const fs::path& folder) {
  struct stat st {};
  // stat follows links, so a link to nothing counts as missing. Other errors stop the backup,
  // which keeps an inaccessible file from being left out silently.
  if (::stat(entry.path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<Json>();
    return fail(entry.name + "을 확인하지 못했습니다. 파일 권한을 확인하세요: ", os_error(errno));
  }
  struct stat own {};
  // A link is accepted when it leads to a regular file; a folder, or a link to something else, is
  // refused.
  if (S_ISDIR(st.st_mode) || (::lstat(entry.path.c_str(), &own) == 0 && S_ISLNK(own.st_mode) && !S_ISREG(st.st_mode)))
    return fail(entry.name + "이 파일이 아닙니다. 원본을 확인하세요.");
  const fs::path copy = folder / entry.name;
  if (auto copied = copy_into_new_file(entry.path, copy); !copied)
    return fail(entry.name + "을 담지 못했습니다. 파일 권한과 여유 공간을 확인하세요: ", copied.error());
  // Parses the copy and not the original, so the bytes checked are the ones measured below and
  // carried in the backup. A source changed after copying has no effect.
  Status checked = read_file(copy, kBookMost)
                       .match(
                           [&](std::string_view bytes) -> Status {
                             if (!json_parse(bytes))
                               return fail(entry.name + "의 내용을 읽지 못했습니다. 원본을 확인한 뒤 다시 백업하세요.");
                             return {};
                           },
                           []() -> Status { return fail(os_error_text(ENOENT)); },
                           [](std::string why) -> Status { return fail(std::move(why)); });
  if (!checked) return std::move(checked).take_error();
  auto measured = file_size_and_sha256(copy);
  if (!measured) return std::move(measured).take_error();
  return std::optional<Json>(staged_item(entry.name, entry.description, *measured));
}

// The node refuses a copy it could not write ("Error: Wallet backup
// failed!", its reason only in its own log); short of room for the wallet
// where it was to write, that is a full disk. A node that did not answer
// is the one to check.
std::string wallet_copy_failed_text(const Error& failure, const fs::path& folder) {
  if (failure.kind != ErrorKind::NodeRefused) return std::string(kWalletCopyFailedText);
  log_line("backup", "the node did not copy the wallet: " + failure.message);
  struct stat st {};
  const fs::path wallet = node_network_dir(node_data_dir()) / std::string(kWalletItemName);
  // A wallet that cannot be measured counts as 0 bytes, which leaves the 4 MiB margin as the whole
  // requirement.
  const std::uint64_t wallet_size = ::stat(wallet.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const auto room = drive_free_bytes(folder);
  // For a 10 MiB wallet the limit is 14 MiB: 12 MiB free gives the no-space text, 14 MiB the
  // refused text. Unknown free space also gives the refused text.
  if (room && *room < wallet_size + kWalletCopyRoom) return std::string(kWalletCopyNoSpaceText);
  return std::string(kWalletCopyRefusedText);
}

}  // namespace

Result<StagedBackup> stage_backup_items(bool include_wallet) {
  const fs::path home = app_home_dir();
  auto work = create_backup_work_dir(home);
  if (!work) return std::move(work).take_error();
  // The work folder moves into the result before any file is made, so each early return below
  // releases it together with its files.
  StagedBackup staged{std::move(*work), {}, std::nullopt};
  if (include_wallet) {
    const fs::path copy = staged.folder() / std::string(kWalletItemName);
    // The node is a separate process and opens this path itself, so it needs access to the work
    // folder.
    if (auto copied = node_rpc("backupwallet", Json::array({path_text(copy)})); !copied)
      return fail(wallet_copy_failed_text(copied.error(), staged.folder()));
    auto measured = file_size_and_sha256(copy);
    if (!measured) return std::move(measured).take_error();
    // The node can report success and still leave an empty file, so the size is checked before the
    // copy is listed.
    if (measured->size == 0) return fail(std::string(kWalletCopyEmptyText));
    staged.items.push_back(staged_item(kWalletItemName, "지갑 열쇠", *measured));
  }
  for (const auto& entry : shop_data_files(home)) {
    auto item = stage_data_file(entry, staged.folder());
    if (!item) return std::move(item).take_error();
    if (*item) staged.items.push_back(std::move(**item));
  }
  if (include_wallet) {
    // The node reports unlocked_until for encrypted wallets only, so its presence is the answer. A
    // failed call leaves the value unknown and does not spoil the finished staging.
    auto info = node_rpc("getwalletinfo", Json::array());
    if (info) staged.wallet_encrypted = info->is_object() && info->contains("unlocked_until");
  }
  return staged;
}

}  // namespace qs::backup
