#pragma once
// The owner's asset-keep choices as commands: the state, a decision for a
// list of files, the automatic-keep switch and the reset of a damaged file.
#include <string>
#include <vector>

#include "base/result.h"
#include "ipfs/asset_keep.h"

namespace qs::asset_rights {

inline constexpr std::string_view kKeepDamagedText =
    "보관 설정 파일이 손상되어 있어요. 「자동 보관 다시 켜기」를 먼저 눌러 주세요.";
inline constexpr std::size_t kKeepSetLimit = 2'000;

ipfs::AssetKeepView asset_keep_state();
Result<ipfs::AssetKeepView> asset_keep_set(const std::vector<std::string>& cids, const std::string& decision);
Result<ipfs::AssetKeepView> asset_keep_auto_mine(bool on);
Result<ipfs::AssetKeepView> asset_keep_reset();

}  // namespace qs::asset_rights
