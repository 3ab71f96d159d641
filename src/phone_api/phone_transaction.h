#pragma once
// The owner's review of a transaction the phone signed, and its broadcast
// once the owner pressed send. Nothing is kept between the two: the send
// checks that the code still names the transaction id that was shown.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "base/result.h"
#include "phone_api/transaction_routes.h"

namespace qs::phone_api {

inline constexpr std::string_view kReviewNoNodeText = "서버에 연결하지 못했습니다. 이 컴퓨터에서 서버 상태를 확인하세요.";
inline constexpr std::string_view kReviewNotMainnetText = "메인넷 서버와 메인넷 받는 주소만 사용할 수 있습니다.";
inline constexpr std::string_view kReviewSyncingText = "서버가 동기화 중입니다. 완료한 뒤 다시 확인하세요.";
inline constexpr std::string_view kSendNotConfirmedText = "거래 내용을 확인한 뒤 보내기 단추를 눌러 주세요.";

struct ReviewAsset {
  std::string name;
  std::string quantity;  // eight decimals
};
const RecordForm<ReviewAsset>& record_form(Tag<ReviewAsset>);

struct ReviewOutput {
  uint32_t index = 0;
  std::vector<std::string> addresses;  // as the node decoded them
  std::string rvn;                     // eight decimals, from the code's bytes
  bool assetKnown = true;
  std::optional<ReviewAsset> asset;
};
const RecordForm<ReviewOutput>& record_form(Tag<ReviewOutput>);

struct PhoneTxReview {
  std::string hex;
  std::string txid;
  std::vector<ReviewOutput> outputs;
  std::optional<std::string> fee;  // null when the inputs could not be priced in time
};
const RecordForm<PhoneTxReview>& record_form(Tag<PhoneTxReview>);

struct ReviewLimits {
  std::chrono::milliseconds whole{18'000};
  std::chrono::milliseconds fee{3'000};  // from the first previous-output lookup
};

// What a script carries for the review: known with no asset (plain or
// script-hash payment), known with an asset, or not readable (nothing).
struct ScriptAsset {
  bool known = true;
  std::optional<ReviewAsset> asset;
};
ScriptAsset output_asset_of_script(std::span<const uint8_t> script);

// A node call given the time the review has left for it; it gives up by
// then itself.
using ReviewRpc =
    std::function<NodeAnswer(std::string_view method, const Json& params, std::chrono::milliseconds within)>;

Result<PhoneTxReview> review_phone_transaction(const ReviewRpc& rpc, std::string_view code, ReviewLimits limits = {});
Result<PhoneTxSent> send_phone_transaction_code(const CompanionRpc& rpc, const CompanionBroadcast& broadcast,
                                                std::string_view code, std::string_view expected_txid, bool confirmed);

// The node as the commands reach it.
CompanionRpc command_rpc();
CompanionBroadcast command_broadcast();
ReviewRpc command_review_rpc();

}  // namespace qs::phone_api
