#pragma once
// The shop's own map entry ("map.json") and the draft the owner edits.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::map {

// Every key defaulted; null refused for each.
struct MapConfig {
  bool registered = false;
  std::string slug;
  std::string name;
  std::string category;
  std::string area;
  std::string shop_url;
  bool follow_tunnel = false;
  int64_t created_at = 0;
  bool card_pending = false;
};
const RecordForm<MapConfig>& record_form(Tag<MapConfig>);

// The `draft` argument of the map commands; `shop_url` defaulted to "".
struct MapDraft {
  std::string name;
  std::string category;
  std::string area;
  std::string shop_url;
};
const RecordForm<MapDraft>& record_form(Tag<MapDraft>);

inline constexpr std::string_view kMapFile = "map.json";

// The entry in the data folder; every default when the file is missing,
// unreadable or does not read.
MapConfig load_map_json(const fs::path& data_home);

// The entry a change starts from: every default when the file is missing;
// a file that does not read is moved aside first ("map.json.bad-<unix>",
// logged). One that is there but cannot be read (no permission, an I/O
// error) fails: "지도 설정을 저장하지 못했습니다: 파일을 읽지 못해 저장하지
// 않았습니다.", and nothing is saved over it.
Result<MapConfig> load_map_json_for_change(const fs::path& data_home);

// Indented, through "map.json.tmp"; the folder is created when missing.
// Failure: "지도 설정을 저장하지 못했습니다: <system text>".
Status save_map_json(const fs::path& data_home, const MapConfig& config);

}  // namespace qs::map
