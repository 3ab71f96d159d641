#pragma once
// Lock keys: the named 32-byte keys of locked products ("s." + asset on the
// seller's computer, "b." + payment txid and "k." + asset on the buyer's),
// one owner-only file each in the data home's "lock-keys" folder. A key
// file is created once under its final name and never rewritten or removed.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::keystore {

namespace fs = std::filesystem;

inline constexpr std::string_view kLockKeyNameText = "열쇠 이름이 올바르지 않아요.";
inline constexpr std::string_view kLockKeyReadText = "열쇠 파일을 읽지 못했어요.";
inline constexpr std::string_view kLockKeyDamagedText = "열쇠 파일이 손상됐어요. 지우거나 바꾸지 않았어요.";
inline constexpr std::string_view kLockKeyValueText = "열쇠 값이 올바르지 않아요.";
inline constexpr std::string_view kLockKeyFolderText = "열쇠 폴더를 만들지 못했어요. 폴더 권한을 확인해 주세요.";
inline constexpr std::string_view kLockKeyExistsUnreadableText =
    "EXISTS:이 이름의 열쇠 파일을 읽지 못했어요. 덮어쓰지 않았어요.";
inline constexpr std::string_view kLockKeyExistsOtherText = "EXISTS:이 이름에는 이미 다른 열쇠가 있어요. 덮어쓰지 않았어요.";
inline constexpr std::string_view kLockKeyCreateText = "열쇠를 쓰지 못했어요. 폴더 권한을 확인해 주세요.";
inline constexpr std::string_view kLockKeyWriteText = "열쇠를 쓰지 못했어요.";

// The data home's "lock-keys".
fs::path lock_key_dir();

// 1 to 120 bytes of A-Z a-z 0-9 . _ - without "..".
bool is_lock_key_name(std::string_view name);
// True for 64 characters of 0-9 and a-f.
bool is_lock_key_text(std::string_view text);

// folder / (name + ".key") for a name of 1 to 120 bytes of A-Z a-z 0-9 . _ -
// without "..".
Result<fs::path> lock_key_path(const fs::path& folder, std::string_view name);

// The key text; none when no file has that name.
Result<std::optional<std::string>> read_lock_key(const fs::path& folder, std::string_view name);

// Creates the key file: true when written now, false when the same value was
// already there. Another value under the name is an "EXISTS:" failure.
Result<bool> write_lock_key(const fs::path& folder, std::string_view name, std::string_view key);

// A key by name: its text, or null when there is none.
struct LockSecret {
  std::optional<std::string> hex;
};
const RecordForm<LockSecret>& record_form(Tag<LockSecret>);

// Stored: `created` false when the same value was there already.
struct LockSecretPut {
  bool ok = true;
  bool created = false;
};
const RecordForm<LockSecretPut>& record_form(Tag<LockSecretPut>);

Result<LockSecret> lock_secret_get(std::string_view name);
Result<LockSecretPut> lock_secret_put(std::string_view name, std::string_view hex);

}  // namespace qs::keystore
