#pragma once
// Writing a wallet export into the owner's folder: never over anything that
// is there, never a half-written file under the final name, and every
// written file read back before success. The plain writer copies the node's
// wallet copy byte for byte; the sealed writer locks it with the backup key
// first and proves the written file opens again with that key.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/disk_space.h"
#include "base/result.h"
#include "crypto/secure.h"

namespace qs::backup {

namespace fs = std::filesystem;

inline constexpr std::string_view kExportNameNotFinalText = "파일 이름을 확정하지 못했어요.";
inline constexpr std::uint64_t kExportSpaceMargin = 4ULL * 1024 * 1024;

// Size and SHA-256 (64 lower-case hex digits) of a file, read in 64 KiB
// blocks, with the wallet-file texts.
struct WalletFileDigest {
  std::uint64_t size = 0;
  std::string sha256;
};
Result<WalletFileDigest> file_digest(const fs::path& path);

// "sqlite" or "bdb" by the first 16 bytes; nothing for fewer bytes.
std::optional<std::string> wallet_file_kind(std::string_view head);
bool looks_like_wallet_file(std::string_view head);
// Up to the first 16 bytes with one read; nothing on any failure.
std::string read_head16(const fs::path& path);

// The space check: `bytes` + 4 MiB (saturating) against what is free; an
// unknown free space passes.
Status export_space_check(std::uint64_t bytes, std::optional<std::uint64_t> free_bytes);

// Seams of the writers; the defaults are the real ones.
struct ExportWriteHooks {
  std::function<std::optional<std::uint64_t>(const fs::path&)> free_bytes = drive_free_bytes;
  // Runs right after the final name exists, before the read-back.
  std::function<void(const fs::path&)> after_publish;
  // Runs with the final path right before the temporary file is renamed.
  std::function<void(const fs::path&)> before_rename;
};

struct CoreExport {
  fs::path path;
  std::uint64_t size = 0;
  std::string format;  // "bdb" or "sqlite"
};
// "wallet-for-ravencoin-core-<stamp>[-k].dat".
Result<CoreExport> write_core_wallet_copy(const fs::path& node_copy, const fs::path& folder, std::string_view stamp,
                                          const ExportWriteHooks& hooks = {});

struct SealedExport {
  fs::path path;
  std::uint64_t size = 0;
};
// "Quillstone-wallet-<stamp>[-k].qswallet"; "sealed.tmp" and "verify.tmp"
// live in `work_dir` only while needed.
Result<SealedExport> write_sealed_wallet_copy(const fs::path& node_copy, const fs::path& folder,
                                              FixedView<32> key, const fs::path& work_dir, std::string_view stamp,
                                              const ExportWriteHooks& hooks = {});

}  // namespace qs::backup
