/*
 * Builds the one listing of restorable backups by joining the program's own dated folders with
 * what the backup discovery finds. collect_backup_listing lists the own folders, and
 * scan_backup_places turns them into items or refusals and hands the items to the discovery.
 * list_backups_in_background runs this on the blocking pool and answers through a callback.
 */
#include "recovery/backup_listing.h"

#include <sys/stat.h>

#include "backup/backup_discovery.h"
#include "backup/backup_places.h"
#include "backup/receipt_checks.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "records/json_members.h"
#include "recovery/backup_folders.h"
#include "recovery/words_node_steps.h"
#include "runtime/runtime.h"

namespace qs::recovery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kThisComputer = "이 컴퓨터";

// The moment of an own set: its completion record's last change, else the
// folder's own; 0 when neither can be read or it lies before 1970.
std::uint64_t own_set_time(const fs::path& folder) {
  // Both calls fill the same `st`, and the folder is asked only when the receipt's lstat fails, so
  // the time read below belongs to whichever call succeeded.
  struct stat st {};
  if (::lstat((folder / std::string(backup::kBackupReceiptName)).c_str(), &st) == 0 ||
      ::lstat(folder.c_str(), &st) == 0)
    return st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  return 0;
}

// The date part of a dated folder name ("2024-05-01-retry-1f3a" gives
// "2024-05-01"): its first 10 bytes, unless the cut would split a character.
Json folder_day(const Json* day) {
  if (!day || !day->is_string()) return nullptr;
  const std::string& text = day->get_ref<const std::string&>();
  // text[10] is the first byte past the cut; the bit pattern 10xxxxxx marks the inside of a UTF-8
  // character, and then the whole text is returned.
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) != 0x80) return text.substr(0, 10);
  return text;
}

Json empty_listing() { return record_json(BackupListingNone{}); }

}  // namespace

BOOST_DESCRIBE_STRUCT(BackupListingFound, (), (root, folders, items, rejected))
const RecordForm<BackupListingFound>& record_form(Tag<BackupListingFound>) {
  using F = BackupListingFound;
  static const RecordForm<F> form = described_form<F>("BackupListingFound");
  return form;
}

BOOST_DESCRIBE_STRUCT(BackupListingNone, (), (folders, items, rejected))
const RecordForm<BackupListingNone>& record_form(Tag<BackupListingNone>) {
  using N = BackupListingNone;
  static const RecordForm<N> form = described_form<N>("BackupListingNone");
  return form;
}

Json scan_backup_places(const Json& own_listing) {
  std::vector<Json> own_items;
  Json own_rejected = Json::array();
  const Json* folders = json_member(own_listing, "folders");
  // The conditional makes a temporary array, which the range-for keeps alive for the loop; a
  // missing or non-array member gives no rounds.
  for (const Json& entry : folders && folders->is_array() ? *folders : Json::array()) {
    const std::string path(member_text(entry, "path"));
    // An invalid set goes to the refusals with its warning and skips the rest, so it does not also
    // become an item.
    if (member_text_is(entry, "verification", "invalid")) {
      backup::reject_candidate(own_rejected, path, std::string(kThisComputer), std::string(member_text(entry, "warning")));
      continue;
    }
    Json item = Json::object();
    item["kind"] = "folder";
    item["path"] = words_member_copy(entry, "path");
    item["name"] = words_member_copy(entry, "day");
    item["day"] = folder_day(json_member(entry, "day"));
    item["place"] = std::string(kThisComputer);
    item["scheme"] = "app";
    item["previous"] = false;
    item["locked"] = false;
    item["at"] = path.empty() ? 0 : own_set_time(path);
    item["verification"] = words_member_copy(entry, "verification");
    own_items.push_back(std::move(item));
  }
  Json found = backup::scan_backup_candidates(backup::default_backup_roots(), backup::verify_backup_against_receipt,
                                              std::move(own_items));
  // The own refusals are appended here because the discovery call takes the own items but not the
  // refusals.
  for (auto& r : own_rejected) found["rejected"].push_back(std::move(r));
  return found;
}

Json collect_backup_listing() {
  Json own = list_backup_folders(app_home_dir() / "backups", backup::verify_backup_against_receipt);
  Json places = scan_backup_places(own);
  return record_json(BackupListingFound{own["root"], own["folders"], std::move(places["items"]),
                                        std::move(places["rejected"])});
}

// `done` is copied into the task, so the outer catch can still answer when the task cannot be
// handed over; it then runs on the calling thread.
void list_backups_in_background(std::function<void(Json)> done) {
  try {
    (void)rt_spawn_blocking([done] {
      Json listing;
      try {
        listing = collect_backup_listing();
      } catch (const std::exception&) {
        return done(empty_listing());
      }
      // This call stands outside the inner try: an exception thrown by `done` itself must not lead
      // to a second call with the empty listing.
      done(std::move(listing));
    });
  } catch (const std::exception&) {
    done(empty_listing());
  }
}

}  // namespace qs::recovery
