#pragma once
// Read-only market questions: the signed lists (one allowed address, fixed
// time and size limits, the text handed over unread), which chain the node
// follows and how far along, and the assets of the program's own namespace
// that match a pattern.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "market/market_helpers.h"

namespace qs::market {

inline constexpr std::string_view kBadPatternText = "찾는 이름 모양이 올바르지 않아요.";
inline constexpr std::string_view kNotAllowedUrlText = "허용된 주소가 아니에요.";
inline constexpr std::string_view kClientNotReadyText = "연결을 준비하지 못했어요.";
inline constexpr std::string_view kListUnreachableText = "목록 주소에 닿지 못했어요.";
inline constexpr std::string_view kListTooLargeText = "목록이 너무 커요.";
inline constexpr std::string_view kListCutText = "받는 중에 끊겼어요.";
inline constexpr std::size_t kListMaxBytes = 8'388'608;
inline constexpr int kListAssetsPageSize = 200;
inline constexpr int kListAssetsPages = 5;

// "QS." then capitals, digits, "_" or ".", ending in the one "*"; 3 to 40
// bytes.
bool asset_pattern_valid(std::string_view pattern);

// The signed-list address: the build setting QS_SIGNED_LIST_URL until set
// here. Empty (the default): none, and every address is refused.
std::string signed_list_address();
void set_signed_list_address(std::string address);

// The body only for a 2xx answer, invalid UTF-8 replaced; redirects are
// answered, not followed.
struct ListFetched {
  bool ok = false;
  long status = 0;
  std::string text;
};
const RecordForm<ListFetched>& record_form(Tag<ListFetched>);
Result<ListFetched> market_http_get(const std::string& url);

// Invalid UTF-8 sequences each replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

Result<ChainTip> market_chain_tip();

// Up to five pages of 200 matching assets as [{name, ipfs_hash}].
Result<std::vector<ListedAsset>> market_list_assets(const std::string& pattern);

}  // namespace qs::market
