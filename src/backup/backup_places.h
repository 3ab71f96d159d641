#pragma once
// Where backups go and where earlier ones are looked for: the documents
// folder, the Desktop, the folders that cloud-storage clients keep in sync,
// and removable drives; the friendly text of a backup folder; and the
// owner's choice whether daily archives on drives are locked.
//
// On this system a drive is a mount from the mount table: under
// /media/$USER, /run/media/$USER or /mnt, or on a disk the kernel marks
// removable; never "/", the mount holding the home folder, or one holding a
// cloud folder. Folders are the same only when their canonical paths are
// byte-equal. Detection never fails: what cannot be read is passed over.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/backup_records.h"
#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::backup {

namespace fs = std::filesystem;

// What detection reads; tests point it at a temporary home, a mount table
// of their own and a fake /sys.
struct PlacesEnv {
  fs::path home;
  fs::path mounts_file = "/proc/self/mounts";
  fs::path sys_root = "/sys";
  std::string user;
  std::function<std::optional<std::string>(const char* name)> env;
  // The process's own: $HOME, $USER and its environment.
  static PlacesEnv system();
};
// The environment detection uses: the test's when one is set.
PlacesEnv places_env();
void set_places_env_for_test(std::optional<PlacesEnv> env);

struct Place {
  std::string label;
  fs::path path;
};

fs::path documents_folder(const PlacesEnv& env);
fs::path default_backup_parent(const PlacesEnv& env);
std::vector<Place> cloud_folder_list(const PlacesEnv& env);
std::vector<DriveRecord> external_drive_list(const PlacesEnv& env);
std::vector<Place> default_backup_roots(const PlacesEnv& env);
std::string place_label(const PlacesEnv& env, const fs::path& folder);

// The same, with the environment of places_env().
fs::path documents_folder();
fs::path default_backup_parent();
std::vector<Place> cloud_folder_list();
std::vector<DriveRecord> external_drive_list();
std::vector<Place> default_backup_roots();
std::string place_label(const fs::path& folder);

// Whether `path` lies under `base` (or is it), component by component.
bool lies_under(const fs::path& path, const fs::path& base);
// The canonical form, or the path itself when it cannot be canonicalised.
fs::path canonical_or_self(const fs::path& path);

inline constexpr std::string_view kUsbLockFile = "backup-usb.json";
// True unless "backup-usb.json" holds a boolean `lock` false.
bool usb_lock_enabled();

// The command bodies.
CloudFoldersAnswer cloud_folders_answer(const PlacesEnv& env);
ExternalDrives external_drives_answer(const PlacesEnv& env);
Result<UsbLockRecord> usb_lock_set(bool lock);
UsbLockRecord usb_lock_read();

}  // namespace qs::backup
