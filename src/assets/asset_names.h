#pragma once
// The asset name rules (kind, burn and every problem of a name), the name
// form kept in the unknown-outcome record, and the chain look-up of a name.
#include <string>
#include <string_view>
#include <vector>

#include "assets/name_verdict.h"
#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::assets {

inline constexpr std::string_view kAssetNameCheckText = "자산 이름을 확인해 주세요.";

// The verdict of the name rules on a name exactly as given.
struct NameCheck {
  bool valid = false;
  std::vector<std::string> problems;
  std::string kind;  // "root", "sub", "unique", "qualifier" or "restricted"
  Amount burn;
};
const RecordForm<NameCheck>& record_form(Tag<NameCheck>);
NameCheck validate_asset_name(std::string_view name);

// The name trimmed of Unicode white space, when 1 to 64 characters with no
// control or white-space character; else kAssetNameCheckText.
Result<std::string> normalize_asset_name(std::string_view text);

// Unconfirmed at once for 0 or more than 64 bytes; else "getblockchaininfo"
// and "getassetdata" [name], judged by asset_name_verdict.
NameStatus asset_name_status(const std::string& name);

}  // namespace qs::assets
