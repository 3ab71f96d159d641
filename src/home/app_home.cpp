/*
 * Decides which of two sibling folders holds the application's data and, where possible, renames
 * the older one to the current name. choose_app_home probes both folders and relies on the in-use
 * check and the rename that app_home_choice passes in. An obstacle to the move gives a Legacy
 * outcome that goes on using the old folder, so the data there stays reachable. announce_app_home
 * reports the result and may itself be the call that makes the choice and does the rename.
 */
#include "home/app_home.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs {

// One of these names directly under a folder is enough to mark it. A folder holding just a file
// that is not listed counts as having no data. The array size is repeated in the header, so both
// change together.
const std::array<std::string_view, 29> kDataMarkerNames = {
    "shop.json",       "shopkey.json",           "passes.json",        "tickets.json",
    "bookings.json",   "sessions.json",          "orders.json",        "fills.json",
    "sweep.json",      "create_history.json",    "shop-seal-key.json", "shop-seal-settings.json",
    "cloud-backup.key", "backup-key-envelope",   "lock-keys",          "talkkey.json",
    "devfee.json",     "tokens.json",            "member_groups.json", "groupbuy.json",
    "map.json",        "peers.json",             "order-state.json",   "dorod-datadir.txt",
    "backups",         "create-photos",          "payouts",            "remote-sales",
    "pairing",
};

namespace {

const char* reason_name(LegacyReason r) {
  switch (r) {
    case LegacyReason::NewIsNotAFolder: return "NewIsNotAFolder";
    case LegacyReason::NewHasNoData: return "NewHasNoData";
    case LegacyReason::ProgramRunning: return "ProgramRunning";
    case LegacyReason::RenameFailed: return "RenameFailed";
    case LegacyReason::None: break;
  }
  return "";
}

AppHomeChoice legacy_choice(const fs::path& old_dir, LegacyReason reason, std::string error = {}) {
  return AppHomeChoice{old_dir, old_dir, AppDirOutcome::Legacy, reason, std::move(error)};
}

}  // namespace

std::string outcome_text(const AppHomeChoice& c) {
  switch (c.outcome) {
    case AppDirOutcome::InUse: return "InUse";
    case AppDirOutcome::Renamed: return "Renamed";
    case AppDirOutcome::BothHaveData: return "BothHaveData";
    case AppDirOutcome::Legacy: break;
  }
  std::string out = "Legacy(";
  out += reason_name(c.reason);
  if (c.reason == LegacyReason::RenameFailed) {
    out += "(\"";
    for (char ch : c.rename_error) {
      // Escaped so that a quote inside the system's message cannot be taken for the closing one.
      if (ch == '\\' || ch == '"') out += '\\';
      out += ch;
    }
    out += "\")";
  }
  out += ')';
  return out;
}

FolderProbe probe_folder(const fs::path& path) {
  FolderProbe p;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link exists without being a folder. status
  // below does follow them, so a link to a folder counts as a folder.
  auto own = fs::symlink_status(path, ec);
  p.exists = !ec && fs::exists(own);
  auto st = fs::status(path, ec);
  if (ec || !fs::is_directory(st)) return p;
  p.is_folder = true;
  fs::directory_iterator it(path, ec);
  // A listing error leaves empty false, which keeps choose_app_home from removing a folder it
  // could not look into.
  p.empty = !ec && it == fs::directory_iterator();
  for (auto name : kDataMarkerNames) {
    std::error_code e2;
    if (fs::exists(fs::symlink_status(path / name, e2))) {
      p.has_data = true;
      break;
    }
  }
  return p;
}

AppHomeChoice choose_app_home(const fs::path& base, const FolderInUse& in_use,
                              const FolderRename& rename) {
  const fs::path new_dir = base / kAppHomeName;
  const fs::path old_dir = base / kLegacyAppHomeName;
  const FolderProbe n = probe_folder(new_dir);
  const FolderProbe o = probe_folder(old_dir);

  // With no old folder there is nothing to move, and the new path is chosen even when it does not
  // exist yet.
  if (!o.is_folder) return AppHomeChoice{new_dir, old_dir, AppDirOutcome::InUse, LegacyReason::None, {}};
  if (n.exists) {
    if (!n.is_folder) return legacy_choice(old_dir, LegacyReason::NewIsNotAFolder);
    if (!o.has_data) return AppHomeChoice{new_dir, old_dir, AppDirOutcome::InUse, LegacyReason::None, {}};
    if (n.has_data) return AppHomeChoice{new_dir, old_dir, AppDirOutcome::BothHaveData, LegacyReason::None, {}};
    if (!n.empty) return legacy_choice(old_dir, LegacyReason::NewHasNoData);
  }
  // From here on the new folder is either absent or empty. The process check comes before any
  // change on disk, since the rename would pull the folder away from under a running program.
  if (in_use(old_dir)) return legacy_choice(old_dir, LegacyReason::ProgramRunning);
  if (n.exists) {
    std::error_code ec;
    // fs::remove does not delete a folder that has entries, so a file that appeared after the
    // probe survives and the old folder stays in use.
    if (!fs::remove(new_dir, ec) || ec) return legacy_choice(old_dir, LegacyReason::NewHasNoData);
  }
  Status moved = rename(old_dir, new_dir);
  if (!moved) return legacy_choice(old_dir, LegacyReason::RenameFailed, moved.message());
  return AppHomeChoice{new_dir, old_dir, AppDirOutcome::Renamed, LegacyReason::None, {}};
}

bool line_names_inside(std::string_view line, std::string_view folder) {
  // An empty text would be found in front of any slash and so match nearly every line.
  if (folder.empty()) return false;
  // With folder /a/Old, the line "/a/Old2/x /a/Old/y" fails at the first occurrence, where a 2
  // follows, and matches at the second.
  for (size_t at = line.find(folder); at != std::string_view::npos; at = line.find(folder, at + 1)) {
    size_t next = at + folder.size();
    if (next < line.size() && (line[next] == '/' || line[next] == '\\')) return true;
  }
  return false;
}

namespace {

std::string read_link(const std::string& path) {
  std::string buf(4096, '\0');
  // readlink adds no terminating null, so the buffer is cut to the returned length. A failure, as
  // for a process that has just ended, gives an empty text, which matches no folder.
  ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  if (n <= 0) return {};
  buf.resize(static_cast<size_t>(n));
  return buf;
}

}  // namespace

bool program_uses_folder(const fs::path& folder) {
  const std::string needle = path_text(folder);
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (!found) {
    dirent* e = ::readdir(proc);
    if (!e) break;
    std::string_view name = e->d_name;
    // Processes are the entries of /proc named by digits alone.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string dir = "/proc/" + std::string(name);
    std::vector<std::string> lines;
    lines.push_back(read_link(dir + "/exe"));
    // The argument vector as one command line, as the process was started.
    read_file(dir + "/cmdline", kSettingsMost)
        .match(
            [&](std::string line) {
              while (!line.empty() && line.back() == '\0') line.pop_back();
              for (char& c : line)
                if (c == '\0') c = ' ';
              lines.push_back(std::move(line));
            },
            [] {}, [](std::string) {});
    // A working folder names a folder: the process sits inside it. Our own
    // process has opened nothing there yet.
    if (name != self) {
      std::string cwd = read_link(dir + "/cwd");
      // The added slash lets a process sitting directly in the folder match, since
      // line_names_inside wants a separator after the name.
      if (!cwd.empty()) lines.push_back(cwd + "/");
    }
    for (const auto& l : lines) {
      if (line_names_inside(l, needle)) {
        found = true;
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

const AppHomeChoice& app_home_choice() {
  // Threads that call at the same time wait for this one initialisation, so the rename is tried
  // once.
  static const AppHomeChoice choice = [] {
    AppHomeChoice c =
        choose_app_home(app_home_base(), program_uses_folder, [](const fs::path& from, const fs::path& to) -> Status {
          std::error_code ec;
          fs::rename(from, to, ec);
          if (ec) return fail(os_error_text(ec.value()));
          return {};
        });
    return c;
  }();
  return choice;
}

void announce_app_home() {
  std::string line;
  // A value of nothing but white space counts as not set.
  if (auto named = env_text("QUORN_DOROD_HOME"); named && !trim_unicode_ws(*named).empty()) {
    // The folder named outright is the one used; the choice is not made for it.
    line = "앱 자료 폴더: " + path_text(fs::path(*named)) + " (QUORN_DOROD_HOME)\n";
  } else {
    const AppHomeChoice& c = app_home_choice();
    line = "앱 자료 폴더: " + path_text(c.using_dir) + " (" + outcome_text(c) + ")\n";
  }
  std::fputs(line.c_str(), stderr);
}

}  // namespace qs
