/*
 * Packs staged files into a ZIP, checks it, optionally locks it and publishes it with a receipt.
 * backup_zip is the entry for a requested backup: it takes the permit, stages the items and calls
 * run_backup_archive, which does its work in a private folder and touches the destination only
 * once the archive has passed its checks. The receipt is written last, from the size and hash of
 * the published file. A single atomic flag behind BackupRunPermit keeps two permit holders from
 * running at once.
 */
#include "backup/backup_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "backup/backup_contents.h"
#include "backup/backup_files.h"
#include "backup/backup_places.h"
#include "backup/backup_receipts.h"
#include "backup/backup_records.h"
#include "backup/receipt_checks.h"
#include "backup/storage_words.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/record_write.h"
#include "base/text.h"
#include "base/text_filters.h"
#include "home/paths.h"
#include "keystore/backup_key.h"
#include "keystore/locked_file.h"

namespace qs::backup {

namespace {

std::atomic<bool>& backup_run_taken() {
  static std::atomic<bool> taken{false};
  return taken;
}

// The DOS date of 1980-01-01: year 0 from 1980, month 1, day 1.
constexpr zip_uint16_t kZipDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kZipDosTime = 0;
constexpr std::uint64_t kZip32Limit = 0xFFFFFFFFull;

std::string zip_writer_text(zip_t* z) { return zip_strerror(z); }

// Opens the finished file again just to sync it, since the ZIP writer has closed its own handle by
// then. A failed sync fails the whole write.
Status flush_archive_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  UniqueFd held(fd);
  if (auto synced = sync_fd(held.get()); !synced) return std::move(synced).take_error();
  return {};
}

// The JSON number may be held as signed or unsigned, so both are accepted. A missing, negative or
// fractional size gives nothing, which write_backup_zip treats like a size that changed.
std::optional<std::uint64_t> staged_item_size(const Json& item) {
  auto it = item.find("size");
  if (it == item.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  return std::nullopt;
}

}  // namespace

std::optional<BackupRunPermit> BackupRunPermit::try_take() {
  bool expected = false;
  // Test and set are one atomic step, so of two callers arriving together only one gets the
  // permit.
  if (!backup_run_taken().compare_exchange_strong(expected, true)) return std::nullopt;
  return BackupRunPermit();
}

BackupRunPermit::~BackupRunPermit() {
  // A moved-from permit has held_ false, so passing it along does not free the flag early.
  if (held_) backup_run_taken().store(false);
}

std::string utc_day_of(std::int64_t unix_seconds) { return date_text(unix_seconds); }

std::string utc_day_text() {
  const std::int64_t now = now_unix();
  return utc_day_of(now < 0 ? 0 : now);
}

std::string archive_base_name(std::string_view label) {
  // The label is cleaned before the emptiness test, so one that cleans away to nothing gives the
  // plain name without a trailing hyphen.
  const std::string cleaned = file_name_part(trim_unicode_ws(label), 48);
  return cleaned.empty() ? std::string("Quillstone") : "Quillstone-" + cleaned;
}

std::string size_mb_text(std::uint64_t bytes) {
  char buf[64];
  // 1,572,864 bytes gives "1.5 MB".
  std::snprintf(buf, sizeof buf, "%.1f MB", static_cast<double>(bytes) / 1048576.0);
  return buf;
}

// Libzip only queues the entries here and reads their contents in zip_close, so the opened files
// and the note's buffer must stay valid until then. Any failure before that drops the whole
// archive.
Status write_backup_zip(const StagedBackup& staged, const fs::path& zip_path) {
  int zerr = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (z == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(text);
  }
  // Frees the archive handle without writing the queued changes. Callers build the message first,
  // because the writer's error text comes from the same handle.
  auto discard = [&](std::string message) {
    zip_discard(z);
    return fail(std::move(message));
  };
  for (const auto& item : staged.items) {
    auto name_it = item.find("name");
    if (name_it == item.end() || !name_it->is_string()) return discard("백업 파일 이름을 확인하지 못했습니다");
    const std::string name = name_it->get<std::string>();
    const fs::path copy = staged.folder() / name;
    FILE* file = std::fopen(copy.c_str(), "rb");
    if (file == nullptr) return discard(name + "을 읽지 못했습니다: " + os_error_text(errno));
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0) {
      // fclose may overwrite errno, so it is kept first.
      const int err = errno;
      std::fclose(file);
      return discard(name + "을 읽지 못했습니다: " + os_error_text(err));
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kZip32Limit) {
      std::fclose(file);
      return discard(name + "을 끝까지 담지 못했습니다: file larger than 4,294,967,295 bytes needs ZIP64, which is off");
    }
    zip_error_t error;
    zip_error_init(&error);
    // From 0 with length -1 means the whole file. On success the source owns the FILE and closes
    // it; on failure it is still ours to close.
    zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
    if (source == nullptr) {
      std::string text = zip_error_strerror(&error);
      zip_error_fini(&error);
      std::fclose(file);
      return discard(name + "을 담지 못했습니다: " + text);
    }
    zip_error_fini(&error);
    // A successful add hands the source to the archive. After a failed one it must be freed here,
    // which also closes its file.
    const zip_int64_t index = zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return discard(name + "을 담지 못했습니다: " + zip_writer_text(z));
    }
    const auto idx = static_cast<zip_uint64_t>(index);
    // Level 0 asks for Deflate's default level, not for no compression. The fixed date keeps the
    // time of the staged copy out of the archive.
    if (zip_set_file_compression(z, idx, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(z, idx, kZipDosTime, kZipDosDate, 0) != 0)
      return discard(name + "을 담지 못했습니다: " + zip_writer_text(z));
    // Compares the copy's size with the one recorded at staging, so a file cut short or grown
    // since then stops the backup.
    auto expected = staged_item_size(item);
    if (!expected || *expected != size) return discard(name + "의 크기가 바뀌었습니다. 다시 백업하세요.");
  }
  // The note must outlive the archive's close, which reads the buffer.
  const std::string note = read_me_note(staged.items);
  zip_source_t* note_source = zip_source_buffer(z, note.data(), note.size(), 0);
  if (note_source == nullptr) return discard(zip_writer_text(z));
  const zip_int64_t note_index = zip_file_add(z, std::string(kReadMeName).c_str(), note_source, ZIP_FL_ENC_UTF_8);
  if (note_index < 0) {
    zip_source_free(note_source);
    return discard(zip_writer_text(z));
  }
  const auto nidx = static_cast<zip_uint64_t>(note_index);
  if (zip_set_file_compression(z, nidx, ZIP_CM_DEFLATE, 0) != 0 ||
      zip_file_set_dostime(z, nidx, kZipDosTime, kZipDosDate, 0) != 0)
    return discard(zip_writer_text(z));
  if (zip_close(z) != 0) {
    // The writer's failure of the system's own (a full disk) keeps its number.
    zip_error_t* error = zip_get_error(z);
    // The error record belongs to the archive handle, so its number is read before the discard.
    // zip_close leaves the handle open when it fails, which is why both paths still discard it.
    const int sys = zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
    if (sys == 0) return discard("백업 파일을 마무리하지 못했습니다: " + zip_writer_text(z));
    zip_discard(z);
    return fail("백업 파일을 마무리하지 못했습니다: ", os_error(sys));
  }
  return flush_archive_file(zip_path);
}

// The order matters: write, verify, lock, verify again, remove the plain copies, publish, then
// write receipts. An error before the publish step leaves a former archive at the destination as
// it was.
Result<ArchiveRunResult> run_backup_archive(const StagedBackup& staged, const fs::path& destination,
                                            std::string_view label, bool lock, std::string_view day) {
  std::error_code ec;
  if (!fs::is_directory(destination, ec)) return fail(std::string(kNotAFolderText));
  const fs::path backup_folder = destination / std::string(kBackupFolderName);
  const std::string base = archive_base_name(label);
  auto work = create_backup_work_dir(staged.folder());
  if (!work) return std::move(work).take_error();
  const fs::path plain = work->path() / "archive.zip";
  if (auto written = write_backup_zip(staged, plain); !written) return std::move(written).take_error();
  if (auto checked = verify_backup_archive(staged.items, plain); !checked) return std::move(checked).take_error();

  fs::path to_publish = plain;
  std::string extension = "zip";
  if (lock) {
    auto key = keystore::load_or_create_backup_key();
    if (!key) return std::move(key).take_error();
    const fs::path locked = work->path() / "archive.zip.qnlock";
    const fs::path check = work->path() / "verify.zip";
    if (auto s = keystore::lock_file_with_backup_key(plain, locked, *key); !s) return std::move(s).take_error();
    // Unlocks the new file again and checks the result, proving that this key opens it and that
    // the items inside are intact before it replaces anything.
    if (auto s = keystore::read_locked_file(locked, check, *key); !s) return std::move(s).take_error();
    if (auto s = verify_backup_archive(staged.items, check); !s) return std::move(s).take_error();
    // fs::remove returns false without an error code when the file was not there; that counts as a
    // failure too, reported with the text of ENOENT. The run does not go on to publish while a
    // plain copy may remain.
    if (!fs::remove(check, ec) || ec) return fail(ec ? ec.message() : os_error_text(ENOENT));
    if (!fs::remove(plain, ec) || ec) return fail(ec ? ec.message() : os_error_text(ENOENT));
    to_publish = locked;
    extension = "zip.qnlock";
  }
  const fs::path published = backup_folder / (base + "." + extension);
  fs::create_directories(backup_folder, ec);
  if (ec) return fail("백업 폴더를 만들지 못했습니다: ", os_error(ec.value()));
  // The receipt of the file this one replaces goes with it to its new name;
  // one that cannot be read stops the backup, nothing replaced.
  std::optional<Json> old_receipt;
  // symlink_status does not follow links, so a dangling link under this name also counts as an
  // existing file.
  if (fs::exists(fs::symlink_status(published, ec))) {
    auto found = load_matching_archive_receipt(published);
    if (!found) return std::move(found).take_error();
    old_receipt = std::move(*found);
  }
  if (auto s = publish_backup_file(to_publish, published); !s) return std::move(s).take_error();
  // Measured at the destination, not in the work folder, so the receipt describes the bytes that
  // were actually published.
  auto measured = file_size_and_sha256(published);
  if (!measured) return std::move(measured).take_error();
  if (old_receipt) {
    auto previous = previous_backup_path(published);
    if (!previous) return std::move(previous).take_error();
    // The old receipt is written for the previous file only if it still describes that file;
    // otherwise the file gets none from this run.
    if (file_matches_receipt(*previous, *old_receipt)) {
      if (auto s = write_archive_receipt(staged.folder(), *previous, *old_receipt); !s)
        return std::move(s).take_error();
    }
  }
  const std::int64_t now = now_unix();
  const Json receipt = archive_receipt(day, now < 0 ? 0 : now, measured->size, measured->sha256);
  // The archive is already in place here, so a failure leaves a published file without its new
  // receipt, and the message asks for another backup.
  if (auto s = write_archive_receipt(staged.folder(), published, receipt); !s)
    return fail("백업 파일은 저장했지만 완료 영수증을 쓰지 못했습니다. 다시 백업하세요: ", s.error());
  const bool wallet_included = receipt_lists_wallet_file(staged.items);
  std::optional<std::string> note;
  // A problem with this record does not fail the run; its text becomes the result's warning.
  if (wallet_included) note = record_last_backup(published, staged.items.size());

  ArchiveRunResult result;
  result.path = path_text(published);
  result.folder = path_text(backup_folder);
  result.pretty = place_label(backup_folder);
  result.name = path_text(published.filename());
  result.size = measured->size;
  result.size_text = size_mb_text(measured->size);
  result.inside = staged.items;
  result.wallet_included = wallet_included;
  result.wallet_encrypted = staged.wallet_encrypted;
  result.locked = lock;
  result.verified = true;
  // The record's note comes first, then silence for a locked archive, then the warning for an
  // unlocked one.
  result.warning = note ? *note : lock ? std::string() : std::string(kUnlockedWarningText);
  return result;
}

Result<ArchiveRunResult> backup_zip(const std::string& dest_folder, const std::string& label, bool include_wallet) {
  // Held in a local until return, so it covers staging as well as the archive run and is released
  // on errors too.
  auto permit = BackupRunPermit::try_take();
  if (!permit) return fail(ErrorKind::Busy, std::string(kBackupBusyText));
  const fs::path destination =
      trim_unicode_ws(dest_folder).empty() ? default_backup_parent() : fs::path(dest_folder);
  std::error_code ec;
  // Checked before staging, so a wrong folder is refused before any wallet or shop data is copied.
  // run_backup_archive repeats the check for its other callers.
  if (!fs::is_directory(destination, ec)) return fail(std::string(kNotAFolderText));
  auto staged = stage_backup_items(include_wallet);
  if (!staged) return in_owner_words(std::move(staged).take_error(), "backup");
  // This path locks the archive in all cases; the unlocked form is reached only by callers that
  // pass `lock` themselves.
  auto made = run_backup_archive(*staged, destination, label, true, utc_day_text());
  if (!made) return in_owner_words(std::move(made).take_error(), "backup");
  return made;
}

}  // namespace qs::backup
