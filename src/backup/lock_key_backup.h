#pragma once
// Backup files of product keys: one product key ("s." + asset) locked with
// the backup key into a file in a folder the owner picks, checked twice; and
// its import with the backup key typed from paper, on any computer.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kLockKeyBackupKind = "qs-lock-product-key";
inline constexpr std::string_view kProductNameText = "상품 이름이 올바르지 않아요.";
inline constexpr std::string_view kNoProductKeyText = "이 상품의 열쇠가 이 컴퓨터에 없어요.";
inline constexpr std::string_view kWorkFolderText = "임시 폴더를 만들지 못했어요.";
inline constexpr std::string_view kWorkFileText = "임시 파일을 쓰지 못했어요.";
inline constexpr std::string_view kFirstCheckText = "백업 파일을 확인하지 못했어요. 파일을 만들지 않았어요.";
inline constexpr std::string_view kSecondCheckText = "쓴 파일을 다시 확인하지 못했어요. 파일을 지웠어요.";
inline constexpr std::string_view kCannotOpenFileText = "파일을 열 수 없어요.";
inline constexpr std::string_view kNotKeyBackupText = "열쇠 백업 파일이 아니에요.";
inline constexpr std::string_view kKeyBackupContentText = "열쇠 파일 내용이 올바르지 않아요.";
// The import reads no larger file.
inline constexpr std::uintmax_t kKeyBackupLimit = 4096;

struct LockKeyBackup {
  std::string asset;
  std::string key;
};

// The compact payload {"v":1,"kind":...,"asset":...,"key":...}.
std::string lock_key_backup_payload(std::string_view asset, std::string_view key);
// Exactly the four members in any order, v 1, the kind, an asset of 1 to
// 100 bytes of A-Z a-z 0-9 . _ and a 64-character lower-case hex key.
Result<LockKeyBackup> parse_lock_key_backup(std::string_view payload);

// "quillstone-lockkey-<asset>-<YYYYMMDD-HHMMSS>.qnlock"
std::string lock_key_backup_name(std::string_view asset, std::int64_t unix_seconds);

// The sealed file written and read back.
struct LockKeyExported {
  bool ok = true;
  std::string path;
  std::string folder;
  std::uint64_t size = 0;
  bool verified = true;
};
const RecordForm<LockKeyExported>& record_form(Tag<LockKeyExported>);
Result<LockKeyExported> lock_key_export(std::string_view asset, std::string_view dest);
struct LockKeyImported {
  bool ok = true;
  std::string asset;
};
const RecordForm<LockKeyImported>& record_form(Tag<LockKeyImported>);
Result<LockKeyImported> lock_key_import(std::string_view file, std::string_view key);

}  // namespace qs::backup
