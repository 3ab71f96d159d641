#pragma once
// Staging of one backup: the node writes a copy of its wallet into a
// private work folder in the data home (node call "backupwallet"), the
// shop's data files are copied beside it, and every file is measured.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "backup/backup_files.h"
#include "base/json.h"
#include "base/result.h"

namespace qs::backup {

inline constexpr std::string_view kWalletCopyFailedText =
    "지갑을 백업하지 못했습니다. 노드가 켜져 있고 연결되는지 확인한 뒤 다시 백업하세요. 기존 백업은 교체하지 않았습니다.";
// The node answered but could not write its copy: for want of room for the
// wallet (and a margin) where it writes, or otherwise.
inline constexpr std::uint64_t kWalletCopyRoom = std::uint64_t{4} << 20;
inline constexpr std::string_view kWalletCopyNoSpaceText =
    "지갑을 백업하지 못했습니다. 이 컴퓨터의 저장 공간이 가득 차 노드가 지갑 사본을 쓰지 못했습니다. "
    "공간을 비운 뒤 다시 백업하세요. 기존 백업은 교체하지 않았습니다.";
inline constexpr std::string_view kWalletCopyRefusedText =
    "지갑을 백업하지 못했습니다. 노드가 지갑 사본을 쓰지 못했습니다. 데이터 폴더의 여유 공간과 권한을 확인한 뒤 다시 "
    "백업하세요. 기존 백업은 교체하지 않았습니다.";
inline constexpr std::string_view kWalletCopyEmptyText =
    "노드가 빈 지갑 사본을 만들었습니다. 노드 상태를 확인한 뒤 다시 백업하세요.";

// The staged files and their descriptions; releasing it removes the
// folder unless its keep flag was set.
struct StagedBackup {
  BackupWorkDir work;
  std::vector<Json> items;  // {"name","what","size","sha256"} in staging order
  std::optional<bool> wallet_encrypted;  // unknown without the wallet or an answer
  const std::filesystem::path& folder() const { return work.path(); }
};

Result<StagedBackup> stage_backup_items(bool include_wallet);

}  // namespace qs::backup
