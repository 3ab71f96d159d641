#include "node/keep_awake.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "home/app_mode.h"
#include "node/node_process.h"
#include "platform/process.h"

namespace qs::node {

namespace {

using namespace std::chrono_literals;

// How long a refused inhibitor takes at most to say so.
constexpr auto kStartCheck = 1500ms;

struct AwakeState {
  std::mutex mu;
  std::condition_variable wake;
  bool holding = false;
  bool thread_alive = false;
  // Test settings.
  std::vector<std::string> holder_argv;
  std::chrono::milliseconds period = 20s;
};

AwakeState& state() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<AwakeState> s;
  return *s;
}

std::atomic<bool> keep_awake_run{false};

bool keep_awake_wanted() { return reindex_running().load() || read_app_mode().mode == "shop"; }

Result<Child> start_inhibitor(const std::vector<std::string>& test_argv) {
  if (!test_argv.empty()) {
    std::vector<std::string> rest(test_argv.begin() + 1, test_argv.end());
    return spawn_process(test_argv.front(), rest);
  }
  auto inhibit = find_in_path("systemd-inhibit");
  auto waiter = find_in_path("tail");
  if (!inhibit || !waiter) return fail("systemd-inhibit not found");
  // The held command waits for this program to end, so the inhibitor never
  // outlives it, not even after a crash.
  return spawn_process(*inhibit, {"--what=sleep:idle", "--who=Quillstone", "--why=node work or a shop open overnight",
                                  "--mode=block", waiter->native(), "--pid=" + std::to_string(::getpid()), "-f",
                                  "/dev/null"});
}

void keep_awake_thread() {
  AwakeState& s = state();
  std::vector<std::string> argv;
  std::chrono::milliseconds period;
  {
    std::lock_guard lock(s.mu);
    argv = s.holder_argv;
    period = s.period;
  }
  auto child = start_inhibitor(argv);
  // An inhibitor that logind refuses ends at once: it never held.
  bool held = child.ok() && !child->wait_for(std::min<std::chrono::milliseconds>(kStartCheck, period));
  if (!held && child.ok()) log_line("awake", "sleep inhibitor refused");
  if (held) {
    keep_awake_set_ok(true);
    std::unique_lock lock(s.mu);
    for (;;) {
      // Also woken when a brief "not wanted" cleared the record although
      // the request is still held.
      s.wake.wait_for(lock, period, [&s] { return !keep_awake_run.load() || !s.holding; });
      // Decided under the lock that refresh takes: a refresh that wants it
      // again finds this thread alive and this thread goes on holding.
      if (!keep_awake_run.load()) break;
      lock.unlock();
      const bool alive = child->running();
      lock.lock();
      if (!alive) {
        // The inhibitor went away (logind restarted): say so truthfully.
        s.holding = false;
        s.thread_alive = false;
        return;
      }
      s.holding = true;
    }
    s.thread_alive = false;
    s.holding = false;
  } else {
    std::lock_guard lock(s.mu);
    s.thread_alive = false;
    s.holding = false;
  }
  if (child.ok()) {
    child->terminate();
    if (!child->wait_for(5s)) {
      child->kill();
      child->wait();
    }
  }
}

}  // namespace

void keep_awake_set_ok(bool ok) {
  std::lock_guard lock(state().mu);
  state().holding = ok;
}

void install_keep_awake() { set_keep_awake_refresh(keep_awake_update); }

void keep_awake_update() {
  AwakeState& s = state();
  if (keep_awake_wanted()) {
    {
      std::lock_guard lock(s.mu);
      keep_awake_run.store(true);
      // One holder at a time: a living one (even one on its way out) sees
      // the flag and goes on holding.
      if (s.thread_alive) return;
      s.thread_alive = true;
    }
    try {
      std::thread(keep_awake_thread).detach();
    } catch (...) {
      std::lock_guard lock(s.mu);
      s.thread_alive = false;
      log_line("awake", "keep-awake thread could not be started");
    }
    return;
  }
  std::lock_guard lock(s.mu);
  keep_awake_run.store(false);
  s.holding = false;
  s.wake.notify_all();
}

BOOST_DESCRIBE_STRUCT(AwakeReport, (), (holding, mode, why, note))
const RecordForm<AwakeReport>& record_form(Tag<AwakeReport>) {
  static const RecordForm<AwakeReport> form = described_form<AwakeReport>("AwakeReport");
  return form;
}

AwakeReport awake_report() {
  bool holding;
  {
    std::lock_guard lock(state().mu);
    holding = state().holding;
  }
  const std::string mode = read_app_mode().mode;
  const bool reindex = reindex_running().load();
  const bool shop = mode == "shop";
  std::string note;
  if (holding && reindex)
    note = "다시 훑는 동안 이 컴퓨터가 잠들지 않게 하고 있습니다. 잠들면 처음부터 다시 훑습니다.";
  else if (holding)
    note = "이 컴퓨터가 잠들지 않게 하고 있습니다 — 밤새 들어온 입금을 받으려면 필요합니다.";
  else if (reindex || shop)
    note = "이 컴퓨터를 깨워 둘 수 없습니다. 잠들면 하던 일이 멈춥니다.";
  return AwakeReport{holding, mode, reindex ? "reindex" : shop ? "shop" : "", note};
}

void set_keep_awake_holder_for_test(std::vector<std::string> argv, std::chrono::milliseconds period) {
  std::lock_guard lock(state().mu);
  state().holder_argv = std::move(argv);
  state().period = period;
}

bool keep_awake_thread_alive_for_tests() {
  std::lock_guard lock(state().mu);
  return state().thread_alive;
}

}  // namespace qs::node
