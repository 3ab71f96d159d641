#include "map/map_records.h"

#include <system_error>

#include "base/record_write.h"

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
  static const RecordForm<MapDraft> form{"MapDraft",
                                         {{"name", &MapDraft::name},
                                          {"category", &MapDraft::category},
                                          {"area", &MapDraft::area},
                                          {"shop_url", &MapDraft::shop_url, defaulted}}};
  return form;
}

MapConfig load_map_json(const fs::path& data_home) {
  return read_file(data_home / kMapFile)
      .match(
          [](std::string_view bytes) {
            auto config = read_text<MapConfig>(bytes);
            return config ? std::move(*config) : MapConfig{};
          },
          [] { return MapConfig{}; }, [](std::string) { return MapConfig{}; });
}

Status save_map_json(const fs::path& data_home, const MapConfig& config) {
  constexpr std::string_view kFailed = "지도 설정을 저장하지 못했습니다: ";
  std::error_code ec;
  fs::create_directories(data_home, ec);
  if (ec) return fail(std::string(kFailed) + os_error_text(ec.value()));
  WriteOptions options;
  options.temp_name = "map.json.tmp";
  auto written = write_file_atomic(data_home / kMapFile, write_record_pretty(config), options);
  if (!written) return fail(std::string(kFailed) + written.message());
  return {};
}

}  // namespace qs::map
