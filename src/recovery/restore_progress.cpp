/*
 * Keeps a small on-disk record of a restore while it runs and uses what is left of it after an
 * interruption. The running restore builds the record, saves it, rewrites it as items end and
 * finally unlinks it. After a stop, the tidy step matches leftover sibling files to the record by
 * the pid and attempt number in their names and removes those that were cut midway. The two
 * command bodies take the restore gate themselves, while tidy_stopped_restore relies on its caller
 * holding it.
 */
#include "recovery/restore_progress.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "backup/backup_files.h"
#include "base/files.h"
#include "base/log.h"
#include "base/never_destroyed.h"
#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/slot.h"
#include "home/paths.h"
#include "recovery/backup_restore.h"
#include "recovery/copy_verify.h"
#include "recovery/restore_lock.h"

namespace qs::recovery {

// The record form is built from the members listed here, so a field added to the struct must be
// added to the list as well to be saved and read back.
BOOST_DESCRIBE_STRUCT(RestoreProgressItem, (), (what, file, in_node_folder, state))
const RecordForm<RestoreProgressItem>& record_form(Tag<RestoreProgressItem>) {
  using R = RestoreProgressItem;
  static const RecordForm<R> form = described_form<R>("RestoreProgressItem");
  return form;
}

BOOST_DESCRIBE_STRUCT(RestoreProgress, (), (version, backup, keys, pid, from, items, tidied))
const RecordForm<RestoreProgress>& record_form(Tag<RestoreProgress>) {
  using R = RestoreProgress;
  static const RecordForm<R> form = described_form<R>("RestoreProgress");
  return form;
}

BOOST_DESCRIBE_STRUCT(StoppedRestore, (), (backup, keys, done, failed, left, note))
const RecordForm<StoppedRestore>& record_form(Tag<StoppedRestore>) {
  using R = StoppedRestore;
  static const RecordForm<R> form = described_form<R>("StoppedRestore");
  return form;
}

BOOST_DESCRIBE_STRUCT(StoppedRestoreAnswer, (), (stopped))
const RecordForm<StoppedRestoreAnswer>& record_form(Tag<StoppedRestoreAnswer>) {
  using R = StoppedRestoreAnswer;
  static const RecordForm<R> form = described_form<R>("StoppedRestoreAnswer");
  return form;
}

BOOST_DESCRIBE_STRUCT(StoppedRestoreCleared, (), (cleared))
const RecordForm<StoppedRestoreCleared>& record_form(Tag<StoppedRestoreCleared>) {
  using R = StoppedRestoreCleared;
  static const RecordForm<R> form = described_form<R>("StoppedRestoreCleared");
  return form;
}

namespace {

constexpr std::string_view kNodeWalletName = "wallet.dat";

fs::path progress_path(const fs::path& data_folder) { return data_folder / kRestoreProgressFile; }

using NotedHook = std::function<void(std::string_view)>;
Slot<NotedHook>& noted_hook() {
  // Never destroyed: threads of the runtime may still read it as the process ends.
  static NeverDestroyed<Slot<NotedHook>> hook;
  return *hook;
}

// The record, if there is one; one that cannot be read is moved aside (and
// logged) rather than taken for none and written over.
std::optional<RestoreProgress> load_restore_progress(const fs::path& data_folder) {
  const fs::path path = progress_path(data_folder);
  bool damaged = false;
  // The middle branch, with neither bytes nor an error text, leaves `damaged` false. Bytes that do
  // not parse and a failed read both set it, so the file is moved aside below.
  auto found = read_file(path, kSettingsMost)
                   .match(
                       [&](std::string_view bytes) -> std::optional<RestoreProgress> {
                         auto record = read_text<RestoreProgress>(bytes);
                         if (record) return std::move(*record);
                         damaged = true;
                         return std::nullopt;
                       },
                       [] { return std::optional<RestoreProgress>(); },
                       [&](std::string) {
                         damaged = true;
                         return std::optional<RestoreProgress>();
                       });
  if (damaged) (void)move_aside(path);
  return found;
}

bool all_digits(std::string_view s) {
  // The empty check matters: find_first_not_of finds no bad character in an empty string, so a
  // name such as ".x.tag--1" would otherwise pass with no pid.
  return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A file a restore made beside `target`: ".<target>.<tag>-<pid>-<attempt>".
struct Sibling {
  std::string name;
  std::string target;
  // Views one of the tag constants, not the directory entry, so it stays valid once the entry is
  // gone.
  std::string_view tag;
  long long pid = 0;
  std::uint64_t attempt = 0;
};

// Reads the name from its right end, because targets and tags may hold dots and dashes themselves.
// ".wallet.dat.before-restore-4120-7" gives attempt 7, pid 4120 and the head
// "wallet.dat.before-restore", from which the tag and its dot are cut to leave the target
// "wallet.dat".
std::optional<Sibling> parse_sibling(std::string_view name) {
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const auto last = name.rfind('-');
  if (last == std::string_view::npos) return std::nullopt;
  // The leading dot puts `last` at 1 or more, so `last - 1` cannot wrap.
  const auto before = name.rfind('-', last - 1);
  if (before == std::string_view::npos || before == 0) return std::nullopt;
  const std::string_view pid = name.substr(before + 1, last - before - 1);
  const std::string_view attempt = name.substr(last + 1);
  if (!all_digits(pid) || !all_digits(attempt)) return std::nullopt;
  const std::string_view head = name.substr(1, before - 1);  // "<target>.<tag>"
  // "before-restore" also ends "before-restore-at-replace": the longer first.
  for (std::string_view tag : {kBeforeRestoreAtReplaceTag, kBeforeRestoreTag, kStageTag}) {
    // The size test leaves at least one character for the target and keeps the index of the
    // separating dot in range.
    if (head.size() <= tag.size() + 1 || !head.ends_with(tag) || head[head.size() - tag.size() - 1] != '.') continue;
    Sibling s;
    s.name = std::string(name);
    s.target = std::string(head.substr(0, head.size() - tag.size() - 1));
    s.tag = tag;
    s.pid = std::stoll(std::string(pid));
    s.attempt = std::stoull(std::string(attempt));
    return s;
  }
  return std::nullopt;
}

std::vector<Sibling> siblings_in(const fs::path& folder) {
  std::vector<Sibling> out;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened counts as having no siblings, so nothing in it is tidied.
  if (dir == nullptr) return out;
  while (const dirent* entry = ::readdir(dir))
    if (auto s = parse_sibling(entry->d_name)) out.push_back(std::move(*s));
  ::closedir(dir);
  return out;
}

// Under the gate no restore of this data folder runs; a staged copy in the
// node folder (which another copy of the program could share) is left while
// the process it names runs and is not this one.
bool stage_maker_gone(const Sibling& s) {
  // No process can have such a pid, and kill() would take zero or a negative number as a process
  // group.
  if (s.pid <= 0 || s.pid > INT_MAX) return true;
  if (s.pid == ::getpid()) return true;
  // Signal 0 sends nothing and only tests for existence. Only ESRCH means the process is gone;
  // EPERM means it runs under another user, so its copy stays.
  return ::kill(static_cast<pid_t>(s.pid), 0) != 0 && errno == ESRCH;
}

void remove_sibling(const fs::path& folder, const Sibling& s, std::vector<std::string>& removed) {
  // Only names really unlinked are collected, since the list becomes the log line of
  // tidy_stopped_restore.
  if (::unlink((folder / s.name).c_str()) == 0) removed.push_back(s.name);
}

std::uint64_t file_size_or_zero(const fs::path& p) {
  struct stat st {};
  // A link is measured itself, not followed, and a file that cannot be examined counts as empty.
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The stopped restore's copies beside one of its targets: a "before-restore"
// copy that equals neither the file in place nor a previous file its swap
// kept was cut midway; a kept-previous name still empty beside a whole copy
// is the swap's reservation, never filled.
void tidy_cut_copies(const fs::path& folder, const std::string& target, const RestoreProgress& record,
                     const std::vector<Sibling>& siblings, std::vector<std::string>& removed) {
  std::vector<const Sibling*> befores, kept;
  for (const Sibling& s : siblings) {
    // Keeps to the recorded restore's own files. With pid 4120 and from 7, attempts 7 and 8 of
    // that pid are looked at, while attempt 6 or another pid's files are left alone.
    if (s.target != target || s.pid != record.pid || s.attempt < record.from) continue;
    if (s.tag == kBeforeRestoreTag) befores.push_back(&s);
    if (s.tag == kBeforeRestoreAtReplaceTag) kept.push_back(&s);
  }
  bool whole_copy = false;
  for (const Sibling* b : befores) {
    const fs::path copy = folder / b->name;
    // Until the swap the current file is still at `target`; afterwards it lies under a kept name.
    // Matching either one proves the copy complete.
    bool whole = backup::compare_files(copy, folder / target).ok();
    for (const Sibling* k : kept) whole = whole || backup::compare_files(copy, folder / k->name).ok();
    // An empty but whole copy does not set whole_copy: the previous file was then empty itself, so
    // an empty kept file may be that very file and not a mere reservation.
    if (!whole)
      remove_sibling(folder, *b, removed);
    else if (file_size_or_zero(copy) > 0)
      whole_copy = true;
  }
  for (const Sibling* k : kept)
    if (whole_copy && file_size_or_zero(folder / k->name) == 0) remove_sibling(folder, *k, removed);
}

}  // namespace

RestoreProgress start_restore_progress(std::string_view backup, const std::vector<std::string>& keys,
                                       std::vector<RestoreProgressItem> items) {
  RestoreProgress p;
  p.backup = std::string(backup);
  p.keys = keys;
  p.pid = ::getpid();
  // Has to be read before this restore makes its first sibling, because tidy_cut_copies ignores
  // attempts below it.
  p.from = sibling_attempt_counter().load();
  p.items = std::move(items);
  return p;
}

Status save_restore_progress(const fs::path& data_folder, const RestoreProgress& progress) {
  if (auto written = write_file_atomic(progress_path(data_folder), write_record(progress)); !written) {
    // The detailed cause goes to the log only; the caller gets the fixed text for the owner.
    log_line("restore", "the restore's record was not written: " + written.message());
    return fail(std::string(kProgressNotSavedText));
  }
  return {};
}

void note_restore_item(const fs::path& data_folder, RestoreProgress& progress, std::string_view what, bool ok) {
  for (RestoreProgressItem& item : progress.items) {
    // Settles one waiting item per call, so of two items with the same label the second call
    // settles the second. An item already done or failed is not changed.
    if (item.what != what || item.state != "waiting") continue;
    item.state = ok ? "done" : "failed";
    break;
  }
  (void)save_restore_progress(data_folder, progress);
  if (const NotedHook hook = noted_hook().get().value_or(NotedHook()); hook) hook(what);
}

void set_restore_item_noted_for_tests(std::function<void(std::string_view what)> hook) {
  noted_hook().put(std::move(hook));
}

void end_restore_progress(const fs::path& data_folder) {
  // A record that is already absent is the wanted outcome, so ENOENT is not logged.
  if (::unlink(progress_path(data_folder).c_str()) != 0 && errno != ENOENT)
    log_line("restore", "the restore's record stayed: " + os_error_text(errno));
}

void tidy_stopped_restore(const fs::path& data_folder, const fs::path& node_folder) {
  std::vector<std::string> removed;
  std::vector<std::string> data_files;
  for (const RestoreItem& item : restore_data_items()) data_files.emplace_back(item.file);
  // Both folders are listed once, before anything is removed. Staged names removed below do no
  // harm in the later step, which looks only at the other two tags.
  const auto data_siblings = siblings_in(data_folder);
  const auto node_siblings = siblings_in(node_folder);
  // Staged copies are removed even without a record, but only for targets a restore puts back.
  for (const Sibling& s : data_siblings)
    if (s.tag == kStageTag && std::find(data_files.begin(), data_files.end(), s.target) != data_files.end())
      remove_sibling(data_folder, s, removed);
  for (const Sibling& s : node_siblings)
    if (s.tag == kStageTag && s.target == kNodeWalletName && stage_maker_gone(s))
      remove_sibling(node_folder, s, removed);

  // A damaged record is moved aside here and yields nothing, so the tidying then ends with the
  // staged copies.
  auto record = load_restore_progress(data_folder);
  // Runs once per record because the comparison ages: when a current file changes later, a whole
  // copy of it may match nothing any more and would be taken for a cut one.
  if (record && !record->tidied) {
    for (const RestoreProgressItem& item : record->items) {
      const bool node = item.in_node_folder;
      tidy_cut_copies(node ? node_folder : data_folder, item.file, *record, node ? node_siblings : data_siblings,
                      removed);
    }
    record->tidied = true;
    (void)save_restore_progress(data_folder, *record);
  }
  // Every item came back: only the answer was lost.
  if (record && std::all_of(record->items.begin(), record->items.end(),
                            [](const RestoreProgressItem& i) { return i.state == "done"; }))
    end_restore_progress(data_folder);
  if (!removed.empty()) {
    std::string names;
    for (const auto& n : removed) names += (names.empty() ? "" : ", ") + n;
    log_line("restore", "removed what a stopped restore left: " + names);
  }
}

Result<StoppedRestoreAnswer> stopped_restore() {
  // A restore running now is no stopped one.
  auto guard = begin_restore();
  // Any refusal by the gate becomes an empty answer here, whereas clear_stopped_restore hands the
  // refusal on.
  if (!guard) return StoppedRestoreAnswer{};
  auto record = load_restore_progress(app_home_dir());
  // The rest works on the loaded copy, so the gate need not be held longer.
  guard->release();
  if (!record) return StoppedRestoreAnswer{};
  StoppedRestore s;
  s.backup = record->backup;
  s.keys = record->keys;
  // Any state other than "done" or "failed" is listed as left, not just "waiting".
  for (const RestoreProgressItem& item : record->items)
    (item.state == "done" ? s.done : item.state == "failed" ? s.failed : s.left).push_back(item.what);
  s.note = std::string(kRestoreStoppedNote);
  return StoppedRestoreAnswer{std::move(s)};
}

Result<StoppedRestoreCleared> clear_stopped_restore() {
  auto guard = begin_restore();
  if (!guard) return std::move(guard).take_error();
  // A record that cannot be read is moved aside by this load, and the answer is then false.
  const bool had = load_restore_progress(app_home_dir()).has_value();
  if (had) end_restore_progress(app_home_dir());
  guard->release();
  return StoppedRestoreCleared{had};
}

}  // namespace qs::recovery
