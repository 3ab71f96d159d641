#include "backup/work_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "backup/backup_receipts.h"
#include "base/files.h"
#include "base/json.h"
#include "base/log.h"
#include "home/paths.h"
#include "records/json_members.h"

namespace qs::backup {

namespace {

namespace fs = std::filesystem;

using Nanos = unsigned __int128;

constexpr std::string_view kWorkDirPrefix = ".qs-backup-";
constexpr std::string_view kPublishLockSuffix = ".publish-lock";
// A process start read from /proc is exact to a clock tick, the boot
// moment to the clock's last adjustments: a maker started this much after
// its folder's time still counts as its maker.
constexpr Nanos kStartSlack = Nanos{2'000'000'000};

struct WorkDirName {
  pid_t pid = 0;
  Nanos made = 0;
};

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// ".qs-backup-<pid>-<nanos>-<counter>", every part plain decimal.
std::optional<WorkDirName> parse_work_dir_name(std::string_view name) {
  if (!name.starts_with(kWorkDirPrefix)) return std::nullopt;
  name.remove_prefix(kWorkDirPrefix.size());
  const auto first = name.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = name.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view pid_text = name.substr(0, first);
  const std::string_view nanos_text = name.substr(first + 1, second - first - 1);
  const std::string_view counter_text = name.substr(second + 1);
  if (!all_digits(pid_text) || !all_digits(nanos_text) || !all_digits(counter_text)) return std::nullopt;
  if (pid_text.size() > 10 || nanos_text.size() > 38) return std::nullopt;
  long long pid = 0;
  for (char c : pid_text) pid = pid * 10 + (c - '0');
  // Never 0 or negative: kill() would take those as process groups.
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  Nanos made = 0;
  for (char c : nanos_text) made = made * 10 + static_cast<unsigned>(c - '0');
  return WorkDirName{static_cast<pid_t>(pid), made};
}

std::string proc_stat_text(pid_t pid) {
  return read_file("/proc/" + std::to_string(pid) + "/stat", kSettingsMost)
      .match([](std::string text) { return text; }, [] { return std::string(); },
             [](std::string) { return std::string(); });
}

Nanos clock_nanos(clockid_t clock) {
  timespec ts{};
  ::clock_gettime(clock, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000u + static_cast<Nanos>(ts.tv_nsec);
}

enum class Maker { Gone, Started, Unknown };

// Whether the process is there, and when it started by the wall clock (the
// boot moment as the clock gives it now, plus the start's ticks since boot).
Maker process_start(pid_t pid, Nanos& started) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return Maker::Gone;
  const std::string stat = proc_stat_text(pid);
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return Maker::Unknown;
  // Fields from the state on; the start time is the 20th of them.
  std::vector<std::string_view> fields;
  std::string_view rest = std::string_view(stat).substr(close + 2);
  while (!rest.empty() && fields.size() < 20) {
    const auto space = rest.find(' ');
    fields.push_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (!fields.empty() && (fields[0] == "Z" || fields[0] == "X")) return Maker::Gone;
  if (fields.size() < 20 || !all_digits(fields[19]) || fields[19].size() > 19) return Maker::Unknown;
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return Maker::Unknown;
  Nanos ticks = 0;
  for (char c : fields[19]) ticks = ticks * 10 + static_cast<unsigned>(c - '0');
  const Nanos wall = clock_nanos(CLOCK_REALTIME);
  const Nanos since_boot = clock_nanos(CLOCK_BOOTTIME);
  if (since_boot > wall) return Maker::Unknown;
  started = (wall - since_boot) + ticks * 1'000'000'000u / static_cast<Nanos>(ticks_per_second);
  return Maker::Started;
}

bool maker_may_run(const WorkDirName& name) {
  Nanos started = 0;
  switch (process_start(name.pid, started)) {
    case Maker::Gone: return false;
    case Maker::Unknown: return true;
    case Maker::Started: return started <= name.made + kStartSlack;
  }
  return true;
}

bool publication_locked(DIR* dir) {
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() > kPublishLockSuffix.size() + 1 && name.front() == '.' && name.ends_with(kPublishLockSuffix))
      return true;
  }
  return false;
}

}  // namespace

UniqueFd hold_work_dir(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return fd;
  int locked;
  do {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  // Unlocked (a file system without flock, or a sweep looking right now):
  // the process check keeps the folder then.
  return fd;
}

int remove_stale_work_dirs(const fs::path& folder) {
  UniqueFd dir_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_fd.valid()) return 0;
  DIR* dir = ::fdopendir(dir_fd.get());
  if (dir == nullptr) return 0;
  (void)dir_fd.release();  // the DIR owns it now
  std::vector<std::string> stale;
  if (!publication_locked(dir)) {
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
      const auto name = parse_work_dir_name(entry->d_name);
      if (name && !maker_may_run(*name)) stale.emplace_back(entry->d_name);
    }
  }
  int removed = 0;
  for (const auto& name : stale) {
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    UniqueFd held(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!held.valid()) continue;
    int locked;
    do {
      locked = ::flock(held.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // A backup still writing there holds it.
    if (locked != 0 && errno == EWOULDBLOCK) continue;
    std::error_code ec;
    fs::remove_all(folder / name, ec);
    if (!ec) ++removed;
  }
  ::closedir(dir);
  if (removed > 0)
    log_line("backup", "removed " + std::to_string(removed) + " work folder(s) of backups no longer running in " +
                           path_text(folder));
  return removed;
}

void remove_backup_leftovers_at_start() {
  const fs::path home = app_home_dir();
  remove_stale_work_dirs(home);
  remove_stale_work_dirs(home / "backups");
  const Json last = read_last_backup();
  if (const Json* dest = json_member(last, "dest"); dest && dest->is_string()) {
    const fs::path parent = fs::path(dest->get<std::string>()).parent_path();
    if (!parent.empty() && parent != home && parent != home / "backups") remove_stale_work_dirs(parent);
  }
}

}  // namespace qs::backup
