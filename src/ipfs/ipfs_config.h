#pragma once
// The daemon's settings as the owner tunes them: the catalogue of the five
// keys offered, reading their values, writing one of them, and applying
// one of three named profiles.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::ipfs {

// One key offered, as the settings screen explains it.
struct SettingRow {
  std::string key, label, type, what, cost, warn;
};
const RecordForm<SettingRow>& record_form(Tag<SettingRow>);
// The five keys, fixed.
std::vector<SettingRow> ipfs_options();
// The `Value` of one key, or nothing on any failure (8 s).
std::optional<Json> ipfs_config_get(std::string_view key);
// The offered keys' values as the daemon gave them (a key it did not
// answer is left out) and its repository figures (null when missing).
struct IpfsConfigValues {
  Members<Json> values;
  Json repo_size;
  Json storage_max;
  Json objects;
};
const RecordForm<IpfsConfigValues>& record_form(Tag<IpfsConfigValues>);
Result<IpfsConfigValues> ipfs_config_read();
// Only the catalogue's keys; anything else is refused before sending.
Status ipfs_config_write(std::string_view key, std::string_view value, bool is_json);
struct ProfileApplied {
  std::string applied;
  bool needs_restart = true;
};
const RecordForm<ProfileApplied>& record_form(Tag<ProfileApplied>);
// "lowpower", "server" or "default-networking".
Result<ProfileApplied> apply_ipfs_profile(std::string_view name);

inline constexpr std::string_view kUnknownProfileText = "알 수 없는 프로파일입니다.";
inline constexpr std::string_view kKeyNotOfferedText = "IPFS 파일창고가 거부했습니다: 이 설정은 바꿀 수 없습니다";

}  // namespace qs::ipfs
