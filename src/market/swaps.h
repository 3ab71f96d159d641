#pragma once
// Asset swaps. The seller sells one exact lot (an unspent output holding
// exactly the quantity) for a fixed RVN price by signing its one input and
// one output with SINGLE|ANYONECANPAY; the buyer checks the offer, adds its
// own inputs and outputs behind them, signs its part and lets the node merge
// the seller's signature. Whoever spends the lot takes all it holds, hence
// the exact lot. Quantities and prices are whole satoshi (base/amounts.h),
// compared exactly and written as the writer's shortest numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"
#include "wallet/wallet_flow.h"

namespace qs::market {

inline constexpr std::string_view kSwapNotPositiveText = "수량과 값은 0보다 커야 합니다.";
inline constexpr std::string_view kSwapNoLotText =
    "파는 양과 딱 맞는 묶음이 없습니다. 「묶음 만들기」를 먼저 해 주세요 — 그대로 팔면 사는 쪽이 남는 것까지 가져갈 수 "
    "있습니다.";
inline constexpr std::string_view kSwapNoAddressText = "받을 주소를 만들지 못했습니다.";
inline constexpr std::string_view kSwapLotNote = "묶음을 만드는 중입니다. 공개 장부에 들어가면(보통 1~2분) 제안을 만들 수 있습니다.";
inline constexpr std::string_view kSwapNoOutputText = "출력이 없습니다 — 조립이 잘못됐습니다.";
inline constexpr std::string_view kSwapNotMineText = "0번 출력이 내 주소가 아닙니다. 조립 순서가 어긋났습니다.";
inline constexpr std::string_view kSwapNotSignedText = "서명하지 못했습니다. 지갑이 잠겨 있는지 확인해 주세요.";
inline constexpr std::string_view kSwapShapeText =
    "제안의 모양이 다릅니다(입력 1개·출력 1개여야 합니다). 이 글자는 쓰지 마세요.";
inline constexpr std::string_view kSwapSoldText = "이 제안은 이미 팔렸거나 취소됐습니다.";
inline constexpr std::string_view kSwapNotAssetText = "이 제안이 가리키는 것은 자산이 아닙니다. 쓰지 마세요.";
inline constexpr std::string_view kTakeNoOutputsText = "출력이 없습니다.";
inline constexpr std::string_view kTakeSellerOutputText =
    "0번 출력이 파는 사람에게 가는 값이 아닙니다. 순서가 어긋났습니다 — 보내지 않았습니다.";
inline constexpr std::string_view kTakeNoAssetOutputText = "내가 받을 자산 출력이 없습니다 — 보내지 않았습니다.";
inline constexpr std::string_view kTakeNotSignedText = "내 몫을 서명하지 못했습니다. 지갑이 잠겨 있는지 확인해 주세요.";
inline constexpr std::string_view kTakeNotCombinedText = "두 서명을 합치지 못했습니다.";

// The first outpoint of the asset holding exactly `amount`, or nothing.
Result<std::optional<Json>> find_exact_lot(const std::string& asset, Amount amount);

// Whether a lot of exactly the amount is ready to be offered.
struct SwapReady {
  bool ready = false;
  Amount have;
  std::string why;
};
const RecordForm<SwapReady>& record_form(Tag<SwapReady>);
Result<SwapReady> swap_ready(const std::string& asset, Amount amount);

// Output 0 of the offer pays `price` to `pay_to`.
Status check_offer_output(const Json& decoded, const std::string& pay_to, Amount price);

// The priced offer, or a refusal.
struct SwapRefused {
  bool ok = false;
  std::string why;
};
struct SwapPriced {
  bool ok = true;
  std::string asset;
  Amount amount;
  Amount price;
  Amount fee;
  double fee_rate = 0;
  std::string fee_address;
  Amount total;
  std::string seller;
  std::string txid;
  std::uint64_t vout = 0;
  double each = 0;  // the price of one unit
};
using SwapCheck = std::variant<SwapRefused, SwapPriced>;
const RecordForm<SwapRefused>& record_form(Tag<SwapRefused>);
const RecordForm<SwapPriced>& record_form(Tag<SwapPriced>);
Result<SwapCheck> check_swap_offer(const std::string& hex, std::optional<double> rate_override);

// Output 0 pays the seller the price; some output carries the asset to `to`.
Status check_take_outputs(const Json& decoded, const std::string& seller, Amount price, const std::string& to,
                          const std::string& asset, Amount amount);

// What the wallet steps answer: a lot already there or being made; the
// signed offer; the taken offer, held or sent.
struct LotAlready {
  bool already = true;
};
struct LotStarted {
  bool already = false;
  std::string txid;
  std::string note;
};
using LotMade = std::variant<LotAlready, LotStarted>;
struct SwapOffered {
  std::string hex;
  std::string asset;
  Amount amount;
  Amount price;
  std::string pay_to;
  Json txid;  // the lot's outpoint as the node listed it
  Json vout;
};
struct SwapHeld {
  bool sent = false;
  std::string hex;
  std::string asset;
  Amount amount;
  Amount price;
  Amount fee;
  Amount dev_fee;
  Amount change;
  std::string to;
};
struct SwapSent {
  bool sent = true;
  std::string txid;
  std::string asset;
  Amount amount;
  Amount price;
};
using SwapTaken = std::variant<SwapHeld, SwapSent>;
const RecordForm<LotAlready>& record_form(Tag<LotAlready>);
const RecordForm<LotStarted>& record_form(Tag<LotStarted>);
const RecordForm<SwapOffered>& record_form(Tag<SwapOffered>);
const RecordForm<SwapHeld>& record_form(Tag<SwapHeld>);
const RecordForm<SwapSent>& record_form(Tag<SwapSent>);

// The wallet steps run inside the wallet session through the one unlock
// helper (60 seconds; relocked on every way out when they unlocked it).
void swap_make_lot(std::string asset, Amount amount, wallet::SharedPassphrase passphrase, wallet::Done done);
void swap_offer(std::string asset, Amount amount, Amount price, wallet::SharedPassphrase passphrase,
                wallet::Done done);
void swap_take(std::string hex, bool broadcast, wallet::SharedPassphrase passphrase, std::optional<double> fee_rate,
               wallet::Done done);

}  // namespace qs::market
