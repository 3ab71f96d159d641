/*
 * Rewrites, forgets or rebuilds stored history on the owner's request, and runs a daily clean-up
 * over the history and the files beside it. Changes to entries are made and saved under the
 * history lock; the printouts and photos of a forgotten or cleared entry are deleted by id only
 * after that save. The clean-up clears personal details first, settles interrupted sends, then
 * sweeps leftover files by name and age. Each run sets the timer for the next one until the loop
 * is stopped.
 */
#include "creation/history_upkeep.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "base/clock.h"
#include "base/files.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "creation/create_history.h"
#include "creation/entry_details.h"
#include "creation/history_steps.h"
#include "creation/printouts.h"
#include "home/paths.h"
#include "members/member_privacy.h"
#include "runtime/runtime.h"

namespace qs::creation {

namespace {

namespace fs = std::filesystem;

// Age by the last change; none when that lies in the future or cannot be read.
std::optional<std::int64_t> age_of(const fs::path& path, std::int64_t now) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_mtime > now) return std::nullopt;
  return now - static_cast<std::int64_t>(st.st_mtime);
}

// An unknown age counts as not old, so a file with a future or unreadable time is left in place.
bool old_enough(const fs::path& path, std::int64_t now, std::int64_t seconds) {
  const auto age = age_of(path, now);
  return age && *age >= seconds;
}

// is_directory follows links, so the link test is needed to keep the sweeps out of a folder that
// is only linked here.
bool plain_folder(const fs::path& path) {
  std::error_code ec;
  return !fs::is_symlink(path, ec) && fs::is_directory(path, ec);
}

bool plain_file(const fs::directory_entry& item) {
  std::error_code ec;
  return !item.is_symlink(ec) && item.is_regular_file(ec);
}

// None means the history could not be read, which callers must keep apart from an empty set: with
// an empty set every file would look orphaned.
std::optional<std::set<std::string>> entry_ids() {
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::nullopt;
  std::set<std::string> ids;
  for (const Json& e : (*history)["entries"])
    if (e.is_object() && e.contains("id") && e["id"].is_string()) ids.insert(e["id"].get<std::string>());
  return ids;
}

std::int64_t retention_seconds() {
  std::error_code ec;
  if (!fs::exists(app_home_dir() / "member_privacy.json", ec)) return kDefaultRetentionSeconds;
  auto policy = members::load_member_privacy();
  // A month counts as 31 days: a policy of 6 gives 16,070,400 seconds. The default, used without a
  // policy file or when it cannot be loaded, equals 12 such months.
  return policy ? static_cast<std::int64_t>(policy->retention_months) * kRetentionMonthSeconds
                : kDefaultRetentionSeconds;
}

// The finish time of an entry for the retention: `done_at`, else `at`.
std::optional<std::int64_t> finished_at(const Json& entry) {
  // An unsigned value above INT64_MAX would turn negative when read as signed, so it is passed
  // over and the next field is tried.
  const auto within = [](const Json& v) { return v.is_number_integer() && (!v.is_number_unsigned() || v.get<std::uint64_t>() <= INT64_MAX); };
  const auto done = entry.find("done_at");
  if (done != entry.end() && within(*done)) return done->get<std::int64_t>();
  const auto at = entry.find("at");
  if (at != entry.end() && within(*at)) return at->get<std::int64_t>();
  return std::nullopt;
}

void clear_personal_details(std::int64_t now, std::int64_t retention) {
  std::vector<std::string> cleared;
  {
    auto lock = lock_create_history();
    auto history = load_create_history();
    if (!history) return;
    for (Json& e : (*history)["entries"]) {
      // The `personal_cleared_at` stamp keeps a cleared entry from being handled again on later
      // runs.
      if (!e.is_object() || e.value("status", Json()) != "done" || e.contains("personal_cleared_at")) continue;
      const auto t = finished_at(e);
      // An entry without a usable positive time is kept. With the default retention, one finished
      // at 1,000,000 is cleared from 33,140,800 on.
      if (!t || *t <= 0 || *t + retention > now) continue;
      // Only these keys go; the entry itself stays, with its title, names, fingerprint and txid.
      for (const char* key : {"recipients", "rows", "issuer", "signer", "description", "file_name"}) e.erase(key);
      e["personal_cleared_at"] = now;
      if (e.contains("id") && e["id"].is_string()) cleared.push_back(e["id"].get<std::string>());
    }
    // When the save fails, the stored entries keep their details and get no stamp, so their files
    // stay and the next run tries again.
    if (!save_create_history(*history)) return;
  }
  for (const auto& id : cleared) {
    remove_printout_files(id);
    remove_photo_folder(id);
  }
}

void settle_interrupted_sends() {
  auto lock = lock_create_history();
  auto history = load_create_history();
  // A failed save is ignored; the marking is repeated by the next run or by
  // find_unresolved_creation.
  if (history && mark_interrupted_sends(*history)) (void)save_create_history(*history);
}

void remove_orphan_photos(std::int64_t now) {
  const fs::path root = app_home_dir() / "create-photos";
  if (!plain_folder(root)) return;
  const auto ids = entry_ids();
  // Without the list of ids no folder can be called an orphan, so nothing is removed.
  if (!ids) return;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(root, ec)) {
    const std::string name = item.path().filename().string();
    if (!is_history_id(name) || !plain_folder(item.path()) || ids->contains(name)) continue;
    // `ids` was read before this walk and the lock is free again, so an entry begun since is
    // missing from it. The 600 seconds keep such a new folder.
    if (old_enough(item.path(), now, kYoungLeftoverSeconds)) fs::remove_all(item.path(), ec);
  }
}

void remove_stale_temporaries() {
  constexpr std::string_view kPrefix = "create_history.pending-";
  // Held through the sweep, so no history change that takes this lock is running while these files
  // are removed.
  auto lock = lock_create_history();
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(app_home_dir(), ec)) {
    const std::string name = item.path().filename().string();
    // The exact length comes first, so the rest after the 23-character prefix is just 16
    // characters, which must all be hex digits. Other names are left alone.
    if (name.size() != kPrefix.size() + 16 || !name.starts_with(kPrefix) || !plain_file(item)) continue;
    const std::string digits = name.substr(kPrefix.size());
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      fs::remove(item.path(), ec);
  }
}

void remove_old_printouts(std::int64_t now) {
  if (!plain_folder(printouts_dir())) return;
  const auto ids = entry_ids();
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(printouts_dir(), ec)) {
    if (!plain_file(item)) continue;
    const auto parsed = parse_printout_file_name(item.path().filename().string());
    // A name that does not parse as a printout's is left alone, however old.
    if (!parsed) continue;
    bool remove = false;
    // Temporaries go after 600 seconds and finished printouts after 604,800 (7 days), even if
    // their entry exists. A two-hour-old printout stays while its entry exists and goes once that
    // is gone. With the history unreadable, only the first two rules apply.
    if (parsed->temporary)
      remove = old_enough(item.path(), now, kYoungLeftoverSeconds);
    else if (old_enough(item.path(), now, kPrintoutLifeSeconds))
      remove = true;
    else if (ids && !ids->contains(parsed->id))
      remove = old_enough(item.path(), now, kYoungLeftoverSeconds);
    if (remove) fs::remove(item.path(), ec);
  }
}

// `mu` guards the other fields. Both flags only ever turn true, so the loop starts at most once
// and cannot be started again after a stop.
struct CleanupLoop {
  std::mutex mu;
  bool stop = false;
  bool started = false;
  TimerHandle next;  // the next day's clean-up
};
CleanupLoop& cleanup_loop() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<CleanupLoop> loop;
  return *loop;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(RestartReport, (), (kept, fingerprints))
const RecordForm<RestartReport>& record_form(Tag<RestartReport>) {
  using R = RestartReport;
  static const RecordForm<R> form = described_form<R>("RestartReport");
  return form;
}

Result<Json> update_history_details(std::string_view id, const Json& details) {
  if (!is_history_id(id)) return fail(std::string(kBadIdText));
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (!history) return std::move(history).take_error();
  Json* entry = find_history_entry(*history, id);
  if (!entry) return fail(std::string(kEntryMissingText));
  // The kind comes from the stored entry, not from `details`, so a rewrite cannot change which
  // keys are allowed.
  const std::string kind = entry->contains("kind") && (*entry)["kind"].is_string() ? (*entry)["kind"].get<std::string>() : "";
  auto checked = check_entry_details(details, kind);
  if (!checked) return std::move(checked).take_error();
  // Names, once there are any, count before `count`: an entry for 5 that ended with 3 names takes
  // 3 recipients. An entry with neither still takes one, through the max below.
  std::uint64_t limit = 0;
  if (entry->contains("names") && (*entry)["names"].is_array() && !(*entry)["names"].empty())
    limit = (*entry)["names"].size();
  else if (entry->contains("count") && (*entry)["count"].is_number_unsigned())
    limit = (*entry)["count"].get<std::uint64_t>();
  if (checked->contains("recipients") && (*checked)["recipients"].size() > std::max<std::uint64_t>(limit, 1))
    return fail(std::string("받는 사람이 장수보다 많아요."));
  // These keys are replaced as a set: one left out of `details` is erased, so a caller must hand
  // in all it wants to keep.
  for (const char* key : {"template", "recipients", "issued_on", "issuer", "signer", "display_title", "description"}) {
    if (checked->contains(key))
      (*entry)[key] = (*checked)[key];
    else
      entry->erase(key);
  }
  // Unlike the keys above, a language left out keeps its stored value.
  if (checked->contains("lang")) (*entry)["lang"] = (*checked)["lang"];
  for (const char* key : {"rows", "photo_slot"}) {
    // Asks the raw `details`, since the checked form cannot tell a key left out from one the check
    // dropped. Left out, the stored value stays; named but dropped, it is erased.
    if (!details.is_object() || !details.contains(key)) continue;
    if (checked->contains(key))
      (*entry)[key] = (*checked)[key];
    else
      entry->erase(key);
  }
  Json copy = *entry;
  if (auto saved = save_create_history(*history); !saved) return std::move(saved).take_error();
  return copy;
}

Status forget_history_entry(std::string_view id) {
  if (!is_history_id(id)) return fail(std::string(kBadIdText));
  {
    auto lock = lock_create_history();
    auto history = load_create_history();
    if (!history) return std::move(history).take_error();
    Json& entries = (*history)["entries"];
    const auto matches = [&](const Json& e) {
      return e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get_ref<const std::string&>() == id;
    };
    // Every match is tested before any entry is moved, and one in flight refuses the whole call.
    for (const Json& e : entries)
      if (matches(e) && history_entry_in_flight(e))
        return fail(std::string(
            "보냈는지 아직 모르는 기록이라 지우지 않았어요. 기록될 때까지 기다린 뒤 「다시 확인」을 눌러 주세요."));
    // Only the entries are filtered; the history's list of fingerprints keeps that of the
    // forgotten entry.
    Json kept = Json::array();
    for (Json& e : entries)
      if (!matches(e)) kept.push_back(std::move(e));
    entries = std::move(kept);
    if (auto saved = save_create_history(*history); !saved) return saved;
  }
  remove_printout_files(id);
  remove_photo_folder(id);
  return {};
}

std::vector<std::string> salvage_fingerprints(std::string_view bytes) {
  // Fingerprints are ASCII: a candidate that crosses an invalid or
  // multi-byte sequence fails the form whether or not it was replaced first.
  std::vector<std::string> found;
  std::set<std::string, std::less<>> seen;
  // The search goes on 2 bytes later, not 46, so a false "Qm" cannot hide a real fingerprint that
  // begins inside its candidate.
  for (std::size_t at = bytes.find("Qm"); at != std::string_view::npos; at = bytes.find("Qm", at + 2)) {
    // Later positions have even fewer bytes left, so the search can end here.
    if (at + 46 > bytes.size()) break;
    const std::string_view candidate = bytes.substr(at, 46);
    if (!is_fingerprint_form(candidate) || seen.contains(candidate)) continue;
    seen.emplace(candidate);
    found.emplace_back(candidate);
    if (found.size() == kFingerprintCap) break;
  }
  return found;
}

Result<RestartReport> restart_create_history() {
  auto lock = lock_create_history();
  auto history = load_create_history();
  if (history) return fail(std::string("만든 기록은 멀쩡해요 — 새로 시작할 필요가 없어요."));
  // Only this kind of error leads to a restart; with other errors the history file stays where it
  // is.
  if (history.error_kind() != ErrorKind::UnreadableNotSaved) return std::move(history).take_error();
  using Text = std::optional<std::string>;
  // Read before the file is moved, as the salvage below needs these bytes. A missing file and a
  // failed read both give none, which refuses the restart instead of losing the fingerprints.
  const Text read = read_file(create_history_path(), kBookMost)
                        .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
                               [](std::string) { return Text(); });
  if (!read) return fail(std::string(kHistoryReadText));
  const std::string kept = "create_history.corrupt-" + std::to_string(history_now()) + ".json";
  if (!move_aside_to(create_history_path(), create_history_path().parent_path() / kept))
    return fail(std::string("망가진 기록을 옆으로 옮기지 못했어요. 앱 자료 폴더 권한을 확인해 주세요."));
  const std::vector<std::string> prints = salvage_fingerprints(*read);
  Json fresh = new_create_history();
  for (const auto& p : prints) fresh["fingerprints"].push_back(p);
  if (auto saved = save_create_history(fresh); !saved) return std::move(saved).take_error();
  return RestartReport{kept, prints.size()};
}

// The steps take the history lock separately, so other changes can come in between. A step that
// cannot load the history returns quietly and the next still runs.
void clean_create_history(std::int64_t now) {
  clear_personal_details(now, retention_seconds());
  settle_interrupted_sends();
  remove_orphan_photos(now);
  remove_stale_temporaries();
  remove_old_printouts(now);
}

namespace {

// One clean-up on the blocking pool, then the next one a day later.
void clean_up_then_wait_a_day(CleanupLoop& loop) {
  (void)rt_spawn_blocking([&loop] {
    try {
      clean_create_history(history_now());
    } catch (...) {
      // A run that failed is retried tomorrow.
    }
    // The flag is read and the timer set under one lock: a stop either comes first and is seen
    // here, or comes later and finds the timer to cancel.
    std::lock_guard lock(loop.mu);
    if (loop.stop) return;
    loop.next = rt_after(std::chrono::seconds(kCleanupIntervalSeconds), [&loop] { clean_up_then_wait_a_day(loop); });
  });
}

}  // namespace

void start_history_cleanup_task() {
  CleanupLoop& loop = cleanup_loop();
  {
    // Released before the first run is spawned, because that run takes the same mutex to set its
    // timer.
    std::lock_guard lock(loop.mu);
    if (loop.started) return;
    loop.started = true;
  }
  clean_up_then_wait_a_day(loop);
}

// Does not wait for a run under way; that run finds `stop` at its end and sets no new timer.
void stop_history_cleanup_task() {
  CleanupLoop& loop = cleanup_loop();
  std::lock_guard lock(loop.mu);
  loop.stop = true;
  loop.next.cancel();
}

}  // namespace qs::creation
