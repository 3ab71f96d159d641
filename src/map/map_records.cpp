/*
 * Maps the shop's entry and the owner's draft to named record keys, and moves the entry to and
 * from "map.json". Plain readers get defaults on any trouble, while a change must start from the
 * stricter load, which refuses to go on when existing data could be lost. The lock that joins
 * load, change and save belongs to the caller.
 */
#include "map/map_records.h"

#include <system_error>

#include "base/clock.h"
#include "base/record_write.h"
#include "base/rewrite_read.h"

namespace qs::map {

const RecordForm<MapConfig>& record_form(Tag<MapConfig>) {
  static const RecordForm<MapConfig> form{"MapConfig",
                                          {{"registered", &MapConfig::registered, defaulted},
                                           {"slug", &MapConfig::slug, defaulted},
                                           {"name", &MapConfig::name, defaulted},
                                           {"category", &MapConfig::category, defaulted},
                                           {"area", &MapConfig::area, defaulted},
                                           {"shop_url", &MapConfig::shop_url, defaulted},
                                           {"follow_tunnel", &MapConfig::follow_tunnel, defaulted},
                                           {"created_at", &MapConfig::created_at, defaulted},
                                           {"card_pending", &MapConfig::card_pending, defaulted}}};
  return form;
}

const RecordForm<MapDraft>& record_form(Tag<MapDraft>) {
  // Only the link may be left out of a draft; the other three keys carry no default mark.
  static const RecordForm<MapDraft> form{"MapDraft",
                                         {{"name", &MapDraft::name},
                                          {"category", &MapDraft::category},
                                          {"area", &MapDraft::area},
                                          {"shop_url", &MapDraft::shop_url, defaulted}}};
  return form;
}

// For reading only. Saving a change built on this result could replace an unreadable entry with
// defaults.
MapConfig load_map_json(const fs::path& data_home) {
  return read_file(data_home / kMapFile, kSettingsMost)
      .match(
          [](std::string_view bytes) {
            auto config = read_text<MapConfig>(bytes);
            return config ? std::move(*config) : MapConfig{};
          },
          [] { return MapConfig{}; }, [](std::string) { return MapConfig{}; });
}

namespace {
constexpr std::string_view kFailed = "지도 설정을 저장하지 못했습니다: ";
}  // namespace

// Tells three cases apart: a file that cannot be read fails, a missing one gives defaults, and one
// whose content does not parse is renamed before defaults are returned. If the rename fails the
// load fails too, so the next save cannot destroy the damaged copy.
Result<MapConfig> load_map_json_for_change(const fs::path& data_home) {
  const fs::path path = data_home / kMapFile;
  auto read = read_for_rewrite(path, "map", kSettingsMost);
  if (!read) return fail(ErrorKind::UnreadableNotSaved, std::string(kFailed) + read.message());
  if (!*read) return MapConfig{};
  if (auto config = read_text<MapConfig>(**read)) return std::move(*config);
  // A clock before 1970 is clamped, so the suffix becomes ".bad-0" and not a negative number.
  if (auto moved = move_aside(path, ".bad-" + std::to_string(std::max<int64_t>(now_unix(), 0))); !moved)
    return fail(ErrorKind::UnreadableNotSaved, std::string(kFailed) + std::string(kUnreadableNotSaved));
  return MapConfig{};
}

Status save_map_json(const fs::path& data_home, const MapConfig& config) {
  std::error_code ec;
  // An existing folder is no error here.
  fs::create_directories(data_home, ec);
  if (ec) return fail(std::string(kFailed) + os_error_text(ec.value()));
  WriteOptions options;
  options.temp_name = "map.json.tmp";
  auto written = write_file_atomic(data_home / kMapFile, write_record_pretty(config), options);
  if (!written) return fail(std::string(kFailed) + written.message());
  return {};
}

}  // namespace qs::map
