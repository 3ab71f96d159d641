#pragma once
// What the send screen shows before the owner confirms: read-only node
// questions, no wallet session, nothing changed.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/amounts.h"
#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::sending {

inline constexpr std::string_view kCheckToAddressText = "받는 주소를 확인해 주세요.";
inline constexpr std::string_view kNoAssembleText = "노드가 거래를 조립하지 못했어요.";
inline constexpr std::string_view kNoFeeText = "노드가 수수료를 알려 주지 않았어요.";

struct SendPreview {
  std::string address;
  std::optional<std::string> asset;
  Amount amount;  // as asked
  bool valid = false;
  bool is_mine = false;
  Json history;
  Amount held;
  bool enough = false;
  bool needs_rvn_for_fee = false;
};
const RecordForm<SendPreview>& record_form(Tag<SendPreview>);

struct FeeEstimate {
  Amount fee;
  Amount amount;
  Amount total;
  bool short_ = false;
};
const RecordForm<FeeEstimate>& record_form(Tag<FeeEstimate>);

// The same payment paying its own fee: what the receiver gets.
struct FeeFromAmount {
  Amount fee;
  Amount receives;
};
const RecordForm<FeeFromAmount>& record_form(Tag<FeeFromAmount>);

// The wallet cannot pay the amount and its fee: no fee on top is known.
// `held` is what the wallet can spend; `from_amount` is there when the
// amount alone fits and the fee can come out of it.
struct FeeShort {
  std::optional<Amount> fee;
  bool short_ = true;
  Amount amount;
  Amount held;
  std::optional<FeeFromAmount> from_amount;
};
const RecordForm<FeeShort>& record_form(Tag<FeeShort>);

using FeeAnswer = std::variant<FeeEstimate, FeeShort>;

// {address, asset, amount, valid, is_mine, history, held, enough, needs_rvn_for_fee}
Result<SendPreview> preview_send(const std::string& address, const std::optional<std::string>& asset, Amount amount);

// The node's own fee for paying `amount` to `address`, from a funded but
// unsigned transaction: {fee, amount, total, short: false}, or
// {fee: null, short: true, amount, held, from_amount?} when the wallet
// cannot pay the amount and the fee on top.
Result<FeeAnswer> send_fee(const std::string& address, Amount amount);

// Exactly 8 decimals, plain: 1.5 -> "1.50000000".
std::string eight_decimals(double rounded);

}  // namespace qs::sending
