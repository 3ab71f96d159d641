#pragma once
// The application lock: one process-wide switch that closes the program
// behind the wallet passphrase or the backup password. It lives in memory
// behind one mutex, is mirrored to "app-lock.json" in the data home so that
// a lock survives a restart, and every change is told to the windows as
// "app-lock-changed".
//
// The file fails closed: a file that exists but cannot be trusted starts the
// program locked ("manual", since 0). Only a missing file starts unlocked.
// The wrong-try count and its wait live in memory only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs {
class Shell;
}

namespace qs::keystore {

inline constexpr std::string_view kAppLockFileName = "app-lock.json";
inline constexpr std::string_view kAppLockChangedEvent = "app-lock-changed";
inline constexpr std::string_view kAppLockSaveFailedText = "잠금 상태를 저장하지 못했어요.";
// Only this much of the file is read.
inline constexpr std::size_t kAppLockFileLimit = 4096;

struct AppLockState {
  bool locked = false;
  // "manual", "store" or "standby"; none while unlocked.
  std::optional<std::string> reason;
  // Unix seconds when the current lock began; none while unlocked (and
  // possibly none for a lock read from a file without it).
  std::optional<std::int64_t> since;
  bool operator==(const AppLockState&) const = default;
};

// The file's content judged: unlocked, the stored lock, or the fail-closed
// lock. Only the first kAppLockFileLimit bytes count.
AppLockState parse_app_lock_file(std::string_view content);
// Reads "app-lock.json": missing is unlocked, unreadable fails closed.
AppLockState app_lock_load();
// The compact object {"locked","reason","since"}, no final newline.
std::string app_lock_file_text(const AppLockState& state);
// Writes the file whole; fails with kAppLockSaveFailedText.
Status app_lock_save(const AppLockState& state);

// Written {"locked", "reason" (or null), "since" (or null)}, in this order.
const RecordForm<AppLockState>& record_form(Tag<AppLockState>);

// Keeps the application handle for the announcements (the first one given
// stays) and loads the switch if nobody has yet. Returns the switch.
bool app_lock_setup(Shell& app);

// The switch: one uncontended mutex, no allocation, never the disk after
// the first use of the process.
bool app_lock_is_locked();
AppLockState app_lock_snapshot();

// Turns the lock on (a reason other than "store", "manual" or "standby"
// becomes "manual"; since stays when it was already on), writes the file,
// announces it and has the node wallet locked in the background. A failed
// write answers kAppLockSaveFailedText; the lock is on all the same.
Result<AppLockState> app_lock_engage(std::string_view reason);
// Turns the lock off and clears the wrong tries and the wait; then as above.
Status app_lock_release();

// A ticket taken while unlocked stays valid only while no lock, not even a
// moment's, has happened since.
struct AppLockTicket {
  bool unlocked = false;
  std::uint64_t count = 0;
};
AppLockTicket app_lock_ticket();
bool app_lock_ticket_valid(std::uint64_t count);

// --- the unlock command's share of the state ---

// Seconds left of the wrong-try wait at `now` (0 when none).
std::int64_t app_lock_wait_left(std::int64_t now);
// Counts one wrong try at `now` and starts the wait it earns.
void app_lock_count_wrong_try(std::int64_t now);
// The wait after `wrong_tries` wrong tries: none below 5, then 30 s doubling
// up to 900 s.
std::int64_t app_lock_wait_seconds(std::uint32_t wrong_tries);
// Now in Unix seconds, 0 before 1970.
std::int64_t app_lock_now_seconds();

// Called after every change with the new state (the standby screen's
// refresh); nothing until the display subsystem installs it.
using AppLockListener = void (*)(Shell& app);
void set_app_lock_listener(AppLockListener listener);

// Forgets the process's state so that the next use loads the file of the
// current data home again, and forgets the application handle; first waits
// for the node wallet locks that locking started.
void reset_app_lock_for_tests();
// Sets the wrong-try count directly.
void set_app_lock_wrong_tries_for_tests(std::uint32_t wrong_tries);

}  // namespace qs::keystore
