#pragma once
// The file primitives of a restore: a file opened only when it is a plain
// regular file and provably the one the path names, its SHA-256 from the
// start, a new uniquely named file beside a path, a copy proven by SHA-256
// (the copy and the source read again), and the swap that puts a staged
// copy in place while the previous file stays under a name of its own.
//
// The `_at` forms work inside a held folder (restore_lock.h, held_files.h):
// every name is looked up relative to `dir_fd`; the paths they take name
// the same places for reports and texts only.
//
// Failures are Errors: the system's error, or one of the fixed texts
// below. Files are read and written 65,536 bytes at a time.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/held_files.h"

namespace qs::recovery {

namespace fs = std::filesystem;

using FileDigest = std::array<std::uint8_t, 32>;

inline constexpr std::string_view kOnlyRegularFilesText = "일반 파일만 되돌릴 수 있습니다. 다른 백업을 골라 주세요.";
inline constexpr std::string_view kFileChangedText = "파일이 바뀌었습니다. 백업을 다시 골라 주세요.";
inline constexpr std::string_view kMissingDestinationDirText = "missing destination directory";
inline constexpr std::string_view kMissingDestinationNameText = "missing destination name";
inline constexpr std::string_view kNoSiblingPlaceText = "보존 파일 자리를 만들지 못했습니다. 저장 공간을 확인해 주세요.";
inline constexpr std::string_view kCopyMismatchText =
    "복사한 내용이 원본과 다릅니다. 다른 백업이나 저장 장치를 확인해 주세요.";
inline constexpr std::string_view kCleanupNeededInfix = "; 임시 파일 정리가 필요합니다: ";
inline constexpr std::string_view kPreviousNotFoundText =
    "교체한 이전 파일을 확인하지 못했습니다. 노드를 켜지 말고 보존 파일을 확인해 주세요.";

// The sibling tags of a restore.
inline constexpr std::string_view kStageTag = "restore-stage";
inline constexpr std::string_view kBeforeRestoreTag = "before-restore";
inline constexpr std::string_view kBeforeRestoreAtReplaceTag = "before-restore-at-replace";

// Opens a path for reading only when it is a regular file: a link, a folder
// or any other kind fails with kOnlyRegularFilesText; an open descriptor
// that is not a regular file or not the file the path names now fails
// with kFileChangedText. Opened with O_NOFOLLOW|O_NONBLOCK, so a FIFO never
// holds the caller.
Result<UniqueFd> open_regular_file(const fs::path& path);
Result<UniqueFd> open_regular_file_at(int dir_fd, const std::string& name);

// SHA-256 of the whole file, read from its start (the position moves).
Result<FileDigest> sha256_of_open_file(int fd);

// The whole file from its start when it holds at most `most` bytes; nothing
// when it holds more (never more than most + 1 bytes are read).
Result<std::optional<std::string>> read_open_file_within(int fd, std::uint64_t most);

// ".<name>.<tag>-<pid>-<attempt>": the name of a file made beside `path`.
std::string sibling_name(const std::string& name, std::string_view tag, std::uint64_t attempt);

// A new file beside `path` in the held folder `dir_fd`, created exclusively
// (0600) for reading and writing. Up to 64 attempts, each with the next
// value of one process-wide counter; a name that exists takes the next
// attempt. Texts: kMissingDestinationDirText, kMissingDestinationNameText,
// kNoSiblingPlaceText after 64 names in a row existed.
struct SiblingFile {
  fs::path path;
  std::string name;
  UniqueFd file;
};
Result<SiblingFile> create_unique_sibling_at(int dir_fd, const fs::path& path, std::string_view tag);

// The process-wide attempt counter (tests set it to reach known names).
std::atomic<std::uint64_t>& sibling_attempt_counter();

// Copies an open file from its start into a new sibling of `destination`,
// flushes it, and proves that the copy and the source, each read again from
// the start, hold the bytes copied (kCopyMismatchText otherwise). The copy
// is closed; the source stays open. On any failure after the copy was made
// the copy is removed; when that removal fails the text says so:
// "<text>; 임시 파일 정리가 필요합니다: <copy path> (<error>)".
struct VerifiedCopy {
  fs::path path;
  std::string name;
  FileDigest digest{};
};
Result<VerifiedCopy> copy_verified(int source_fd, const fs::path& destination, std::string_view tag);
Result<VerifiedCopy> copy_verified_at(int source_fd, int dir_fd, const fs::path& destination, std::string_view tag);

// Puts the staged copy in the place of `target` (both in the held folder).
// When the target exists: a name is reserved beside it (tag
// "before-restore-at-replace"), the target is hard-linked to that name,
// the staged copy renamed over the target and the folder flushed; a failure
// removes nothing. `kept_previous` then names the reserved file and
// `changed` is set as soon as the target's file has that second name. When
// the target does not exist: the staged copy is moved there without
// replacing anything that appeared meanwhile, and the folder is flushed.
Status install_staged_file_at(int dir_fd, const fs::path& staged, const fs::path& target, bool target_exists,
                              std::optional<fs::path>& kept_previous, bool& changed);

}  // namespace qs::recovery
