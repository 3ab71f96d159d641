/*
 * Builds backup names, tells whether the daily archive is done for a day, and removes surplus day
 * folders. Both the daily check and the pruning rest on receipts: an archive or folder that does
 * not match its receipt counts neither as done nor as a candidate for removal.
 */
#include "backup/backup_naming.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <system_error>

#include "backup/backup_archive.h"
#include "backup/backup_contents.h"
#include "backup/backup_receipts.h"
#include "backup/receipt_checks.h"
#include "base/json.h"
#include "crypto/secure.h"

namespace qs::backup {

fs::path unique_child_path(const fs::path& folder, std::string_view prefix) {
  std::uint64_t random = 0;
  random_fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(&random), sizeof random));
  // Sixteen digits and the closing null; %016llx pads with zeros, so a value of 42 still gives
  // "000000000000002a".
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(random));
  return folder / (std::string(prefix) + "-" + hex);
}

std::pair<fs::path, fs::path> daily_archive_paths(const fs::path& place, bool lock) {
  const fs::path archive =
      place / std::string(kBackupFolderName) / (std::string("Quillstone.") + (lock ? "zip.qnlock" : "zip"));
  return {archive, completion_receipt_path(archive)};
}

bool daily_archive_done(const fs::path& place, bool lock, std::string_view day) {
  // A receipt that cannot be read is not taken as today's: the backup that
  // follows stops at it, saying why, before anything is replaced.
  auto receipt = load_matching_archive_receipt(daily_archive_paths(place, lock).first);
  // Three cases mean "not done": the receipt failed to load, there is no matching one, or it is
  // not a JSON object.
  if (!receipt || !*receipt || !(*receipt)->is_object()) return false;
  auto d = (*receipt)->find("day");
  return d != (*receipt)->end() && d->is_string() && d->get<std::string>() == day;
}

void prune_day_backups(const fs::path& folder) {
  std::vector<fs::directory_entry> days;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (is_verified_daily_backup(*it, verify_backup_against_receipt)) days.push_back(*it);
  }
  // Names are compared byte by byte, so the smallest come first and are the ones removed.
  std::stable_sort(days.begin(), days.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  if (days.size() <= kDayFoldersKept) return;
  // With 9 verified folders, i + 7 < 9 holds for 0 and 1, so the two smallest go and seven stay.
  for (std::size_t i = 0; i + kDayFoldersKept < days.size(); ++i) fs::remove_all(days[i].path(), ec);
}

Error set_folder_rename_failed(const Error& cause) {
  return fail("새 백업 폴더를 저장하지 못했습니다. 기존 백업은 보존했습니다. 다른 폴더를 골라 주세요: ", cause);
}

Error set_item_copy_failed(std::string_view name, const Error& cause) {
  return fail(std::string(name) + "을 저장하지 못했습니다. 여유 공간을 확인하세요: ", cause);
}

}  // namespace qs::backup
