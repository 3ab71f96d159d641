#pragma once
// The owner's choice of which IPFS files the program keeps ("asset-keep.json"
// in the data folder): a decision per CID, the automatic-keep switch and
// the one-time import of the node's pins. Every read-modify-write of the
// file runs under the asset-keep lock, never while the daemon is asked.
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"

namespace qs::ipfs {

inline constexpr std::size_t kKeepDecisionCap = 20'000;

enum class KeepDecision { keep, skip };

struct AssetKeepSettings {
  std::map<std::string, KeepDecision> decisions;  // by the bytes of the CID
  bool auto_mine = true;
  bool migrated = false;
  bool damaged = false;  // the file exists but cannot be used; never written
};

// What the commands answer: the settings with the decisions as texts.
struct AssetKeepView {
  bool auto_mine = true;
  bool migrated = false;
  bool damaged = false;
  Members<std::string> decisions;
};
const RecordForm<AssetKeepView>& record_form(Tag<AssetKeepView>);
AssetKeepView asset_keep_state_view(const AssetKeepSettings& settings);

std::filesystem::path asset_keep_path();
std::unique_lock<std::mutex> lock_asset_keep();
// 46 ASCII letters or digits beginning "Qm".
bool is_keep_cid(std::string_view text);

// Defaults for a missing file; the damaged settings for one that cannot be used.
AssetKeepSettings load_asset_keep();
// Through "asset-keep.json.tmp"; "보관 설정을 저장하지 못했습니다: " and the OS text.
Status save_asset_keep(const AssetKeepSettings& settings);
// The pinned CIDs without a decision become "keep" (up to the cap); migrated set.
void migrate_pins_into_keep(AssetKeepSettings& settings, const std::vector<std::string>& pinned);
// The node's pins imported once per settings file; never fails.
AssetKeepSettings refresh_asset_keep_pins();

}  // namespace qs::ipfs
