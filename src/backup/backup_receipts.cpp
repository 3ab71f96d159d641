/*
 * Checks a finished ZIP against the staged items, and writes and reads back the JSON records that
 * describe published backups. Proof rests on one comparison, receipt_matches_measure: the size and
 * SHA-256 in a JSON record against a fresh measurement, whether of a ZIP entry while it is read or
 * of a file on disk. archive_receipt builds the record that write_archive_receipt places beside
 * the archive, and load_matching_archive_receipt later finds it through the same
 * completion_receipt_path. The last-backup record is separate: it proves nothing about bytes, and
 * its stored path is mapped into the current data folder on reading.
 */
#include "backup/backup_receipts.h"

#include <sodium.h>
#include <zip.h>

#include <cerrno>
#include <vector>

#include "backup/backup_contents.h"
#include "backup/backup_files.h"
#include "backup/backup_records.h"
#include "backup/receipt_checks.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"

namespace qs::backup {

namespace {

// Discards instead of closing because the archive is only read: zip_discard frees the handle
// without writing anything back, on early returns too.
struct ReceiptZipCloser {
  zip_t* z;
  ~ReceiptZipCloser() {
    if (z != nullptr) zip_discard(z);
  }
};

// Declared after the archive's closer wherever it is used, so it is destroyed first and the entry
// is closed while its archive is still open.
struct ReceiptEntryCloser {
  zip_file_t* f;
  ~ReceiptEntryCloser() {
    if (f != nullptr) zip_fclose(f);
  }
};

// A JSON integer that is not negative.
std::optional<std::uint64_t> receipt_whole_number(const Json& v) {
  // A parsed 5 is held as unsigned, but a 5 built in memory from a signed integer is not, so both
  // kinds are accepted. -1 and 5.0 give nothing.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

bool receipt_matches_measure(const Json& receipt, const FileSizeAndDigest& measured) {
  if (!receipt.is_object()) return false;
  auto size = receipt.find("size");
  auto sha = receipt.find("sha256");
  if (size == receipt.end() || sha == receipt.end() || !sha->is_string()) return false;
  auto n = receipt_whole_number(*size);
  // The digest is compared as text, so a difference in hex letter case counts as a mismatch.
  return n && *n == measured.size && sha->get<std::string>() == measured.sha256;
}

// A record's text; nothing when it is missing or could not be read, which
// its readers take alike.
std::optional<std::string> receipt_file_text(const fs::path& path) {
  using Text = std::optional<std::string>;
  return read_file(path, kSettingsMost)
      .match([](std::string bytes) { return Text(std::move(bytes)); }, [] { return Text(); },
             [](std::string) { return Text(); });
}

}  // namespace

// A variable holding only blanks counts as not set, so the path is still mapped.
std::string remap_moved_path(std::string_view text) {
  // The data folder status names a former folder only when no override
  // chose the data folder; the same rule holds here.
  if (auto chosen = env_text("QUORN_DOROD_HOME"); chosen && !trim_unicode_ws(*chosen).empty())
    return std::string(text);
  return map_legacy_path(text);
}

Status verify_backup_archive(const std::vector<Json>& items, const fs::path& zip_path) {
  int zerr = 0;
  zip_t* z = zip_open(zip_path.c_str(), ZIP_RDONLY, &zerr);
  if (z == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, zerr);
    // The text may belong to the error object, so it is copied into a string before zip_error_fini
    // releases it.
    std::string text = zip_error_system_type(&error) == ZIP_ET_SYS ? os_error_text(zip_error_code_system(&error))
                                                                   : std::string(zip_error_strerror(&error));
    zip_error_fini(&error);
    return fail(text);
  }
  ReceiptZipCloser closer{z};
  const zip_int64_t count = zip_get_num_entries(z, 0);
  // The extra entry is the read-me: three items need exactly four entries. The negative test comes
  // first because -1 cast to unsigned would become a huge count.
  if (count < 0 || static_cast<std::uint64_t>(count) != items.size() + 1) return fail(std::string(kArchiveCountText));
  std::vector<unsigned char> block(kDigestBlock);
  for (const auto& item : items) {
    auto name_it = item.is_object() ? item.find("name") : item.end();
    // is_object is tested again first, so name_it is neither compared nor dereferenced for an item
    // that is not an object.
    if (!item.is_object() || name_it == item.end() || !name_it->is_string()) return fail("백업 파일 이름이 없습니다");
    const std::string name = name_it->get<std::string>();
    // The raw flag compares the name with the bytes stored in the archive, without character set
    // conversion.
    zip_file_t* entry = zip_fopen(z, name.c_str(), ZIP_FL_ENC_RAW);
    if (entry == nullptr) return fail("백업에서 " + name + "을 찾지 못했습니다. 다시 백업하세요.");
    ReceiptEntryCloser entry_closer{entry};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::uint64_t total = 0;
    // Hashes block by block, so memory use does not grow with the entry. Zero ends the entry and a
    // negative count is a read or decompression error. An empty entry gives size 0 and the digest
    // of no bytes.
    for (;;) {
      const zip_int64_t n = zip_fread(entry, block.data(), block.size());
      if (n < 0) return fail("백업 파일이 손상되었습니다. 다시 백업하세요: " + std::string(zip_file_strerror(entry)));
      if (n == 0) break;
      crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(n));
      total += static_cast<std::uint64_t>(n);
    }
    std::array<unsigned char, 32> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    const std::string hex = hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    FileSizeAndDigest measured{total, hex};
    if (!receipt_matches_measure(item, measured)) return fail("백업의 " + name + "이 원본 사본과 다릅니다. 다시 백업하세요.");
  }
  zip_file_t* readme = zip_fopen(z, std::string(kReadMeName).c_str(), ZIP_FL_ENC_RAW);
  if (readme == nullptr) return fail(zip_strerror(z));
  ReceiptEntryCloser readme_closer{readme};
  std::string text;
  for (;;) {
    const zip_int64_t n = zip_fread(readme, block.data(), block.size());
    if (n < 0) return fail(zip_file_strerror(readme));
    if (n == 0) break;
    text.append(reinterpret_cast<const char*>(block.data()), static_cast<std::size_t>(n));
  }
  if (!utf8_valid(text)) return fail("stream did not contain valid UTF-8");
  // The note is rebuilt from the same items and must match byte for byte, so changing the wording
  // of read_me_note makes archives with the older note fail here.
  if (text != read_me_note(items)) return fail(std::string(kReadMeMismatchText));
  return {};
}

Json archive_receipt(std::string_view day, std::int64_t at, std::uint64_t size, std::string_view sha256) {
  // Values are matched to members by position; the leading 1 is the version.
  return record_json(ArchiveReceipt{1, std::string(day), at, size, std::string(sha256)});
}

Status write_archive_receipt(const fs::path& work_parent, const fs::path& file, const Json& receipt) {
  auto work = create_backup_work_dir(work_parent);
  if (!work) return std::move(work).take_error();
  const fs::path staged = work->path() / "receipt.json";
  // The receipt is written whole in the work folder first, so a failed write returns before
  // anything beside the archive is touched.
  if (auto written = write_file_atomic(staged, json_write(receipt)); !written) return written;
  return publish_backup_file(staged, completion_receipt_path(file));
}

Result<std::optional<Json>> load_matching_archive_receipt(const fs::path& file) {
  using Found = std::optional<Json>;
  const fs::path path = completion_receipt_path(file);
  std::optional<std::string> unreadable;
  const std::optional<std::string> text =
      read_file(path, kSettingsMost)
          .match([](std::string bytes) { return std::optional<std::string>(std::move(bytes)); },
                 [] { return std::optional<std::string>(); },
                 [&](std::string why) {
                   // Keeps the reason outside the match, since a missing file and an unreadable
                   // one both return empty text and must be told apart below.
                   unreadable = std::move(why);
                   return std::optional<std::string>();
                 });
  if (unreadable) return fail("완료 영수증을 읽지 못했습니다 (" + path_text(path) + "): " + *unreadable);
  if (!text) return Found();
  auto parsed = json_parse(*text);
  if (!parsed) return Found();
  // Hashing the whole archive is the costly step, so it waits until the receipt has parsed. An
  // archive that cannot be measured gives nothing, not an error.
  auto measured = file_size_and_sha256(file);
  if (!measured) return Found();
  if (!receipt_matches_measure(*parsed, *measured)) return Found();
  return Found(std::move(*parsed));
}

// Reads and hashes the whole file on each call; a file that cannot be measured does not match.
bool file_matches_receipt(const fs::path& file, const Json& receipt) {
  auto measured = file_size_and_sha256(file);
  return measured && receipt_matches_measure(receipt, *measured);
}

// An empty result means success; a value is the warning text. A clock before 1970 is stored as 0.
std::optional<std::string> record_last_backup(const fs::path& published, std::uint64_t count) {
  const std::int64_t now = now_unix();
  const LastBackupRecord record{now < 0 ? 0 : now, path_text(published), count};
  if (!write_file_atomic(app_home_dir() / kLastBackupFile, write_record(record)))
    return std::string(kLastBackupNotRecordedText);
  return std::nullopt;
}

Json read_backup_record(const fs::path& file) {
  const auto text = receipt_file_text(file);
  if (!text) return nullptr;
  auto parsed = json_parse(*text);
  if (!parsed) return nullptr;
  Json value = std::move(*parsed);
  // Valid JSON that is not an object is returned as it is, so callers must check the type. The
  // mapped path is changed in the returned value only, not in the file.
  if (value.is_object()) {
    auto dest = value.find("dest");
    if (dest != value.end() && dest->is_string()) *dest = remap_moved_path(dest->get<std::string>());
  }
  return value;
}

Json read_last_backup() { return read_backup_record(app_home_dir() / kLastBackupFile); }

}  // namespace qs::backup
