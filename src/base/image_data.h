#pragma once
// Pictures handed over as image data URLs (PNG or JPEG, base64) and back.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qs {

struct ImageData {
  std::string bytes;
  std::string type;  // "image/png" or "image/jpeg"
};
// The picture of a "data:image/png;base64," or "data:image/jpeg;base64,"
// URL whose bytes carry that type's signature and fit `max_bytes`.
Result<ImageData> image_data_url(std::string_view text, std::size_t max_bytes);
// The data URL of PNG or JPEG bytes; none for anything else.
std::optional<std::string> image_bytes_data_url(std::string_view bytes);

}  // namespace qs
