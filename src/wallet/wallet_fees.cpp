/*
 * Reads and sets the node wallet's fee rate and abandons unconfirmed transactions, all through
 * node calls. Reading combines two node answers into one FeeRates, and setting ends with the same
 * reading, so the caller sees the rate the node now reports. Abandoning first asks for the
 * confirmation count and goes on only when it is not positive.
 */
#include "wallet/wallet_fees.h"

#include <limits>

#include "base/record_describe.h"
#include "base/record_write.h"
#include "base/text.h"
#include "node_rpc/node_rpc.h"
#include "wallet/wallet_queries.h"

namespace qs::wallet {

BOOST_DESCRIBE_STRUCT(FeeRates, (), (paytxfee, relayfee))
const RecordForm<FeeRates>& record_form(Tag<FeeRates>) {
  // Built on the first call and shared afterwards, so the returned reference stays valid.
  static const RecordForm<FeeRates> form = described_form<FeeRates>("FeeRates");
  return form;
}

BOOST_DESCRIBE_STRUCT(AbandonAnswer, (), (abandoned, txid))
const RecordForm<AbandonAnswer>& record_form(Tag<AbandonAnswer>) {
  static const RecordForm<AbandonAnswer> form = described_form<AbandonAnswer>("AbandonAnswer");
  return form;
}

namespace {

// A number member as RVN; 0 when missing or not a number.
Amount rate_member(const Json& result, const char* key) {
  if (!result.is_object()) return Amount();
  const auto it = result.find(key);
  return it == result.end() ? Amount() : json_amount(*it);
}

}  // namespace

Result<FeeRates> fee_info() {
  auto wallet = node_rpc("getwalletinfo", Json::array());
  if (!wallet) return std::move(wallet).take_error();
  auto network = node_rpc("getnetworkinfo", Json::array());
  // With a wallet rate of 0.02 and a failed network call the answer is {0.02, 0}, still a success.
  return FeeRates{rate_member(*wallet, "paytxfee"), network ? rate_member(*network, "relayfee") : Amount()};
}

std::int64_t confirmations_of(const Json& transaction) {
  if (!transaction.is_object()) return 0;
  const auto it = transaction.find("confirmations");
  if (it == transaction.end()) return 0;
  if (it->is_number_unsigned()) {
    const auto u = it->get<std::uint64_t>();
    // Casting a larger count would turn it negative: 18446744073709551615 would become -1, so it
    // is given as 0.
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? 0 : static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return 0;
}

std::string already_confirmed_text(std::int64_t confirmations) {
  return "이미 " + std::to_string(confirmations) + "번 확인된 거래입니다. 확인된 거래는 포기할 수 없습니다.";
}

Result<FeeRates> fee_rate_get() { return fee_info(); }

Result<FeeRates> fee_rate_set(double per_kb) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused too; 0 and
  // 1.0 pass.
  if (!(per_kb >= 0 && per_kb <= kMaxFeeRatePerKb)) return fail(std::string(kFeeRateBoundText));
  // The node has the new rate from here on, even when reading it back fails.
  if (auto set = node_rpc("settxfee", Json::array({per_kb})); !set) return std::move(set).take_error();
  return fee_rate_get();
}

Result<AbandonAnswer> abandon_tx(const std::string& txid) {
  const std::string id(trim_unicode_ws(txid));
  if (id.size() != kTxidLength) return fail(std::string(kTxidLengthText));
  auto tx = node_rpc("gettransaction", Json::array({id}));
  if (!tx) return std::move(tx).take_error();
  // Zero and negative counts both go on to the abandon call.
  if (const std::int64_t confirmations = confirmations_of(*tx); confirmations > 0)
    return fail(already_confirmed_text(confirmations));
  if (auto gone = node_rpc("abandontransaction", Json::array({id})); !gone) return std::move(gone).take_error();
  return AbandonAnswer{true, id};
}

}  // namespace qs::wallet
