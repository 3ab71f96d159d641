/*
 * Keeps the process-wide lock switch, mirrors it to a file and tells the rest of the program about
 * changes. The first use loads the file through app_lock_control; later reads take the control
 * mutex and stay in memory. Engaging or releasing changes memory first under that mutex, then
 * saves, then announces with the mutex free, and engaging also starts a node wallet lock in the
 * background. Tickets compare a lock counter, which lets a caller notice a lock that came and went
 * in between. The wrong-try count and its wait share the same mutex but are not saved.
 */
#include "keystore/app_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/json_cursor.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "home/paths.h"
#include "platform/shell.h"
#include "runtime/runtime.h"
#include "wallet/wallet_lock.h"

namespace qs::keystore {

namespace {

// The switch and what only this process remembers.
struct AppLockControl {
  // Guards all the fields below. It is not recursive, so code holding it must not call
  // app_lock_snapshot or the other functions that take it.
  std::mutex mu;
  AppLockState state;
  // Unix seconds at which the wrong-try wait ends; a time not after now means no wait.
  std::int64_t wait_until = 0;
  std::uint32_t wrong_tries = 0;
  // Goes up on every engage, even when already locked, and release leaves it alone.
  std::uint64_t lock_count = 0;
};

struct AppLockCell {
  std::atomic<bool> loaded{false};
  std::mutex load_mu;
  AppLockControl control;
  // Writers of the file take turns, and each writes the state current when
  // its turn comes: the last write therefore always holds the last change.
  std::mutex file_mu;
  std::atomic<Shell*> app{nullptr};
  std::atomic<AppLockListener> listener{nullptr};
  // Node wallet locks started and not yet answered.
  std::mutex wallet_locks_mu;
  // Signalled when a pending lock is answered; reset_app_lock_for_tests waits on it.
  std::condition_variable wallet_locks_done;
  int wallet_locks_pending = 0;
};

AppLockCell& app_lock_cell() {
  static NeverDestroyed<AppLockCell> cell;
  return *cell;
}

// Double-checked loading: once loaded is set, the acquire read is enough and load_mu is skipped.
// Threads racing on the first use queue on load_mu, and the second check keeps the later ones from
// reading the file again. app_lock_load must not come back through this function, or it would
// block on load_mu.
AppLockControl& app_lock_control() {
  AppLockCell& cell = app_lock_cell();
  if (!cell.loaded.load(std::memory_order_acquire)) {
    std::lock_guard once(cell.load_mu);
    if (!cell.loaded.load(std::memory_order_relaxed)) {
      AppLockState loaded = app_lock_load();
      {
        std::lock_guard lock(cell.control.mu);
        cell.control.state = std::move(loaded);
        cell.control.wait_until = 0;
        cell.control.wrong_tries = 0;
        cell.control.lock_count = 0;
      }
      cell.loaded.store(true, std::memory_order_release);
    }
  }
  return cell.control;
}

AppLockState fail_closed_lock() { return AppLockState{true, std::string("manual"), 0}; }

// An unknown reason makes a stored lock fail closed, while app_lock_engage turns it into "manual".
bool known_lock_reason(std::string_view r) { return r == "store" || r == "manual" || r == "standby"; }

// The strict reading of the file: one object with "locked" (bool), and
// optionally "reason" (text or null) and "since" (integer or null), each at
// most once, nothing else and nothing but white space around it.
std::optional<AppLockState> read_app_lock_object(std::string_view text) {
  JsonCursor c(text);
  if (c.peek_ws() != '{' || !c.open()) return std::nullopt;
  std::optional<bool> locked;
  // The outer optional says whether the key was seen, the inner one whether its value was null.
  // This way a second "reason" is noticed even after a null one.
  std::optional<std::optional<std::string>> reason;
  std::optional<std::optional<std::int64_t>> since;
  bool first = true;
  std::string key;
  for (;;) {
    const int step = c.next_key(first, key);
    if (step < 0) return std::nullopt;
    if (step == 0) break;
    if (!c.colon()) return std::nullopt;
    // The !locked test, like those on the other keys, sends a repeated key to the last branch,
    // which rejects the whole text.
    if (key == "locked" && !locked) {
      bool v = false;
      if (!c.read_bool(v)) return std::nullopt;
      locked = v;
    } else if (key == "reason" && !reason) {
      if (c.take_null()) {
        reason.emplace(std::nullopt);
      } else {
        std::string v;
        if (c.failed() || !c.read_text(v)) return std::nullopt;
        reason.emplace(std::move(v));
      }
    } else if (key == "since" && !since) {
      if (c.take_null()) {
        since.emplace(std::nullopt);
      } else {
        std::int64_t v = 0;
        if (c.failed() || !c.read_signed(INT64_MIN, INT64_MAX, "i64", v)) return std::nullopt;
        since.emplace(v);
      }
    } else {
      return std::nullopt;
    }
  }
  if (!c.end_object() || !c.finish() || !locked) return std::nullopt;
  AppLockState out;
  out.locked = *locked;
  // An unlocked file drops any reason and since it carries, keeping both empty while unlocked.
  if (!out.locked) return out;
  out.reason = reason ? *reason : std::nullopt;
  out.since = since ? *since : std::nullopt;
  return out;
}

// At most the first kAppLockFileLimit bytes; nothing when the file is
// missing, an error text when it exists but cannot be read.
std::optional<Result<std::string>> read_app_lock_head(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file or a missing folder on the way counts as no file, which starts unlocked.
    // Other errors, such as denied permission, are reported and end up locked.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    return Result<std::string>(fail(os_error_text(errno)));
  }
  std::string out(kAppLockFileLimit, '\0');
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full or
  // the file ends. A call interrupted by a signal is simply repeated.
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return Result<std::string>(fail(os_error_text(err)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return Result<std::string>(std::move(out));
}

// Callers hold no mutex here and pass a copy of the state, so the listener may query the lock
// itself. A failed emit is swallowed so that the listener still runs. Before app_lock_setup has
// stored a handle, nothing is announced.
void announce_app_lock(const AppLockState& state) {
  AppLockCell& cell = app_lock_cell();
  Shell* app = cell.app.load(std::memory_order_acquire);
  if (!app) return;
  Json payload = Json::object();
  payload["locked"] = state.locked;
  payload["reason"] = state.reason ? Json(*state.reason) : Json(nullptr);
  try {
    app->emit_all(kAppLockChangedEvent, payload);
  } catch (...) {
  }
  if (AppLockListener listener = cell.listener.load(std::memory_order_acquire)) listener(*app);
}

void node_wallet_lock_answered() {
  AppLockCell& cell = app_lock_cell();
  std::lock_guard lock(cell.wallet_locks_mu);
  --cell.wallet_locks_pending;
  cell.wallet_locks_done.notify_all();
}

void start_node_wallet_lock() {
  AppLockCell& cell = app_lock_cell();
  {
    // Counted before the task is spawned, so a waiter can't see zero while a lock is about to
    // start. The catch blocks count down again, or a start that failed would keep the waiter until
    // its time runs out.
    std::lock_guard lock(cell.wallet_locks_mu);
    ++cell.wallet_locks_pending;
  }
  try {
    rt_spawn([] {
      try {
        wallet::lock_node_wallet([](Status) { node_wallet_lock_answered(); });
      } catch (...) {
        node_wallet_lock_answered();
      }
    });
  } catch (...) {
    node_wallet_lock_answered();
  }
}

// Writes the state current at the writer's turn.
Status save_latest_app_lock() {
  // The snapshot is taken after file_mu is held. If an engage and a release overlap, the later
  // writer saves the state as it is by then, not a stale copy. The control mutex must be free on
  // entry, since the snapshot takes it.
  std::lock_guard turn(app_lock_cell().file_mu);
  return app_lock_save(app_lock_snapshot());
}

}  // namespace

// Judges what the strict reader accepted. {"locked":true,"reason":"store"} is kept with no since,
// {"locked":true} lacks a reason and becomes the fail-closed lock, and
// {"locked":false,"reason":"store"} becomes plain unlocked.
AppLockState parse_app_lock_file(std::string_view content) {
  auto read = read_app_lock_object(content.substr(0, std::min(content.size(), kAppLockFileLimit)));
  if (!read) return fail_closed_lock();
  if (!read->locked) return AppLockState{};
  if (!read->reason || !known_lock_reason(*read->reason)) return fail_closed_lock();
  return *read;
}

AppLockState app_lock_load() {
  auto head = read_app_lock_head(app_home_path(kAppLockFileName));
  // The outer optional is empty for a missing file; the inner result holds an error for one that
  // can't be read.
  if (!head) return AppLockState{};
  if (!*head) return fail_closed_lock();
  return parse_app_lock_file(**head);
}

std::string app_lock_file_text(const AppLockState& state) {
  Json file = Json::object();
  file["locked"] = state.locked;
  // All three keys are written even when unlocked, with null for the two that don't apply, a form
  // the strict reader accepts.
  file["reason"] = state.locked && state.reason ? Json(*state.reason) : Json(nullptr);
  file["since"] = state.locked && state.since ? Json(*state.since) : Json(nullptr);
  return json_write(file);
}

Status app_lock_save(const AppLockState& state) {
  const fs::path path = app_home_path(kAppLockFileName);
  std::error_code ec;
  // The outcome is ignored because a folder that could not be made shows up as a failed write just
  // below.
  if (!fs::exists(path.parent_path(), ec)) (void)ensure_owner_only_dir(path.parent_path());
  if (!write_file_atomic(path, app_lock_file_text(state), {.temp_name = std::string(kAppLockFileName) + ".tmp"}))
    return fail(std::string(kAppLockSaveFailedText));
  return {};
}

BOOST_DESCRIBE_STRUCT(AppLockState, (), (locked, reason, since))
const RecordForm<AppLockState>& record_form(Tag<AppLockState>) {
  using S = AppLockState;
  static const RecordForm<S> form = described_form<S>("AppLockState");
  return form;
}

bool app_lock_setup(Shell& app) {
  Shell* none = nullptr;
  // The exchange succeeds only while the handle is still null, so a later call leaves the first
  // one in place.
  app_lock_cell().app.compare_exchange_strong(none, &app, std::memory_order_acq_rel);
  return app_lock_is_locked();
}

bool app_lock_is_locked() {
  AppLockControl& c = app_lock_control();
  std::lock_guard lock(c.mu);
  return c.state.locked;
}

AppLockState app_lock_snapshot() {
  AppLockControl& c = app_lock_control();
  std::lock_guard lock(c.mu);
  return c.state;
}

std::int64_t app_lock_now_seconds() { return std::max<std::int64_t>(0, now_unix()); }

Result<AppLockState> app_lock_engage(std::string_view reason) {
  AppLockControl& c = app_lock_control();
  AppLockState snapshot;
  {
    // Built before the mutex is taken, so nothing inside can throw.
    std::string normalised(known_lock_reason(reason) ? reason : "manual");
    const std::int64_t now = app_lock_now_seconds();
    std::lock_guard lock(c.mu);
    // Tested before locked is set, so locking again with a new reason keeps the time the lock
    // began.
    if (!c.state.locked) c.state.since = now;
    c.state.locked = true;
    c.state.reason = std::move(normalised);
    ++c.lock_count;
    snapshot = c.state;
  }
  Status saved = save_latest_app_lock();
  announce_app_lock(snapshot);
  // Every lock also locks the node wallet, in the wallet session, without
  // waiting for it; the node's answer does not matter.
  start_node_wallet_lock();
  // A failed save is reported only here, after the announcement and the wallet lock, so a disk
  // error holds up neither.
  if (!saved) return std::move(saved).take_error();
  return snapshot;
}

Status app_lock_release() {
  AppLockControl& c = app_lock_control();
  {
    std::lock_guard lock(c.mu);
    c.state.locked = false;
    c.state.reason.reset();
    c.state.since.reset();
    // Releasing clears the tries, so the next lock starts with no wait.
    c.wrong_tries = 0;
    c.wait_until = 0;
  }
  Status saved = save_latest_app_lock();
  announce_app_lock(AppLockState{});
  return saved;
}

AppLockTicket app_lock_ticket() {
  AppLockControl& c = app_lock_control();
  std::lock_guard lock(c.mu);
  return AppLockTicket{!c.state.locked, c.lock_count};
}

// Example: a ticket taken at count 3 fails after a lock and release, because the switch is off
// again but the count is 4.
bool app_lock_ticket_valid(std::uint64_t count) {
  AppLockControl& c = app_lock_control();
  std::lock_guard lock(c.mu);
  return !c.state.locked && c.lock_count == count;
}

std::int64_t app_lock_wait_seconds(std::uint32_t wrong_tries) {
  if (wrong_tries < 5) return 0;
  // Capping the shift keeps it within the integer's width however large the count is. Tries 5, 6,
  // 7, 8 and 9 give 30, 60, 120, 240 and 480 seconds; from 10 on, 960 is cut to 900.
  const std::uint32_t shift = std::min<std::uint32_t>(wrong_tries - 5, 5);
  return std::min<std::int64_t>(std::int64_t{30} << shift, 900);
}

std::int64_t app_lock_wait_left(std::int64_t now) {
  AppLockControl& c = app_lock_control();
  std::lock_guard lock(c.mu);
  return c.wait_until > now ? c.wait_until - now : 0;
}

void app_lock_count_wrong_try(std::int64_t now) {
  AppLockControl& c = app_lock_control();
  std::lock_guard lock(c.mu);
  // The count stops at its maximum; wrapping to 0 would cancel the wait.
  if (c.wrong_tries < UINT32_MAX) ++c.wrong_tries;
  // The wait runs from this try, not from the end of the previous wait. Below five tries it equals
  // now, so nothing is left to wait.
  c.wait_until = now + app_lock_wait_seconds(c.wrong_tries);
}

void set_app_lock_listener(AppLockListener listener) {
  app_lock_cell().listener.store(listener, std::memory_order_release);
}

void reset_app_lock_for_tests() {
  AppLockCell& cell = app_lock_cell();
  {
    // A node wallet lock still on its way would otherwise reach the next
    // test's node, or one outside any test once its data home is gone.
    std::unique_lock lock(cell.wallet_locks_mu);
    // Gives up after 30 seconds, so a node that doesn't answer can't hang the tests.
    cell.wallet_locks_done.wait_for(lock, std::chrono::seconds(30), [&] { return cell.wallet_locks_pending == 0; });
  }
  std::lock_guard once(cell.load_mu);
  // Clearing this flag makes the next use reload the file and zero the tries, the wait and the
  // lock count. The listener stays installed.
  cell.loaded.store(false, std::memory_order_release);
  cell.app.store(nullptr, std::memory_order_release);
}

}  // namespace qs::keystore
