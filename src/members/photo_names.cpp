#include "members/photo_names.h"

#include "base/reader_reach.h"
#include "base/text.h"
#include "base/text_filters.h"

namespace qs::members {

std::string photo_upload_name(std::string_view name) {
  if (name.empty()) return "photo";
  QS_READS_OUTSIDE_INPUT();
  std::string safe;
  safe.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A byte that starts no whole UTF-8 sequence is one invalid byte: the
    // bytes after it ('/' or '"' among them) are read on their own.
    bool invalid = (lead >= 0x80 && lead < 0xC2) || lead > 0xF4 || i + len > name.size();
    for (size_t k = 1; !invalid && k < len; ++k) invalid = (static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80;
    if (invalid) len = 1;
    const std::string_view piece = name.substr(i, len);
    i += piece.size();
    const bool c1 = piece.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(piece[1]) <= 0x9F;
    if (invalid || (piece.size() == 1 && (is_control_char(lead) || lead == '"' || lead == '/' || lead == '\\')) || c1) {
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
