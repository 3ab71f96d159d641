/*
 * Keeps the progress record of a wallet restore on disk and holds the state that the steps of that
 * restore share within the process. Loading turns a record that is missing, unreadable, malformed
 * or wrongly named into "no state"; saving stamps a copy, moves a file that does not load out of
 * the way and then writes atomically. The running flag, the last error and the rescan samples live
 * in memory and are not part of the record, so a new process starts without them.
 */
#include "node_rpc/words_restore.h"

#include <unistd.h>

#include <atomic>
#include <mutex>

#include "base/clock.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_write.h"
#include "base/slot.h"

namespace qs {

namespace {

std::atomic<bool> g_words_running{false};

// Never destroyed: the rescan task may still read it as the process ends.
Slot<std::string>& last_error_slot() {
  static NeverDestroyed<Slot<std::string>> value;
  return *value;
}

std::mutex g_samples_mu;
// Never destroyed: the rescan task may still read it as the process ends.
std::vector<RescanSample>& rescan_samples() {
  static NeverDestroyed<std::vector<RescanSample>> value;
  return *value;
}

// A clock set before 1970 gives 0. Without the test the cast would turn -1 into
// 18446744073709551615, a time far in the future.
uint64_t unix_now_or_zero() {
  const int64_t now = now_unix();
  return now > 0 ? static_cast<uint64_t>(now) : 0;
}

}  // namespace

// The form is built once, on the first call, and then handed out by reference. The order of its
// rows is the key order promised to the interface, so a new member needs a row here as well as a
// field in the struct.
const RecordForm<WordsRestoreState>& record_form(Tag<WordsRestoreState>) {
  using S = WordsRestoreState;
  // The failure texts name the record "State".
  static const RecordForm<S> form{"State",
                                  {{"v", &S::v},
                                   {"stage", &S::stage},
                                   {"aside", &S::aside},
                                   {"empties", &S::empties, defaulted},
                                   {"first", &S::first},
                                   {"branch", &S::branch},
                                   {"rescan", &S::rescan},
                                   {"held_agent", &S::held_agent, defaulted},
                                   {"log_from", &S::log_from, defaulted},
                                   {"tip", &S::tip, defaulted},
                                   {"started", &S::started},
                                   {"updated", &S::updated},
                                   {"result", &S::result, defaulted},
                                   {"why", &S::why, defaulted}}};
  return form;
}

bool words_restore_aside_ok(std::string_view aside) {
  constexpr std::string_view kPrefix = "wallet.dat.";
  if (aside.size() > 79 || !aside.starts_with(kPrefix)) return false;
  // No slash is among the allowed characters, so an accepted name is one entry of a folder and
  // cannot lead into another: "wallet.dat.old-1" passes, "wallet.dat.x/y" does not.
  for (const char c : aside) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::optional<WordsRestoreState> load_words_restore_state(const fs::path& data_home) {
  using State = std::optional<WordsRestoreState>;
  return read_file(data_home / kWordsRestoreFile, kSettingsMost)
      .match(
          [](std::string_view bytes) {
            auto state = read_text<WordsRestoreState>(bytes);
            if (!state) return State();
            // One unusable name discards the whole record, so a caller never gets a state whose
            // aside would fail the name test.
            if (state->aside && !words_restore_aside_ok(*state->aside)) return State();
            return State(std::move(*state));
          },
          [] { return State(); }, [](std::string) { return State(); });
}

bool words_restore_under_way(const std::optional<WordsRestoreState>& state) {
  if (!state) return false;
  // Any other stage text counts as under way. A new stage for work in progress needs no change
  // here, but a new ending stage has to be added.
  return !(state->stage.empty() || state->stage == "closed" || state->stage == "undone");
}

Json words_restore_state_json(const WordsRestoreState& state) { return record_json(state); }

Status save_words_restore_state(const fs::path& folder, const WordsRestoreState& state) {
  if (!ensure_owner_only_dir(folder)) return fail(std::string(kWordsRestoreFolderText));

  // The stamps go on a copy, so the caller's record keeps its own v and updated even after a
  // successful save.
  WordsRestoreState copy = state;
  copy.v = 1;
  copy.updated = unix_now_or_zero();
  std::string text;
  try {
    text = write_record_pretty(copy);
  } catch (const std::exception&) {
    return fail(std::string(kWordsRestoreRenderText));
  }

  const fs::path target = folder / kWordsRestoreFile;
  // A record that was read but does not load, or something in its place
  // that is no file, is kept for a look, never silently replaced; a file
  // that could not be read now is not damaged, and the whole new record
  // goes over it.
  enum class There { Read, Missing, Unreadable };
  const There there = read_file(target, kSettingsMost)
                          .match([](std::string) { return There::Read; }, [] { return There::Missing; },
                                 [](std::string) { return There::Unreadable; });
  std::error_code ec;
  // symlink_status looks at the entry itself and does not follow a link. A folder or an unreadable
  // link is therefore moved aside, while a regular file that merely failed to read stays where it
  // is and is replaced.
  const bool no_file = there == There::Unreadable && !fs::is_regular_file(fs::symlink_status(target, ec));
  if ((there == There::Read && !load_words_restore_state(folder)) || no_file) {
    fs::path aside = target;
    aside += ".bad-" + std::to_string(unix_now_or_zero());
    if (!move_aside_to(target, aside)) return fail(std::string(kWordsRestoreWriteText));
  }

  WriteOptions options;
  // The process number keeps two processes that save at the same time from writing into one
  // temporary file.
  options.temp_name = std::string(kWordsRestoreFile) + ".tmp-" + std::to_string(::getpid());
  if (!write_file_atomic(target, text, options)) return fail(std::string(kWordsRestoreWriteText));
  return {};
}

bool words_restore_running() { return g_words_running.load(); }

// The exchange sets the flag and answers its earlier value in one step, so of two callers racing
// for it just one gets true. A load followed by a store could let both through.
bool claim_words_restore_running() { return !g_words_running.exchange(true); }

void clear_words_restore_running() { g_words_running.store(false); }

std::optional<std::string> words_restore_last_error() { return last_error_slot().get(); }

void set_words_restore_last_error(std::string text) { last_error_slot().put(std::move(text)); }

void clear_words_restore_last_error() { last_error_slot().clear(); }

void clear_rescan_progress_samples() {
  std::lock_guard lock(g_samples_mu);
  rescan_samples().clear();
}

// A repeated progress adds nothing, so the last sample keeps the time at which its value was first
// seen. Polls of 0.1 at 100, 0.1 at 105 and 0.2 at 110 leave (100, 0.1) and (110, 0.2). The list
// cannot be empty at the return, and the pair is copied while the lock is held.
std::pair<RescanSample, RescanSample> note_rescan_progress(uint64_t at, double progress) {
  std::lock_guard lock(g_samples_mu);
  if (rescan_samples().empty() || rescan_samples().back().progress != progress)
    rescan_samples().push_back({at, progress});
  return {rescan_samples().front(), rescan_samples().back()};
}

}  // namespace qs
