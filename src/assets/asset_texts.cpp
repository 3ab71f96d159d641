/*
 * Small text helpers for asset metadata, name comparison and certificate HTML, none of which keeps
 * any state.
 */
#include "assets/asset_texts.h"

#include "base/json.h"
#include "base/text.h"
#include "records/json_members.h"

namespace qs::assets {

// Each byte is handled once, so an added '&' is not escaped again. A second call would do so,
// turning "&lt;" into "&amp;lt;", so cert_detail_row must be given raw text.
std::string cert_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> metadata_text(const Json* other_data, const Json* asset_data, std::string_view lang,
                                         std::string_view key) {
  if (other_data != nullptr) {
    // With key "title" and lang "ko" the member looked for is "title_ko".
    std::string localized(key);
    localized.append("_").append(lang);
    if (const std::string* s = member_str(*other_data, localized)) return *s;
  }
  if (asset_data != nullptr)
    if (const std::string* s = member_str(*asset_data, key)) return *s;
  return std::nullopt;
}

bool asset_member_matches(const Json& record, std::string_view asset) {
  const std::string* s = member_str(record, "asset");
  // Only the record's side is normalized; `asset` must arrive trimmed and in upper case or it
  // never matches.
  return s != nullptr && to_upper_unicode(trim_unicode_ws(*s)) == asset;
}

// The marks '/', '#' and '!' count as foreign too, as does every byte of a non-ASCII letter; an
// empty name has none.
bool has_foreign_name_byte(std::string_view name) {
  for (char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
    if (!ok) return true;
  }
  return false;
}

std::string cert_detail_row(std::string_view label, std::string_view value, bool small) {
  if (value.empty()) return {};
  std::string out = "<div><dt>" + cert_escape(label) + "</dt><dd";
  if (small) out += " class=\"small\"";
  out += ">" + cert_escape(value) + "</dd></div>";
  return out;
}

}  // namespace qs::assets
