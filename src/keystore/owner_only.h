#pragma once
// Objects only the owner may open: files created 0600, folders 0700, and a
// replacement that has reached the disk before it returns.
//
// Folders are made with mkdir(0700) and never chmod-ed afterwards: FAT and
// exFAT drives refuse chmod, and the process umask (077) already narrows it.
#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "platform/held_files.h"

namespace qs::keystore {

namespace fs = std::filesystem;

// The text of a path that carries a NUL byte (the system would cut it).
inline constexpr std::string_view kNulInPathText = "NUL in backup path";

// A new file holding `bytes`, written whole through the one atomic writer,
// owner-only: an existing file (or link) at the path fails with EEXIST
// (AlreadyExists) and is left as it is; a failed write leaves nothing.
Status write_new_owner_only_file(const fs::path& path, std::string_view bytes);

// Writes all of `bytes` to `fd` (short writes and EINTR resumed) and
// flushes the file to the disk.
bool write_whole_and_sync(int fd, std::string_view bytes);
// Flushes the folder that holds `file` (its new entry), ignoring failures.
void sync_parent_folder(const fs::path& file);

// A new folder, mode 0700. An existing one fails with EEXIST, on which
// callers pick another name.
Status create_owner_only_dir(const fs::path& path);

// The write failure of the private-file writer.
inline constexpr std::string_view kPrivateWriteFailedText =
    "AI 설정을 저장하지 못했습니다. 설정 폴더 권한과 여유 공간을 확인하세요.";

// Writes a secret file whole through the one atomic writer, owner-only; the
// temporary name replaces the extension by "pending-" and 16 hex digits.
// Fails with kPrivateWriteFailedText.
Status write_private_file_atomic(const fs::path& target, std::string_view content);

// The temporary name write_private_file_atomic uses for `target`.
std::string private_pending_name(const fs::path& target, std::uint64_t random);

}  // namespace qs::keystore
