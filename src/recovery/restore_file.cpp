#include "recovery/restore_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/json.h"
#include "base/text.h"
#include "home/paths.h"
#include "platform/held_files.h"
#include "recovery/backup_zip.h"
#include "recovery/copy_verify.h"
#include "recovery/restore_lock.h"

namespace qs::recovery {

namespace {

RestoreOutcome outcome_failure(std::string text) {
  RestoreOutcome o;
  o.text = std::move(text);
  return o;
}

// Everything a restore of one file holds while it works.
struct OneFileRestore {
  fs::path source;
  fs::path target;  // as the caller gave it
  RestoreKind kind = RestoreKind::Data;
  const RestoreTargetCheck* check = nullptr;

  fs::path canonical_folder;
  UniqueFd folder;  // the canonical folder, held
  std::string name;
  fs::path effective;  // canonical folder / name
  UniqueFd source_fd;
  bool present = false;
  UniqueFd target_fd;

  VerifiedCopy staged;
  std::optional<fs::path> kept_previous;
  bool changed = false;
};

// The whole file as one JSON document in UTF-8, within its most.
bool reads_as_json(int fd, std::uint64_t most) {
  auto text = read_open_file_within(fd, most);
  return text && *text && utf8_valid(**text) && json_parse(**text).ok();
}

// Steps a to i: checks again, swaps, reads back. Sets kept_previous and
// changed as it goes.
Status replace_with_staged(OneFileRestore& r) {
  const int dir = r.folder.get();
  if (r.kind == RestoreKind::Data) {
    auto staged = open_regular_file_at(dir, r.staged.name);
    if (!staged) return std::move(staged).take_error();
    if (!reads_as_json(staged->get(), backup_file_most(r.name))) return fail(std::string(kNotJsonText));
  }

  FileDigest previous_digest{};
  if (r.present) {
    auto before = copy_verified_at(r.target_fd.get(), dir, r.effective, kBeforeRestoreTag);
    if (!before) return std::move(before).take_error();
    r.kept_previous = before->path;
    previous_digest = before->digest;
  }

  if (auto checked = (*r.check)(); !checked) return checked;

  // The place and the source, once more.
  {
    const auto same_folder = same_file_identity(dir, r.canonical_folder);
    const auto folder_again = canonical_path(r.target.parent_path());
    const auto same_source = same_file_identity(r.source_fd.get(), r.source);
    if (!same_folder.ok() || !*same_folder || !folder_again.ok() || !path_eq(*folder_again, r.canonical_folder) ||
        !same_source.ok() || !*same_source)
      return fail(std::string(kSourceOrFolderChangedText));
    auto source_digest = sha256_of_open_file(r.source_fd.get());
    if (!source_digest) return std::move(source_digest).take_error();
    if (*source_digest != r.staged.digest) return fail(std::string(kSourceOrFolderChangedText));
  }

  // The current file, or its absence, once more.
  if (r.present) {
    const auto same_target = same_file_identity_at(r.target_fd.get(), dir, r.name);
    if (!same_target.ok() || !*same_target) return fail(std::string(kCurrentChangedText));
    auto current_digest = sha256_of_open_file(r.target_fd.get());
    if (!current_digest) return std::move(current_digest).take_error();
    if (*current_digest != previous_digest) return fail(std::string(kCurrentChangedText));
  } else {
    auto now = stat_at(dir, r.name);
    if (now.ok() || now.error_kind() != ErrorKind::NotFound) return fail(std::string(kNewFileAppearedText));
  }

  // The staged copy, once more.
  {
    auto staged = open_regular_file_at(dir, r.staged.name);
    if (!staged) return std::move(staged).take_error();
    auto staged_digest = sha256_of_open_file(staged->get());
    if (!staged_digest) return std::move(staged_digest).take_error();
    if (*staged_digest != r.staged.digest) return fail(std::string(kStagedChangedText));
  }

  if (auto installed = install_staged_file_at(dir, r.staged.path, r.effective, r.present, r.kept_previous, r.changed);
      !installed)
    return std::move(installed).take_error();

  if (auto checked = (*r.check)(); !checked) return checked;

  auto in_place = open_regular_file_at(dir, r.name);
  if (!in_place) return std::move(in_place).take_error();
  auto in_place_digest = sha256_of_open_file(in_place->get());
  if (!in_place_digest) return std::move(in_place_digest).take_error();
  if (*in_place_digest != r.staged.digest) return fail(std::string(kReadBackFailedText));
  return {};
}

}  // namespace

RestoreOutcome restore_one_file(const fs::path& source, const fs::path& target, RestoreKind kind,
                                const RestoreTargetCheck& target_check) {
  if (auto checked = target_check(); !checked) return outcome_failure(checked.message());

  OneFileRestore r;
  r.source = source;
  r.target = target;
  r.kind = kind;
  r.check = &target_check;

  const fs::path folder = target.parent_path();
  if (folder.empty()) return outcome_failure(std::string(kTargetFolderMissingText));
  auto canonical = canonical_path(folder);
  if (!canonical) return outcome_failure(canonical.message());
  r.canonical_folder = std::move(*canonical);
  auto held = check_is_directory(r.canonical_folder);
  if (!held) return outcome_failure(held.message());
  r.folder = std::move(*held);

  if (!target.has_filename()) return outcome_failure(std::string(kTargetNameMissingText));
  r.name = target.filename().string();
  r.effective = r.canonical_folder / r.name;

  auto src = open_regular_file(source);
  if (!src) return outcome_failure(src.message());
  r.source_fd = std::move(*src);
  struct stat st {};
  if (::fstat(r.source_fd.get(), &st) != 0) return outcome_failure(os_error_text(errno));
  if (st.st_size == 0) return outcome_failure(std::string(kBackupFileEmptyText));
  // A record past what one of its kind holds is refused before any copy
  // is made (it is read whole below); the wallet is only ever streamed.
  const std::string source_name = path_text(source.filename());
  if (kind == RestoreKind::Data && static_cast<std::uint64_t>(st.st_size) > backup_file_most(source_name))
    return outcome_failure(backup_file_too_large_text(source_name));

  auto current = stat_at(r.folder.get(), r.name);
  if (current) {
    r.present = true;
    auto opened = open_regular_file_at(r.folder.get(), r.name);
    if (!opened) return outcome_failure(opened.message());
    r.target_fd = std::move(*opened);
  } else if (current.error_kind() != ErrorKind::NotFound) {
    return outcome_failure(current.message());
  }

  // A comparison that cannot be made (no target) is no refusal.
  if (auto same = same_file_identity_at(r.source_fd.get(), r.folder.get(), r.name); same.ok() && *same)
    return outcome_failure(std::string(kBackupIsCurrentText));

  auto staged = copy_verified_at(r.source_fd.get(), r.folder.get(), r.effective, kStageTag);
  if (!staged) return outcome_failure(staged.message());
  r.staged = std::move(*staged);

  Status replaced = replace_with_staged(r);
  RestoreOutcome out;
  out.kept_previous = r.kept_previous;
  out.changed = r.changed;
  if (replaced) {
    out.ok = true;
    return out;
  }
  out.text = replaced.message();
  if (!r.changed && ::unlinkat(r.folder.get(), r.staged.name.c_str(), 0) != 0) {
    const int err = errno;
    if (err != ENOENT)
      out.text += std::string(kCleanupNeededInfix) + r.staged.path.string() + " (" + os_error_text(err) + ")";
  }
  return out;
}

}  // namespace qs::recovery
