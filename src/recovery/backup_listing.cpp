#include "recovery/backup_listing.h"

#include <sys/stat.h>

#include "backup/backup_discovery.h"
#include "backup/backup_places.h"
#include "backup/receipt_checks.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "recovery/backup_folders.h"
#include "records/json_members.h"
#include "runtime/runtime.h"

namespace qs::recovery {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kThisComputer = "이 컴퓨터";

// The moment of an own set: its completion record's last change, else the
// folder's own; 0 when neither can be read.
std::int64_t own_set_time(const fs::path& folder) {
  struct stat st {};
  if (::lstat((folder / std::string(backup::kBackupReceiptName)).c_str(), &st) == 0 ||
      ::lstat(folder.c_str(), &st) == 0)
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
  return 0;
}

Json empty_listing() { return record_json(BackupListingNone{}); }

}  // namespace

const RecordForm<BackupListingFound>& record_form(Tag<BackupListingFound>) {
  using F = BackupListingFound;
  static const RecordForm<F> form{
      "BackupListingFound",
      {{"root", &F::root}, {"folders", &F::folders}, {"items", &F::items}, {"rejected", &F::rejected}}};
  return form;
}

const RecordForm<BackupListingNone>& record_form(Tag<BackupListingNone>) {
  using N = BackupListingNone;
  static const RecordForm<N> form{
      "BackupListingNone", {{"folders", &N::folders}, {"items", &N::items}, {"rejected", &N::rejected}}};
  return form;
}

Json scan_backup_places(const Json& own_listing) {
  std::vector<Json> own_items;
  Json own_rejected = Json::array();
  const Json* folders = json_member(own_listing, "folders");
  for (const Json& entry : folders && folders->is_array() ? *folders : Json::array()) {
    const std::string path(member_text(entry, "path"));
    if (member_text_is(entry, "verification", "invalid")) {
      backup::reject_candidate(own_rejected, path, std::string(kThisComputer), std::string(member_text(entry, "warning")));
      continue;
    }
    Json item = Json::object();
    item["kind"] = "folder";
    item["scheme"] = "app";
    item["place"] = std::string(kThisComputer);
    item["path"] = path;
    item["name"] = std::string(member_text(entry, "day"));
    item["day"] = std::string(member_text(entry, "day"));
    item["previous"] = false;
    item["locked"] = false;
    item["at"] = own_set_time(path);
    item["verification"] = std::string(member_text(entry, "verification"));
    own_items.push_back(std::move(item));
  }
  Json found = backup::scan_backup_candidates(backup::default_backup_roots(), backup::verify_backup_against_receipt,
                                              std::move(own_items));
  for (auto& r : own_rejected) found["rejected"].push_back(std::move(r));
  return found;
}

Json collect_backup_listing() {
  Json own = list_backup_folders(app_home_dir() / "backups", backup::verify_backup_against_receipt);
  Json places = scan_backup_places(own);
  return record_json(BackupListingFound{own["root"], own["folders"], std::move(places["items"]),
                                        std::move(places["rejected"])});
}

void list_backups_in_background(std::function<void(Json)> done) {
  try {
    (void)rt_spawn_blocking([done] {
      Json listing;
      try {
        listing = collect_backup_listing();
      } catch (const std::exception&) {
        return done(empty_listing());
      }
      done(std::move(listing));
    });
  } catch (const std::exception&) {
    done(empty_listing());
  }
}

}  // namespace qs::recovery
