#pragma once
// The wallet's fee rate and giving up a transaction that has no
// confirmation, through the node. The node remembers the rate set with
// "settxfee"; the program keeps no fee setting of its own.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::wallet {

inline constexpr std::string_view kFeeRateBoundText = "1 RVN/kB 를 넘는 값은 실수로 봅니다.";
inline constexpr std::string_view kTxidLengthText = "거래 번호(txid)는 64글자입니다.";
inline constexpr std::size_t kTxidLength = 64;
// Above this many RVN per kB a rate is taken for a typing mistake.
inline constexpr double kMaxFeeRatePerKb = 1.0;

// RVN per kB: the wallet's own rate and the node's minimum relay fee.
struct FeeRates {
  Amount paytxfee;
  Amount relayfee;
};
const RecordForm<FeeRates>& record_form(Tag<FeeRates>);

struct AbandonAnswer {
  bool abandoned = true;
  std::string txid;  // trimmed
};
const RecordForm<AbandonAnswer>& record_form(Tag<AbandonAnswer>);

// "getwalletinfo" then "getnetworkinfo": the rates, or the wallet call's
// failure text. The network call failing only makes `relayfee` 0.
Result<FeeRates> fee_info();

// A transaction's "confirmations" as a signed whole number: a negative
// integer keeps its value; anything that is not an integer, and a count
// above the signed 64-bit range, is 0.
std::int64_t confirmations_of(const Json& transaction);

// "이미 {n}번 확인된 거래입니다. 확인된 거래는 포기할 수 없습니다."
std::string already_confirmed_text(std::int64_t confirmations);

// --- command bodies ---

// {paytxfee, relayfee}.
Result<FeeRates> fee_rate_get();
// "settxfee" with a rate from 0 to 1 RVN per kB, then the rates read again.
// The rate goes to the node as given.
Result<FeeRates> fee_rate_set(double per_kb);
// {abandoned: true, txid} once the node gave up the unconfirmed transaction.
Result<AbandonAnswer> abandon_tx(const std::string& txid);

}  // namespace qs::wallet
