#pragma once
// The pairing offer a new device reads from this computer's screen. The
// first offer also makes the data key and the first key list from the
// store's signed revocation list; the copy then needs one restart of the
// phone server before devices can reach it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/record.h"
#include "base/result.h"
#include "lan_sync/lan_handle.h"

namespace qs::lan_sync {

inline constexpr std::string_view kOfferPrefix = "QSDV1.";
inline constexpr std::string_view kLanOffText = "같은 와이파이 자동 복사가 꺼져 있어요.";
inline constexpr std::string_view kKeysNotReadyText =
    "기기끼리 나눌 열쇠를 준비하지 못했어요. 「기기 연결」에서 확인 목록을 먼저 새로 만들어 주세요.";

struct LanPairOfferAnswer {
  std::string offer_text;
  int64_t expires_at = 0;
  bool restart_needed = false;
  std::string say;
};
const RecordForm<LanPairOfferAnswer>& record_form(Tag<LanPairOfferAnswer>);

Result<LanPairOfferAnswer> lan_pair_offer(LanHandle& handle, const std::filesystem::path& folder,
                                          std::string_view store_name);

}  // namespace qs::lan_sync
