#include "members/photo_names.h"

#include "base/text.h"
#include "base/text_filters.h"

namespace qs::members {

std::string photo_upload_name(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string_view piece = name.substr(i, len);
    i += piece.size();
    const bool c1 = piece.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(piece[1]) <= 0x9F;
    if ((piece.size() == 1 && (is_control_char(lead) || lead == '"' || lead == '/' || lead == '\\')) || c1) {
      safe.push_back('_');
    } else {
      safe.append(piece);
    }
  }
  const std::string_view trimmed = trim_unicode_ws(safe);
  if (trimmed.empty()) return "photo";
  return std::string(utf8_prefix(trimmed, 80));
}

}  // namespace qs::members
