/*
 * Keeps each lock key as one line of hex in its own file and hands it out by name. The lock_secret
 * functions apply read_lock_key and write_lock_key to the data home's folder; those two take the
 * folder as an argument. Names are checked before a path is built, and key text is checked both
 * before writing and after reading. Creating the file is what claims a name, so a second write
 * under it ends in a comparison with the stored key, not in a replacement.
 */
#include "keystore/lock_keys.h"

#include <unistd.h>

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "base/record_file.h"
#include "base/record_write.h"
#include "base/text.h"
#include "home/paths.h"
#include "keystore/owner_only.h"

namespace qs::keystore {

namespace {


// The stored key of a file read whole, or the damaged text.
Result<std::string> key_of_file_text(std::string_view content) {
  // Trimming drops the newline write_lock_key adds, which would otherwise make the text 65
  // characters and fail the length test.
  const std::string_view key = trim_unicode_ws(content);
  if (!is_lock_key_text(key)) return fail(std::string(kLockKeyDamagedText));
  return std::string(key);
}

}  // namespace

// No path separator is in the allowed set, so a name cannot lead out of the folder it is joined
// to.
bool is_lock_key_name(std::string_view name) {
  if (name.empty() || name.size() > 120 || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

fs::path lock_key_dir() { return app_home_dir() / "lock-keys"; }

// Uppercase is refused, which gives each key a single spelling and lets write_lock_key compare
// keys as plain text.
bool is_lock_key_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Result<fs::path> lock_key_path(const fs::path& folder, std::string_view name) {
  if (!is_lock_key_name(name)) return fail(std::string(kLockKeyNameText));
  return folder / (std::string(name) + ".key");
}

Result<std::optional<std::string>> read_lock_key(const fs::path& folder, std::string_view name) {
  auto path = lock_key_path(folder, name);
  if (!path) return std::move(path).take_error();
  using Key = Result<std::optional<std::string>>;
  // A missing file is a normal answer, an empty optional. Bytes that are not UTF-8 count as a
  // failed read, while valid text that is not a key is reported as damaged.
  return read_file(*path, kSettingsMost)
      .match(
          [](std::string_view text) -> Key {
            if (!utf8_valid(text)) return fail(std::string(kLockKeyReadText));
            auto key = key_of_file_text(text);
            if (!key) return std::move(key).take_error();
            return std::optional<std::string>(std::move(*key));
          },
          []() -> Key { return std::optional<std::string>(); },
          [](std::string) -> Key { return fail(std::string(kLockKeyReadText)); });
}

Result<bool> write_lock_key(const fs::path& folder, std::string_view name, std::string_view key) {
  // The value is tested before the name, so a call with both wrong reports the value, and neither
  // fault creates a folder.
  if (!is_lock_key_text(key)) return fail(std::string(kLockKeyValueText));
  auto path = lock_key_path(folder, name);
  if (!path) return std::move(path).take_error();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    // Parents are made the ordinary way and the folder itself by the owner-only call. An error
    // here is not reported at once; it shows when the folder is made below. AlreadyExists passes
    // there, as another caller may have made the folder since the test.
    if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
    Status made = create_owner_only_dir(folder);
    if (!made && made.error_kind() != ErrorKind::AlreadyExists) return fail(std::string(kLockKeyFolderText));
  }
  // There is no earlier look for the file: the create call itself reports a taken name, which
  // leaves no gap between a test and the write.
  Status created = write_new_owner_only_file(*path, std::string(key) + "\n");
  if (!created) {
    // A failed write leaves nothing at the name: a half-written key would
    // read as damaged forever and block it.
    if (created.error_kind() != ErrorKind::AlreadyExists)
      return fail(std::string(created.error().code == kWriteStepData ? kLockKeyWriteText : kLockKeyCreateText));
    // The kinds tell the pages a taken name from a failed write; the
    // "EXISTS:" texts stay for callers that read the text.
    auto unreadable = [] {
      return Result<bool>(fail(ErrorKind::UnreadableNotSaved, std::string(kLockKeyExistsUnreadableText)));
    };
    // The name is taken, so the stored text decides: the same key is success with false, another
    // valid text is a Conflict. A file that has vanished since the create attempt counts as
    // unreadable, and the call does not try again.
    return read_file(*path, kSettingsMost)
        .match(
            [&](std::string_view text) {
              if (!utf8_valid(text)) return unreadable();
              if (trim_unicode_ws(text) == key) return Result<bool>(false);
              return Result<bool>(fail(ErrorKind::Conflict, std::string(kLockKeyExistsOtherText)));
            },
            unreadable, [&](std::string) { return unreadable(); });
  }
  return true;
}

BOOST_DESCRIBE_STRUCT(LockSecret, (), (hex))
const RecordForm<LockSecret>& record_form(Tag<LockSecret>) {
  static const RecordForm<LockSecret> form = described_form<LockSecret>("LockSecret");
  return form;
}

BOOST_DESCRIBE_STRUCT(LockSecretPut, (), (ok, created))
const RecordForm<LockSecretPut>& record_form(Tag<LockSecretPut>) {
  static const RecordForm<LockSecretPut> form = described_form<LockSecretPut>("LockSecretPut");
  return form;
}

Result<LockSecret> lock_secret_get(std::string_view name) {
  auto key = read_lock_key(lock_key_dir(), name);
  if (!key) return std::move(key).take_error();
  // A name without a file is a success with an empty `hex`; a bad name or a damaged file is a
  // failure.
  return LockSecret{std::move(*key)};
}

Result<LockSecretPut> lock_secret_put(std::string_view name, std::string_view hex) {
  auto created = write_lock_key(lock_key_dir(), name, hex);
  if (!created) return std::move(created).take_error();
  // `ok` keeps its default of true, since failures leave through the Result above.
  return LockSecretPut{.created = *created};
}

}  // namespace qs::keystore
