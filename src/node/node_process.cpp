#include "node/node_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/heap.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/text.h"
#include "home/node_conf_text.h"
#include "home/paths.h"
#include "node_rpc/node_rpc.h"
#include "node_rpc/words_restore.h"

namespace qs::node {

namespace {

bool regular_file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::mutex g_looked_mu;
// Never destroyed: a start on a runtime thread may still read it as the process ends.
std::map<std::string, std::vector<std::string>, std::less<>>& looked_programs() {
  static NeverDestroyed<std::map<std::string, std::vector<std::string>, std::less<>>> value;
  return *value;
}

std::mutex g_children_mu;
// Never destroyed: a stop on a runtime thread may still read it as the process ends.
std::vector<StartedChild>& started_children() {
  static NeverDestroyed<std::vector<StartedChild>> value;
  return *value;
}

std::mutex g_timing_mu;
// Never destroyed: a start or stop waiting on a runtime thread may still read it as the process ends.
SupervisionTimings& timings_slot() {
  static NeverDestroyed<SupervisionTimings> value;
  return *value;
}
// Never destroyed: a start or stop waiting on a runtime thread may still read it as the process ends.
SupervisionClock& supervision_clock_slot() {
  static NeverDestroyed<SupervisionClock> value;
  return *value;
}
// Never destroyed: a node call on a runtime thread may still read it as the process ends.
std::string& ipfs_root_slot() {
  static NeverDestroyed<std::string> value("http://127.0.0.1:5001");
  return *value;
}

std::atomic<bool> g_reindex_running{false};

std::mutex g_hook_mu;
// Never destroyed: a start on a runtime thread may still read it as the process ends.
std::function<void()>& keep_awake_slot() {
  static NeverDestroyed<std::function<void()>> value;
  return *value;
}

// A program found beside the executable is started from a copy in the run
// folder; the copy is refreshed when its size differs.
fs::path copy_to_run(const fs::path& found, const fs::path& run_dir) {
  std::error_code ec;
  fs::create_directories(run_dir, ec);
  if (ec || !found.has_filename()) return found;
  fs::path dest = run_dir / found.filename();
  std::error_code e1, e2;
  auto a = fs::file_size(found, e1);
  auto b = fs::file_size(dest, e2);
  if (e1 || e2 || a != b) {
    std::error_code cec;
    fs::copy_file(found, dest, fs::copy_options::overwrite_existing, cec);
  }
  return regular_file_at(dest) ? dest : found;
}

}  // namespace

ProgramPlaces default_program_places() {
  ProgramPlaces p;
  p.bases = {"/usr/local", "/usr", "/opt", home_dir() / ".local"};
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) p.exe_dir = exe.parent_path();
  p.run_dir = app_home_dir() / "run";
  return p;
}

std::optional<std::string> find_node_program_in(std::string_view name, const ProgramPlaces& places) {
  const std::string file(name);
  std::vector<std::string> looked;
  std::optional<fs::path> found;
  for (const auto& base : places.bases) {
    for (auto folder : kInstallFolderNames) {
      fs::path dir = base / std::string(folder);
      for (const fs::path& c : {dir / "daemon" / file, dir / file, dir / "bin" / file}) {
        looked.push_back(path_text(c));
        if (!found && regular_file_at(c)) found = c;
      }
    }
  }
  if (found) return path_text(*found);
  if (places.use_path) {
    if (auto p = find_in_path(file); p && !name.empty() && name.find('/') == std::string_view::npos)
      return path_text(*p);
  }
  if (places.exe_dir) {
    for (auto rel : kBesideExeFolders) {
      fs::path c = (*places.exe_dir / std::string(rel) / file).lexically_normal();
      if (regular_file_at(c)) return path_text(copy_to_run(c, places.run_dir));
    }
  }
  std::lock_guard lk(g_looked_mu);
  looked_programs()[file] = std::move(looked);
  return std::nullopt;
}

std::optional<std::string> find_node_program(std::string_view name) {
  return find_node_program_in(name, default_program_places());
}

std::vector<std::string> looked_places(std::string_view name) {
  std::lock_guard lk(g_looked_mu);
  auto it = looked_programs().find(name);
  return it == looked_programs().end() ? std::vector<std::string>{} : it->second;
}

BOOST_DESCRIBE_STRUCT(DefaultPaths, (), (home, data_dir, ravend))
const RecordForm<DefaultPaths>& record_form(Tag<DefaultPaths>) {
  static const RecordForm<DefaultPaths> form = described_form<DefaultPaths>("DefaultPaths");
  return form;
}

DefaultPaths default_paths() {
  return DefaultPaths{path_text(home_dir()), path_text(node_data_dir()), find_node_program("ravend")};
}

void register_child(std::string name, Child process) {
  std::lock_guard lk(g_children_mu);
  started_children().push_back(StartedChild{std::move(name), std::move(process)});
}

std::vector<std::string> started_child_names() {
  std::lock_guard lk(g_children_mu);
  std::vector<std::string> out;
  for (const auto& c : started_children()) out.push_back(c.name);
  return out;
}

bool node_folder_held(const std::filesystem::path& datadir) {
  // ravend takes a POSIX record lock on the file and keeps it while its
  // process lives.
  const std::filesystem::path lock_file = node_network_dir(datadir) / ".lock";
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

bool node_child_running() {
  std::lock_guard lk(g_children_mu);
  for (auto& c : started_children())
    if (c.name == "node" && c.process.valid() && c.process.running()) return true;
  return false;
}

std::vector<StartedChild> take_started_children() {
  std::lock_guard lk(g_children_mu);
  std::vector<StartedChild> out;
  out.swap(started_children());
  return out;
}

std::vector<StartedChild> take_started_children(std::string_view name) {
  std::lock_guard lk(g_children_mu);
  std::vector<StartedChild> out, keep;
  std::vector<StartedChild>& children = started_children();
  for (auto& c : children) (c.name == name ? out : keep).push_back(std::move(c));
  children.swap(keep);
  return out;
}

bool marker_exists(std::string_view name) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(app_home_path(name), ec));
}

Status marker_write(std::string_view name) {
  // Only the marker's existence counts; it is written whole all the same.
  return write_file_atomic(app_home_path(name), "1");
}

void marker_remove(std::string_view name) {
  // Files only: a folder of a marker's name cannot be removed as a marker,
  // so it keeps counting.
  (void)::unlink(app_home_path(name).c_str());
}

QS_HOT_IDLE SupervisionTimings supervision_timings() {
  std::lock_guard lk(g_timing_mu);
  return timings_slot();
}

void set_supervision_timings(const SupervisionTimings& t) {
  std::lock_guard lk(g_timing_mu);
  timings_slot() = t;
}

SupervisionClock supervision_clock() {
  SupervisionClock c;
  {
    std::lock_guard lk(g_timing_mu);
    c = supervision_clock_slot();
  }
  if (!c.now) c.now = [] { return std::chrono::steady_clock::now(); };
  if (!c.sleep) c.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return c;
}

void set_supervision_clock(SupervisionClock clock) {
  std::lock_guard lk(g_timing_mu);
  supervision_clock_slot() = std::move(clock);
}

QS_HOT_IDLE void supervision_sleep(std::chrono::milliseconds d) {
  std::function<void(std::chrono::milliseconds)> sleep;
  {
    std::lock_guard lk(g_timing_mu);
    sleep = supervision_clock_slot().sleep;
  }
  if (sleep)
    sleep(d);
  else
    std::this_thread::sleep_for(d);
}

std::string ipfs_api_root() {
  std::lock_guard lk(g_timing_mu);
  return ipfs_root_slot();
}

void set_ipfs_api_root_for_tests(std::string root) {
  std::lock_guard lk(g_timing_mu);
  ipfs_root_slot() = root.empty() ? "http://127.0.0.1:5001" : std::move(root);
}

std::optional<std::string> words_restore_progress_note() {
  if (wallet_rescan_active()) return std::string(kRescanRefusedText);
  auto st = load_words_restore_state(app_home_dir());
  if (!st) return std::nullopt;
  const std::string& s = st->stage;
  if (s == "undoing" || s == "creating" || s == "set_aside" || (s == "stopping" && words_restore_running()))
    return std::string(
        "지갑을 되살리는 중이라 노드를 켜지 않았습니다. 「이 컴퓨터 › 백업 › 복구 단어로 되살리기」에서 이어 "
        "하거나 옛 지갑으로 되돌려 주세요.");
  return std::nullopt;
}

bool words_restore_active() {
  if (words_restore_running()) return true;
  return words_restore_under_way(load_words_restore_state(app_home_dir()));
}

std::atomic<bool>& reindex_running() { return g_reindex_running; }

void set_keep_awake_refresh(std::function<void()> fn) {
  std::lock_guard lk(g_hook_mu);
  keep_awake_slot() = std::move(fn);
}

void keep_awake_refresh() {
  std::function<void()> fn;
  {
    std::lock_guard lk(g_hook_mu);
    fn = keep_awake_slot();
  }
  if (fn) fn();
}

bool node_agent_unload() { return false; }

void node_agent_load() {}

std::string utf8_replace_invalid(std::string_view bytes) { return path_text(fs::path(std::string(bytes))); }

}  // namespace qs::node
