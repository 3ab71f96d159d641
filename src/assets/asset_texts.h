#pragma once
// Texts of assets: their metadata in the reader's language, the names
// records point to, and the rows of a certificate of authenticity.
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"

namespace qs::assets {

// other_data[key_lang] when a text, else asset_data[key] when a text.
std::optional<std::string> metadata_text(const Json* other_data, const Json* asset_data, std::string_view lang,
                                         std::string_view key);
// The record's text `asset`, trimmed and upper-cased, equals the name.
bool asset_member_matches(const Json& record, std::string_view asset);
// A byte other than A-Z a-z 0-9 . _
bool has_foreign_name_byte(std::string_view name);

// The certificates' own escape: " & ' < > and nothing else.
std::string cert_escape(std::string_view s);

// <div><dt>label</dt><dd[ class="small"]>value</dd></div>, or "" for an
// empty value; both escaped for HTML (& < > " ').
std::string cert_detail_row(std::string_view label, std::string_view value, bool small);

}  // namespace qs::assets
