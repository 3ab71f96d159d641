#pragma once
// Any Ravencoin address the owner asks about, looked up at the public block
// explorer: its balance in RVN only (the explorer knows no assets), and the
// explorer's host as the source. No wallet, consent or audit is touched.
#include <chrono>
#include <string>
#include <string_view>
#include <variant>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::assistant {

inline constexpr std::chrono::milliseconds kPublicAddressLimit{15'000};
inline constexpr std::string_view kNotAnAddressText = "레이븐코인 주소 형식이 아니에요.";
inline constexpr std::string_view kExplorerSlowText = "공개 조회처가 늦게 답해 멈췄어요.";
inline constexpr std::string_view kExplorerFailedText = "공개 조회처에 묻지 못했어요. 잠시 뒤 다시 해 주세요.";

struct PublicBalance {
  std::string status = "ok";
  Amount rvn;
  bool assets_unknown = true;
  std::string source;  // the explorer's host
};
const RecordForm<PublicBalance>& record_form(Tag<PublicBalance>);
struct NoPublicData {
  std::string status = "no_data";
};
const RecordForm<NoPublicData>& record_form(Tag<NoPublicData>);
using PublicAddressAnswer = std::variant<PublicBalance, NoPublicData>;

// The balance when the answer's `rvn` is a number of at least 0 and within
// the supply, in whole satoshi (halves away from zero).
PublicAddressAnswer public_address_result(const Json& answer, std::string_view source);

// The trimmed address's form checked, then the explorer asked within
// `limit`; the lookup is dropped when the limit passes first.
Result<PublicAddressAnswer> public_address_lookup_within(std::string_view address, std::chrono::milliseconds limit);

}  // namespace qs::assistant
