#include "ipfs/asset_keep.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "base/files.h"
#include "base/json.h"
#include "base/record_describe.h"
#include "home/paths.h"
#include "ipfs/daemon_client.h"

namespace qs::ipfs {

namespace {

AssetKeepSettings damaged_settings() {
  AssetKeepSettings s;
  s.damaged = true;
  return s;
}

}  // namespace

BOOST_DESCRIBE_STRUCT(AssetKeepView, (), (auto_mine, migrated, damaged, decisions))
const RecordForm<AssetKeepView>& record_form(Tag<AssetKeepView>) {
  using V = AssetKeepView;
  static const RecordForm<V> form = described_form<V>("AssetKeepView");
  return form;
}

AssetKeepView asset_keep_state_view(const AssetKeepSettings& s) {
  AssetKeepView view{s.auto_mine, s.migrated, s.damaged, {}};
  for (const auto& [cid, d] : s.decisions) view.decisions.items.emplace_back(cid, d == KeepDecision::keep ? "keep" : "skip");
  return view;
}

std::filesystem::path asset_keep_path() { return app_home_dir() / "asset-keep.json"; }

std::unique_lock<std::mutex> lock_asset_keep() {
  static std::mutex mu;
  return std::unique_lock<std::mutex>(mu);
}

bool is_keep_cid(std::string_view t) {
  return t.size() == 46 && t.starts_with("Qm") &&
         std::all_of(t.begin(), t.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

namespace {

AssetKeepSettings asset_keep_of(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return damaged_settings();
  // Up to 20,000 keys: a map-backed value reads them in n log n, where the
  // order-keeping one would compare every key with every earlier one.
  const auto doc = nlohmann::json::parse(bytes, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return damaged_settings();
  AssetKeepSettings s;
  if (auto it = doc.find("auto_mine"); it != doc.end()) {
    if (!it->is_boolean()) return damaged_settings();
    s.auto_mine = it->get<bool>();
  }
  if (auto it = doc.find("migrated"); it != doc.end()) {
    if (!it->is_boolean()) return damaged_settings();
    s.migrated = it->get<bool>();
  }
  if (auto it = doc.find("decisions"); it != doc.end()) {
    if (!it->is_object()) return damaged_settings();
    for (const auto& [cid, value] : it->items()) {
      if (!is_keep_cid(cid) || !value.is_string()) continue;
      if (value == "keep")
        s.decisions[cid] = KeepDecision::keep;
      else if (value == "skip")
        s.decisions[cid] = KeepDecision::skip;
    }
  }
  return s;
}

}  // namespace

AssetKeepSettings load_asset_keep() {
  return read_file(asset_keep_path(), kBookMost)
      .match(
          asset_keep_of, [] { return AssetKeepSettings{}; }, [](std::string) { return damaged_settings(); });
}

Status save_asset_keep(const AssetKeepSettings& s) {
  std::error_code ec;
  std::filesystem::create_directories(asset_keep_path().parent_path(), ec);
  // Written by hand in the pretty form: the decisions are already in byte
  // order, and a CID needs no escaping.
  std::string text = "{\n  \"version\": 1,\n  \"auto_mine\": ";
  text += s.auto_mine ? "true" : "false";
  text += ",\n  \"migrated\": ";
  text += s.migrated ? "true" : "false";
  text += ",\n  \"decisions\": ";
  if (s.decisions.empty()) {
    text += "{}";
  } else {
    text += "{";
    bool first = true;
    for (const auto& [cid, d] : s.decisions) {
      text += first ? "\n    \"" : ",\n    \"";
      first = false;
      text += cid;
      text += d == KeepDecision::keep ? "\": \"keep\"" : "\": \"skip\"";
    }
    text += "\n  }";
  }
  text += "\n}";
  WriteOptions options;
  options.temp_name = "asset-keep.json.tmp";
  if (auto written = write_file_atomic(asset_keep_path(), text, options); !written)
    return fail("보관 설정을 저장하지 못했습니다: " + written.message());
  return {};
}

void migrate_pins_into_keep(AssetKeepSettings& s, const std::vector<std::string>& pinned) {
  for (const auto& cid : pinned) {
    if (s.decisions.size() >= kKeepDecisionCap) break;
    if (is_keep_cid(cid)) s.decisions.try_emplace(cid, KeepDecision::keep);
  }
  s.migrated = true;
}

AssetKeepSettings refresh_asset_keep_pins() {
  AssetKeepSettings loaded = load_asset_keep();
  if (loaded.damaged || loaded.migrated) return loaded;
  auto pinned = ipfs_pinned_cids();
  if (!pinned) return loaded;
  auto lock = lock_asset_keep();
  AssetKeepSettings fresh = load_asset_keep();
  if (fresh.damaged || fresh.migrated) return fresh;
  migrate_pins_into_keep(fresh, *pinned);
  (void)save_asset_keep(fresh);
  return fresh;
}

}  // namespace qs::ipfs
