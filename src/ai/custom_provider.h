#pragma once
// The owner's own AI provider ("custom.json"; the `custom` argument of
// `save_device_api_key`). Read from a held value with qs::read_value; the
// address is checked where the provider is used, not here.
#include <string>

#include "base/record.h"

namespace qs::ai {

struct DeviceCustomConfig {
  std::string label;
  std::string base_url;
  std::string model;
};
const RecordForm<DeviceCustomConfig>& record_form(Tag<DeviceCustomConfig>);

}  // namespace qs::ai
