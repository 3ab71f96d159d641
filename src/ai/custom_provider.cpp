#include "ai/custom_provider.h"

namespace qs::ai {

const RecordForm<DeviceCustomConfig>& record_form(Tag<DeviceCustomConfig>) {
  static const RecordForm<DeviceCustomConfig> form{"DeviceCustomConfig",
                                                   {{"label", &DeviceCustomConfig::label},
                                                    {"base_url", &DeviceCustomConfig::base_url},
                                                    {"model", &DeviceCustomConfig::model}}};
  return form;
}

}  // namespace qs::ai
