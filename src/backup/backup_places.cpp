/*
 * Finds the folders a backup can go to and names them for the owner: documents, cloud folders,
 * external drives, and the USB lock setting kept beside them. The lookups work from a PlacesEnv
 * (home, user, environment, mount table, sys tree), and the overloads without one take it from
 * places_env, where a test can put its own. Cloud folders are found first and feed the rest:
 * drives leave out mounts that hold one, and labels and the default folder's answer are matched
 * against them. A source that is missing or malformed adds nothing instead of failing the search.
 */
#include "backup/backup_places.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "backup/backup_records.h"
#include "base/files.h"
#include "base/json.h"
#include "base/never_destroyed.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::backup {

namespace {

Slot<PlacesEnv>& places_env_override() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<PlacesEnv>> env;
  return *env;
}

// Links are followed, and a path that cannot be examined counts as no folder.
bool is_place_folder(const fs::path& p) {
  std::error_code ec;
  return !p.empty() && fs::is_directory(p, ec);
}

// An environment value that is set, UTF-8 and not blank.
std::optional<std::string> place_env_value(const PlacesEnv& env, const char* name) {
  if (!env.env) return std::nullopt;
  auto v = env.env(name);
  if (!v || !utf8_valid(*v) || trim_unicode_ws(*v).empty()) return std::nullopt;
  return v;
}

// Appends a folder that exists and was not seen (by canonical path).
void add_place(std::set<std::string>& seen, std::vector<Place>& places, std::string label, const fs::path& path) {
  if (!is_place_folder(path)) return;
  // The canonical path is only the key for duplicates; the list keeps the path as it was found.
  // The first label wins: when the OneDrive variable names ~/OneDrive, the later fixed entry for
  // that folder is dropped.
  const std::string key = canonical_or_self(path).native();
  if (!seen.insert(key).second) return;
  places.push_back({std::move(label), path});
}

// A file's text; nothing when it is missing or could not be read, which
// the looks for places take alike.
std::optional<std::string> place_file_text(const fs::path& path) {
  using Text = std::optional<std::string>;
  return read_file(path, kSettingsMost)
      .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
             [](std::string) { return Text(); });
}

// Reads the "path" text of the "personal" and "business" objects. Whether those folders exist is
// left to add_place.
std::vector<fs::path> dropbox_paths(const fs::path& info) {
  std::vector<fs::path> out;
  const auto text = place_file_text(info);
  if (!text) return out;
  auto parsed = json_parse(*text);
  if (!parsed || !parsed->is_object()) return out;
  for (const char* kind : {"personal", "business"}) {
    auto it = parsed->find(kind);
    if (it == parsed->end() || !it->is_object()) continue;
    auto p = it->find("path");
    if (p == it->end() || !p->is_string()) continue;
    const std::string text = p->get<std::string>();
    if (!trim_unicode_ws(text).empty()) out.emplace_back(text);
  }
  return out;
}

std::vector<fs::directory_entry> place_listing(const fs::path& folder) {
  std::vector<fs::directory_entry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    out.push_back(*it);
  }
  return out;
}

// The mount table's escapes (\040 for a blank, ...).
std::string unescape_mount_field(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto octal = [&](std::size_t k) { return s[k] >= '0' && s[k] <= '7'; };
    // Three octal digits must follow the backslash, otherwise it is copied as it stands. "\040"
    // gives 0*64 + 4*8 + 0 = 32, a blank; skipping 3 more characters leaves the loop's own step to
    // pass the fourth.
    if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

struct MountEntry {
  std::string device;
  fs::path point;
  bool read_write = false;
};

std::vector<MountEntry> read_mounts(const PlacesEnv& env) {
  std::vector<MountEntry> out;
  auto text = place_file_text(env.mounts_file);
  if (!text) return out;
  std::istringstream lines(std::move(*text));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, type, options;
    // Fields are split at blanks before they are unescaped, so a mount point with an escaped blank
    // stays one field. Lines with fewer than four fields are passed over.
    if (!(fields >> device >> point >> type >> options)) continue;
    MountEntry m;
    m.device = unescape_mount_field(device);
    m.point = unescape_mount_field(point);
    std::istringstream opts(options);
    std::string opt;
    // Options are compared whole, so "rw" must stand by itself between commas.
    while (std::getline(opts, opt, ','))
      if (opt == "rw") m.read_write = true;
    out.push_back(std::move(m));
  }
  return out;
}

std::string read_sys_value(const fs::path& p) {
  const auto text = place_file_text(p);
  // The kernel ends such values with a newline, which would spoil the comparison with "1"; a
  // missing file reads as empty text.
  return text ? std::string(trim_unicode_ws(*text)) : std::string();
}

// The disk of a block device is marked removable by the kernel.
bool on_removable_disk(const PlacesEnv& env, const std::string& device) {
  if (device.rfind("/dev/", 0) != 0) return false;
  std::string name = fs::path(device).filename().string();
  if (name.empty()) return false;
  auto removable = [&](const std::string& disk) {
    return read_sys_value(env.sys_root / "block" / disk / "removable") == "1";
  };
  // Covers a disk mounted whole, without a partition, such as /dev/sdb.
  if (removable(name)) return true;
  // Cuts the partition number off: "sdb1" becomes "sdb", and "nvme0n1p2" becomes "nvme0n1p", which
  // still has the 'p' to lose.
  std::string disk = name;
  while (!disk.empty() && disk.back() >= '0' && disk.back() <= '9') disk.pop_back();
  // nvme0n1p2, mmcblk0p1: the partition suffix follows a 'p'.
  if (!disk.empty() && disk.back() == 'p' && disk.size() < name.size()) {
    std::string base = disk.substr(0, disk.size() - 1);
    // The digit before the 'p' tells a partition suffix from a disk's own letter: "mmcblk0p1"
    // gives "mmcblk0", while "sdp1" gives "sd", is not tried here and goes on as "sdp" below.
    if (!base.empty() && base.back() >= '0' && base.back() <= '9' && removable(base)) return true;
  }
  return !disk.empty() && disk != name && removable(disk);
}

// The mount holding `path`: the longest mount point it lies under.
std::optional<fs::path> mount_holding(const std::vector<MountEntry>& mounts, const fs::path& path) {
  std::optional<fs::path> best;
  for (const auto& m : mounts) {
    if (!lies_under(path, m.point)) continue;
    // Depth is counted in path components, not characters. For /home/me both "/" (1) and "/home"
    // (2) match, and "/home" is kept.
    if (!best || std::distance(m.point.begin(), m.point.end()) > std::distance(best->begin(), best->end()))
      best = m.point;
  }
  return best;
}

std::optional<std::string> label_under(const fs::path& canonical_path, const fs::path& base, std::string_view label) {
  // The caller's path is already canonical, so the base must be too, or a linked Documents folder
  // would never match.
  const fs::path b = canonical_or_self(base);
  if (!lies_under(canonical_path, b)) return std::nullopt;
  // With the base /home/me/Documents, the path /home/me/Documents/a/b gives the label followed by
  // "/a/b"; the base itself gives the bare label.
  const fs::path rest = canonical_path.lexically_relative(b);
  if (rest.empty() || rest == ".") return std::string(label);
  return std::string(label) + "/" + path_text(rest);
}

}  // namespace

PlacesEnv PlacesEnv::system() {
  PlacesEnv env;
  env.home = home_dir();
  env.user = env_text("USER").value_or("");
  env.env = [](const char* name) { return env_text(name); };
  return env;
}

PlacesEnv places_env() { return places_env_override().get().value_or(PlacesEnv::system()); }

// An empty value clears the override, and places_env answers the system's again.
void set_places_env_for_test(std::optional<PlacesEnv> env) {
  places_env_override().with([&](std::optional<PlacesEnv>& held) { held = std::move(env); });
}

// Compares whole components, so /mnt/usb2 does not lie under /mnt/usb, while a path does lie under
// itself. Links are not resolved; callers that care pass canonical paths.
bool lies_under(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

// A path that does not exist, or cannot be resolved, comes back unchanged, so the result is not
// proof of either.
fs::path canonical_or_self(const fs::path& path) {
  std::error_code ec;
  fs::path c = fs::canonical(path, ec);
  return ec ? path : c;
}

// Prefers an existing folder in the home, then one inside OneDrive. The last answer may name a
// folder that does not exist yet; default_backup_parent makes it.
fs::path documents_folder(const PlacesEnv& env) {
  for (const char* name : {"Documents", "문서"})
    if (is_place_folder(env.home / name)) return env.home / name;
  if (auto one = place_env_value(env, "OneDrive"); one && is_place_folder(fs::path(*one) / "Documents"))
    return fs::path(*one) / "Documents";
  return env.home / "Documents";
}

fs::path default_backup_parent(const PlacesEnv& env) {
  const fs::path docs = documents_folder(env);
  if (!is_place_folder(docs)) {
    std::error_code ec;
    fs::create_directories(docs, ec);
  }
  // Looked at again instead of trusting the creation's error code: whatever went wrong, the home
  // folder is the fallback.
  return is_place_folder(docs) ? docs : env.home;
}

// The order of the sources decides the labels, because add_place keeps the first one for a folder:
// environment variables, Dropbox's own records, usual names in the home, then folder listings.
std::vector<Place> cloud_folder_list(const PlacesEnv& env) {
  std::vector<Place> places;
  std::set<std::string> seen;
  const std::pair<const char*, const char*> vars[] = {
      {"OneDrive", "OneDrive"}, {"OneDriveConsumer", "OneDrive"}, {"OneDriveCommercial", "OneDrive 회사"}};
  for (const auto& [var, label] : vars)
    if (auto v = env.env ? env.env(var) : std::nullopt; v && utf8_valid(*v) && !trim_unicode_ws(*v).empty())
      add_place(seen, places, label, fs::path(*v));

  // Dropbox records where its folder really is, which finds one moved away from the usual
  // ~/Dropbox.
  std::vector<fs::path> dropbox = dropbox_paths(env.home / ".dropbox" / "info.json");
  for (const char* var : {"APPDATA", "LOCALAPPDATA"})
    if (auto v = place_env_value(env, var)) {
      auto more = dropbox_paths(fs::path(*v) / "Dropbox" / "info.json");
      dropbox.insert(dropbox.end(), more.begin(), more.end());
    }
  for (const auto& p : dropbox) add_place(seen, places, "Dropbox", p);

  const std::pair<const char*, const char*> fixed[] = {
      {"iCloud Drive", "Library/Mobile Documents/com~apple~CloudDocs"},
      {"iCloud Drive", "iCloudDrive"},
      {"iCloud Drive", "iCloud Drive"},
      {"OneDrive", "OneDrive"},
      {"Dropbox", "Dropbox"},
      {"Google Drive", "Google Drive"},
      {"Google Drive", "GoogleDrive"},
      {"Google Drive", "My Drive"},
      {"Nextcloud", "Nextcloud"},
      {"pCloud", "pCloudDrive"},
      {"MEGA", "MEGA"},
      {"MEGA", "MEGAsync"},
      {"Box", "Box"},
      {"Box", "Box Sync"}};
  // These are only guesses at usual names; add_place drops those that do not exist.
  for (const auto& [label, rel] : fixed) add_place(seen, places, label, env.home / rel);

  // Work accounts put the organisation's name after "OneDrive - ", so they can be found only by
  // listing the home folder.
  for (const auto& entry : place_listing(env.home)) {
    const std::string name = entry.path().filename().string();
    if (utf8_valid(name) && name.rfind("OneDrive - ", 0) == 0) add_place(seen, places, "OneDrive 회사", entry.path());
  }
  for (const auto& entry : place_listing(env.home / "Library" / "CloudStorage")) {
    std::error_code ec;
    if (!entry.is_directory(ec)) continue;
    const std::string name = entry.path().filename().string();
    const std::string lower = to_lower_ascii(name);
    // A provider not recognised below keeps its folder name as label, so it is still offered.
    std::string label = name;
    if (lower.rfind("icloud", 0) == 0) label = "iCloud Drive";
    else if (lower.rfind("onedrive", 0) == 0) label = "OneDrive";
    else if (lower.find("google") != std::string::npos) label = "Google Drive";
    else if (lower.rfind("dropbox", 0) == 0) label = "Dropbox";
    add_place(seen, places, label, entry.path());
  }
  return places;
}

// A mount counts as an external drive when it lies below one of the usual bases or its disk is
// marked removable, and it holds neither the home folder nor a known cloud folder.
std::vector<DriveRecord> external_drive_list(const PlacesEnv& env) {
  std::vector<DriveRecord> drives;
  const auto mounts = read_mounts(env);
  const auto clouds = cloud_folder_list(env);
  // Home may be a mount of its own, perhaps on a removable disk; it must not be offered as an
  // external drive.
  const auto home_mount = mount_holding(mounts, canonical_or_self(env.home));
  std::set<std::string> seen;
  std::vector<fs::path> bases = {fs::path("/mnt")};
  if (!env.user.empty()) {
    bases.push_back(fs::path("/media") / env.user);
    bases.push_back(fs::path("/run/media") / env.user);
  }
  for (const auto& m : mounts) {
    if (m.point == "/" || !m.point.is_absolute() || !is_place_folder(m.point)) continue;
    if (home_mount && *home_mount == m.point) continue;
    bool placed = false;
    for (const auto& b : bases)
      if (lies_under(m.point, b) && m.point != b) placed = true;
    if (!placed && !on_removable_disk(env, m.device)) continue;
    // Such a mount is already offered under its cloud label and would otherwise appear twice.
    bool holds_cloud = false;
    for (const auto& c : clouds)
      if (lies_under(canonical_or_self(c.path), m.point)) holds_cloud = true;
    // The mount table can name one mount point more than once; only the first accepted entry is
    // kept.
    if (holds_cloud || !seen.insert(m.point.native()).second) continue;
    // Writable needs both: the mount's "rw" option, and this user's permission on its top folder.
    drives.push_back(DriveRecord{path_text(m.point.filename()), path_text(m.point),
                                 m.read_write && ::access(m.point.c_str(), W_OK) == 0});
  }
  return drives;
}

std::vector<Place> default_backup_roots(const PlacesEnv& env) {
  // These two are listed whether or not they exist, unlike the cloud folders and drives, which
  // were found on disk.
  std::vector<Place> roots = {{"내 서류함", documents_folder(env)}, {"바탕화면", env.home / "Desktop"}};
  for (auto& c : cloud_folder_list(env)) roots.push_back(std::move(c));
  for (const auto& d : external_drive_list(env))
    roots.push_back({d.name, fs::path(d.path)});
  return roots;
}

std::string place_label(const PlacesEnv& env, const fs::path& folder) {
  const fs::path p = canonical_or_self(folder);
  // The first base that holds the folder gives the label, so home comes last: ~/Dropbox/a becomes
  // "Dropbox/a" and not "내 폴더/Dropbox/a". A folder under none of them shows its full path.
  std::vector<std::pair<fs::path, std::string>> bases = {
      {documents_folder(env), "내 서류함"}, {env.home / "Desktop", "바탕화면"}, {env.home / "바탕화면", "바탕화면"}};
  for (const auto& c : cloud_folder_list(env)) bases.emplace_back(c.path, c.label);
  bases.emplace_back(env.home, "내 폴더");
  for (const auto& [base, label] : bases)
    if (auto text = label_under(p, base, label)) return *text;
  return path_text(p);
}

fs::path documents_folder() { return documents_folder(places_env()); }
fs::path default_backup_parent() { return default_backup_parent(places_env()); }
std::vector<Place> cloud_folder_list() { return cloud_folder_list(places_env()); }
std::vector<DriveRecord> external_drive_list() { return external_drive_list(places_env()); }
std::vector<Place> default_backup_roots() { return default_backup_roots(places_env()); }
std::string place_label(const fs::path& folder) { return place_label(places_env(), folder); }

// The lock is on unless the file holds a JSON object whose "lock" is the boolean false; a missing
// or damaged file, or a value of another type, leaves it on.
bool usb_lock_enabled() {
  const auto text = place_file_text(app_home_dir() / kUsbLockFile);
  if (!text) return true;
  auto parsed = json_parse(*text);
  if (!parsed || !parsed->is_object()) return true;
  auto lock = parsed->find("lock");
  if (lock == parsed->end() || !lock->is_boolean()) return true;
  return lock->get<bool>();
}

CloudFoldersAnswer cloud_folders_answer(const PlacesEnv& env) {
  const auto clouds = cloud_folder_list(env);
  CloudFoldersAnswer answer;
  for (const auto& c : clouds) answer.folders.push_back({c.label, path_text(c.path)});
  // This can create the Documents folder, so asking for the answer may change the disk.
  const fs::path parent = default_backup_parent(env);
  const fs::path canonical_parent = canonical_or_self(parent);
  answer.default_folder = {path_text(parent), "내 서류함", std::nullopt};
  for (const auto& c : clouds) {
    // Tells the owner that the default folder is itself inside a cloud folder, as with Documents
    // in OneDrive. Paths are compared both resolved and as found, so either match is enough, and
    // the first cloud folder wins.
    if (lies_under(canonical_parent, canonical_or_self(c.path)) || lies_under(parent, c.path)) {
      answer.default_folder.via = c.label;
      break;
    }
  }
  return answer;
}

ExternalDrives external_drives_answer(const PlacesEnv& env) { return ExternalDrives{external_drive_list(env)}; }

Result<UsbLockRecord> usb_lock_set(bool lock) {
  const fs::path file = app_home_dir() / kUsbLockFile;
  std::error_code ec;
  // The error code is not looked at: a folder that could not be made shows up as a failed write
  // just below.
  fs::create_directories(file.parent_path(), ec);
  const UsbLockRecord record{lock};
  if (auto written = write_file_atomic(file, write_record(record)); !written)
    return fail("저장하지 못했습니다: " + written.message());
  return record;
}

UsbLockRecord usb_lock_read() { return UsbLockRecord{usb_lock_enabled()}; }

}  // namespace qs::backup
