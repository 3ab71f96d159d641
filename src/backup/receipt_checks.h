#pragma once
// Checks over a backup's receipt (".backup-complete.json"), backup places
// and the folders of the automatic daily backups.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "base/result.h"
#include "records/orderings.h"  // backup_candidate_flags

namespace qs::backup {

// Files are read in blocks of this size, never held whole.
inline constexpr std::size_t kDigestBlock = 65536;

// SHA-256 of what an open file gives from its current position to its
// end, and how many bytes that was; 0 or the errno of a failed read.
struct StreamDigest {
  std::array<uint8_t, 32> digest{};
  uint64_t count = 0;
  int error = 0;
};
StreamDigest sha256_of_stream(int fd);

struct FileSizeAndDigest {
  uint64_t size = 0;
  std::string sha256;  // 64 lower-case hex digits
};
// A regular file (links, folders and other kinds refused with "백업 항목이
// 파일이 아닙니다. 원본 파일을 확인하세요.") read to its end; the size is the
// count of bytes read. An open failure: "파일을 읽지 못했습니다. 권한을
// 확인하세요: " + the system's text; a read failure: the system's text.
Result<FileSizeAndDigest> file_size_and_sha256(const std::filesystem::path& path);

// The ten data files of the shop that a backup carries besides the node
// wallet, in their fixed order, each with the sentence that tells the owner
// what is lost without it. `data_home` is the program's data folder
// (app_home_dir); nothing is looked at on disk.
struct ShopDataFile {
  std::filesystem::path path;
  std::string name;
  std::string description;
};
std::vector<ShopDataFile> shop_data_files(const std::filesystem::path& data_home);
// Their names alone, in the same order.
std::vector<std::string> shop_data_file_names();

// The completion record of a backup set folder.
inline constexpr std::string_view kBackupReceiptName = ".backup-complete.json";
// True only when the folder's ".backup-complete.json" reads as JSON with an
// integer `version` 1 and a `files` array that lists "wallet.dat" with an
// integer `size` of at least 1, and every listed file is a shop data file or
// "wallet.dat" present in the folder with the listed size and SHA-256.
// Files the record does not list are not looked at; nothing is changed.
bool verify_backup_against_receipt(const std::filesystem::path& folder);

// Every listed file is allowed, present, of the recorded size and digest.
bool receipt_files_match(const std::vector<Json>& files, const std::filesystem::path& folder,
                         const std::vector<std::string>& allowed_names);
// One element names "wallet.dat" exactly.
bool receipt_lists_wallet_file(const std::vector<Json>& files);

// "YYYY-MM-DD" or "YYYY-MM-DD-retry-<one or more hex digits>".
bool is_daily_backup_name(std::string_view name);
// A dated folder whose contents the receipt check accepts.
bool is_verified_daily_backup(const std::filesystem::directory_entry& entry,
                              const std::function<bool(const std::filesystem::path&)>& verify_against_receipt);

}  // namespace qs::backup
