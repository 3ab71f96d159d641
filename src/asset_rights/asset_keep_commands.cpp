/*
 * Carries out the owner's changes to the stored keep settings and returns the resulting view. Each
 * change loads, edits and saves under one lock, so that no other holder of the lock can write in
 * between and have its change lost. Pins are refreshed outside that lock, before it is taken or,
 * in the reset, after its release. Damaged settings block both setters until the reset replaces
 * them.
 */
#include "asset_rights/asset_keep_commands.h"

#include <algorithm>
#include <filesystem>

#include "ipfs/cid_tried.h"

namespace qs::asset_rights {

using ipfs::AssetKeepSettings;
using ipfs::KeepDecision;

ipfs::AssetKeepView asset_keep_state() { return ipfs::asset_keep_state_view(ipfs::refresh_asset_keep_pins()); }

Result<ipfs::AssetKeepView> asset_keep_set(const std::vector<std::string>& given, const std::string& decision) {
  if (decision != "keep" && decision != "skip" && decision != "clear")
    return fail(std::string("알 수 없는 보관 설정입니다."));
  // Counts the list as given, before entries that are no keep CID are silently dropped below.
  if (given.size() > kKeepSetLimit) return fail(std::string("한 번에 바꿀 수 있는 개수를 넘었습니다."));
  std::vector<std::string> cids;
  for (const auto& c : given)
    if (ipfs::is_keep_cid(c)) cids.push_back(c);
  (void)ipfs::refresh_asset_keep_pins();
  auto lock = ipfs::lock_asset_keep();
  AssetKeepSettings s = ipfs::load_asset_keep();
  // Saving now would replace the damaged file, which only asset_keep_reset does, after moving it
  // aside.
  if (s.damaged) return fail(std::string(kKeepDamagedText));
  if (decision != "clear") {
    // Only CIDs without a decision count towards the cap, so an existing decision can still be
    // changed when it is reached. Clearing skips the test as it adds nothing.
    const auto undecided = std::count_if(cids.begin(), cids.end(), [&](const std::string& c) { return !s.decisions.contains(c); });
    if (static_cast<std::size_t>(undecided) + s.decisions.size() > ipfs::kKeepDecisionCap)
      return fail(std::string(
          "보관 설정이 너무 많아 더 적을 수 없어요. 안 쓰는 설정을 「안 정함」으로 되돌린 뒤 다시 해 주세요."));
  }
  // A file the owner keeps is tried again at the pin work's next pass,
  // whatever becomes of the write.
  if (decision == "keep")
    for (const auto& c : cids) ipfs::forget_cid_tried(c);
  for (const auto& c : cids) {
    if (decision == "clear")
      s.decisions.erase(c);
    else
      s.decisions[c] = decision == "keep" ? KeepDecision::keep : KeepDecision::skip;
  }
  if (auto saved = ipfs::save_asset_keep(s); !saved) return std::move(saved).take_error();
  return ipfs::asset_keep_state_view(s);
}

Result<ipfs::AssetKeepView> asset_keep_auto_mine(bool on) {
  (void)ipfs::refresh_asset_keep_pins();
  auto lock = ipfs::lock_asset_keep();
  AssetKeepSettings s = ipfs::load_asset_keep();
  if (s.damaged) return fail(std::string(kKeepDamagedText));
  s.auto_mine = on;
  if (auto saved = ipfs::save_asset_keep(s); !saved) return std::move(saved).take_error();
  return ipfs::asset_keep_state_view(s);
}

Result<ipfs::AssetKeepView> asset_keep_reset() {
  {
    // The inner block ends the lock before the refresh below.
    auto lock = ipfs::lock_asset_keep();
    const auto file = ipfs::asset_keep_path();
    const auto aside = std::filesystem::path(file.string() + ".bad");
    std::error_code ec;
    bool moved = false;
    if (std::filesystem::exists(file, ec)) {
      // The error_code form reports failure without throwing; moved records whether there is a
      // file to put back.
      std::filesystem::rename(file, aside, ec);
      moved = !ec;
    }
    if (auto saved = ipfs::save_asset_keep(AssetKeepSettings{}); !saved) {
      // With the new settings unsaved, the old file returns to its place, so the reset can be
      // tried again.
      if (moved) std::filesystem::rename(aside, file, ec);
      return std::move(saved).take_error();
    }
  }
  return ipfs::asset_keep_state_view(ipfs::refresh_asset_keep_pins());
}

}  // namespace qs::asset_rights
