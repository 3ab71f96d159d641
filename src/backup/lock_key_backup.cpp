/*
 * Exports one product key as a file sealed with the backup key, and imports such a file again. An
 * export builds and proves the sealed file in a private work folder, copies those bytes to the
 * owner's folder, then opens the copy once more before reporting success. An import opens the file
 * with the typed key, checks the payload strictly and stores the product key under the same "s."
 * name that the export reads. Plain key text touches the disk only inside the work folder, which
 * is removed on each normal way out.
 */
#include "backup/lock_key_backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>

#include "assets/asset_texts.h"
#include "backup/backup_files.h"
#include "backup/backup_texts.h"
#include "backup/wallet_file_jobs.h"
#include "base/clock.h"
#include "base/files.h"
#include "base/json.h"
#include "base/json_cursor.h"
#include "base/record_describe.h"
#include "crypto/secure.h"
#include "keystore/backup_key.h"
#include "keystore/lock_keys.h"
#include "keystore/locked_file.h"
#include "keystore/owner_only.h"

namespace qs::backup {

namespace {

namespace fs = std::filesystem;

// A new owner-only file holding `bytes`, flushed with its folder.
bool write_new_file(const fs::path& path, std::string_view bytes) {
  return keystore::write_new_owner_only_file(path, bytes).ok();
}

// The bytes of a work file written just before: missing fails as much as
// unreadable.
std::optional<std::string> work_bytes(const fs::path& path) {
  using Bytes = std::optional<std::string>;
  return read_file(path, keystore::kLockedFileMost)
      .match([](std::string bytes) { return Bytes(std::move(bytes)); }, [] { return Bytes(); },
             [](std::string) { return Bytes(); });
}

// A work folder of its own inside the key folder, removed with all it
// holds when it goes.
class WorkFolder {
 public:
  // Makes the key folder first if it is missing. A failure to create its parent is not reported
  // here; it shows up when the key folder itself cannot be made.
  static Result<WorkFolder> create(std::string_view prefix) {
    const fs::path keys = keystore::lock_key_dir();
    std::error_code ec;
    if (!fs::is_directory(keys, ec)) {
      if (keys.has_parent_path()) fs::create_directories(keys.parent_path(), ec);
      Status made = keystore::create_owner_only_dir(keys);
      // AlreadyExists is accepted because another process can make the folder between the check
      // above and this call.
      if (!made && made.error_kind() != ErrorKind::AlreadyExists) return fail(std::string(kWorkFolderText));
    }
    // A random 64-bit suffix keeps simultaneous exports and imports apart. Should the name be
    // taken after all, creation fails and the operation ends with an error instead of sharing a
    // folder.
    std::uint64_t n = 0;
    random_fill(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&n), sizeof n));
    fs::path dir = keys / (std::string(prefix) + std::to_string(n));
    if (!keystore::create_owner_only_dir(dir)) return fail(std::string(kWorkFolderText));
    return WorkFolder(std::move(dir));
  }
  // Empties the source path, so the moved-from object's destructor removes nothing. Without that,
  // returning the folder through a Result could delete it while still in use.
  WorkFolder(WorkFolder&& o) noexcept : dir_(std::exchange(o.dir_, fs::path())) {}
  WorkFolder& operator=(WorkFolder&&) = delete;
  ~WorkFolder() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path operator/(std::string_view name) const { return dir_ / name; }

 private:
  explicit WorkFolder(fs::path dir) : dir_(std::move(dir)) {}
  fs::path dir_;
};

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

}  // namespace

// Does no checking of its own; lock_key_export has tested the asset name before calling. `v` and
// `kind` must stay equal to what parse_lock_key_backup demands, or exported files could not be
// imported.
std::string lock_key_backup_payload(std::string_view asset, std::string_view key) {
  Json p = Json::object();
  p["v"] = 1;
  p["kind"] = std::string(kLockKeyBackupKind);
  p["asset"] = std::string(asset);
  p["key"] = std::string(key);
  return json_write(p);
}

// Reads member by member instead of building a JSON tree, so that duplicate and unknown members
// can be refused. Each kind of bad content gives the same error text.
Result<LockKeyBackup> parse_lock_key_backup(std::string_view payload) {
  const auto bad = [] { return fail(std::string(kKeyBackupContentText)); };
  JsonCursor c(payload);
  if (c.peek_ws() != '{' || !c.open()) return bad();
  bool first = true, seen_v = false, seen_kind = false, seen_asset = false, seen_key = false;
  std::string key_name;
  LockKeyBackup out;
  for (;;) {
    const int step = c.next_key(first, key_name);
    if (step < 0) return bad();
    if (step == 0) break;
    if (!c.colon()) return bad();
    // The seen flags catch duplicates: in {"v":1,"v":1} the second "v" matches no branch and falls
    // through to the final else, which refuses it.
    if (key_name == "v" && !seen_v) {
      std::uint64_t v = 0;
      if (!c.read_unsigned(UINT64_MAX, "u64", v) || v != 1) return bad();
      seen_v = true;
    } else if (key_name == "kind" && !seen_kind) {
      std::string kind;
      if (!c.read_text(kind) || kind != kLockKeyBackupKind) return bad();
      seen_kind = true;
    } else if (key_name == "asset" && !seen_asset) {
      if (!c.read_text(out.asset)) return bad();
      seen_asset = true;
    } else if (key_name == "key" && !seen_key) {
      if (!c.read_text(out.key)) return bad();
      seen_key = true;
    } else {
      return bad();
    }
  }
  // Members may come in any order, so completeness can be judged only after the loop.
  if (!c.end_object() || !c.finish() || !(seen_v && seen_kind && seen_asset && seen_key)) return bad();
  // The asset becomes part of a stored key's name in lock_key_import, so its length and bytes are
  // limited here, before a caller can use it. 100 bytes pass, 101 fail.
  if (out.asset.empty() || out.asset.size() > 100 || assets::has_foreign_name_byte(out.asset)) return bad();
  if (!keystore::is_lock_key_text(out.key)) return bad();
  return out;
}

// The stamp counts whole seconds, so two exports of one product within the same second get the
// same name.
std::string lock_key_backup_name(std::string_view asset, std::int64_t unix_seconds) {
  return "quillstone-lockkey-" + std::string(asset) + "-" + export_stamp_at(unix_seconds) + ".qnlock";
}

BOOST_DESCRIBE_STRUCT(LockKeyExported, (), (ok, path, folder, size, verified))
const RecordForm<LockKeyExported>& record_form(Tag<LockKeyExported>) {
  static const RecordForm<LockKeyExported> form = described_form<LockKeyExported>("LockKeyExported");
  return form;
}

BOOST_DESCRIBE_STRUCT(LockKeyImported, (), (ok, asset))
const RecordForm<LockKeyImported>& record_form(Tag<LockKeyImported>) {
  static const RecordForm<LockKeyImported> form = described_form<LockKeyImported>("LockKeyImported");
  return form;
}

// Inputs and keys are checked before the work folder is made, and the owner's folder gets no file
// until the sealed copy has passed its first check. The steps must keep this order.
Result<LockKeyExported> lock_key_export(std::string_view asset, std::string_view dest) {
  // The product name follows the key name rule.
  if (!keystore::is_lock_key_name(asset)) return fail(std::string(kProductNameText));
  auto folder = check_export_folder(dest);
  if (!folder) return std::move(folder).take_error();
  // Creates the backup key if there is none yet, even when the export later fails because the
  // product key is missing.
  auto backup_key = keystore::load_or_create_backup_key();
  if (!backup_key) return std::move(backup_key).take_error();
  const std::string name = lock_key_backup_name(asset, now_unix());
  auto product_key = keystore::read_lock_key(keystore::lock_key_dir(), "s." + std::string(asset));
  if (!product_key) return std::move(product_key).take_error();
  // Two layers: a failed Result above is a read error, while an empty optional means this computer
  // does not hold the key.
  if (!*product_key) return fail(std::string(kNoProductKeyText));

  auto work = WorkFolder::create(".export-");
  if (!work) return std::move(work).take_error();
  std::string payload = lock_key_backup_payload(asset, **product_key);
  secure_wipe(**product_key);
  // Wipes the payload at whichever return is taken from here on. It refers to `payload`, so it
  // must be declared after it.
  struct Wipe {
    std::string& s;
    ~Wipe() { secure_wipe(s); }
  } wipe_payload{payload};

  const fs::path plain = *work / "plain", sealed = *work / "sealed", back = *work / "back", check = *work / "check";
  if (!write_new_file(plain, payload)) return fail(std::string(kWorkFileText));
  // Sealing is proved by opening the result into `back` and comparing it with `plain`. A mismatch
  // ends the export with nothing written to the owner's folder.
  if (Status locked = keystore::lock_file_with_backup_key(plain, sealed, *backup_key); !locked)
    return std::move(locked).take_error();
  if (Status opened = keystore::read_locked_file(sealed, back, *backup_key); !opened)
    return std::move(opened).take_error();
  {
    std::optional<std::string> b = work_bytes(back), p = work_bytes(plain);
    if (!b || !p) return fail(check_file_read_error());
    const bool same = *b == *p;
    secure_wipe(*b);
    secure_wipe(*p);
    if (!same) return fail(std::string(kFirstCheckText));
  }

  const fs::path target = *folder / name;
  // The very bytes that passed the check are copied; sealing again for the target would produce a
  // file not yet proved.
  const std::optional<std::string> sealed_bytes = work_bytes(sealed);
  if (!sealed_bytes) return fail(backup_file_read_error());
  Result<UniqueFd> out = create_new_file(target);
  if (!out) return fail(new_file_create_error());
  if (!keystore::write_whole_and_sync(out.value().get(), *sealed_bytes)) {
    out.value() = UniqueFd();
    return fail(backup_write_error(target));
  }
  // Closes the descriptor before the file is read back by path. The folder is then synced so that
  // the new name, not just the content, reaches the disk.
  out.value() = UniqueFd();
  keystore::sync_parent_folder(target);

  // The second check opens the file in its final place. The comparison runs only if that
  // succeeded, since `check` has no usable content otherwise.
  const bool verified = keystore::read_locked_file(target, check, *backup_key).ok() && [&] {
    std::optional<std::string> p = work_bytes(plain);
    const bool same = p && file_content_equals(check, *p);
    if (p) secure_wipe(*p);
    return same;
  }();
  if (!verified) {
    // A copy that failed its check must not stay behind, where the owner could take it for a
    // working backup.
    remove_quietly(target);
    return fail(std::string(kSecondCheckText));
  }
  // `size` is that of the sealed file, not of the payload inside.
  return LockKeyExported{true, target.string(), folder->string(), static_cast<std::uint64_t>(sealed_bytes->size()),
                         true};
}

Result<LockKeyImported> lock_key_import(std::string_view file, std::string_view key) {
  const fs::path path{std::string(file)};
  struct stat st {};
  // lstat does not follow links, so a symbolic link is refused below as not being a regular file.
  // A file of exactly 4096 bytes is accepted, one of 4097 is not.
  if (::lstat(path.c_str(), &st) != 0) return fail(std::string(kCannotOpenFileText));
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kKeyBackupLimit)
    return fail(std::string(kNotKeyBackupText));
  auto paper = keystore::parse_paper_key(key);
  if (!paper) return std::move(paper).take_error();

  // Starts as a failure because it has to outlive the block below, which replaces it with the
  // parse result.
  Result<LockKeyBackup> backup = fail(std::string(kKeyBackupContentText));
  {
    // The block ends the work folder's life, and with it the plain file, before the key is stored.
    auto work = WorkFolder::create(".import-");
    if (!work) return std::move(work).take_error();
    const fs::path plain = *work / "plain";
    if (Status opened = keystore::read_locked_file(path, plain, *paper); !opened) return std::move(opened).take_error();
    std::optional<std::string> read = work_bytes(plain);
    if (!read) return fail(read_failed_error());
    backup = parse_lock_key_backup(*read);
    secure_wipe(*read);
  }
  if (!backup) return std::move(backup).take_error();
  auto stored = keystore::write_lock_key(keystore::lock_key_dir(), "s." + backup->asset, backup->key);
  // Wiped before the result is looked at, so a failed store clears this copy as well.
  secure_wipe(backup->key);
  if (!stored) return std::move(stored).take_error();
  return LockKeyImported{true, backup->asset};
}

}  // namespace qs::backup
