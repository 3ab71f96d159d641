#pragma once
// Proof from the node, before a staff refund is sent, that the sale's
// payment is settled, paid the order in full and came from the refund
// address alone. Reads the node; changes nothing.
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace qs::refunds {

inline constexpr std::string_view kSaleNoPaymentText = "원 결제 거래가 없습니다.";
inline constexpr std::string_view kSaleUnsettledText = "원 결제의 확인을 기다린 뒤 다시 환불해 주세요.";
inline constexpr std::string_view kSaleReceiveRecordsText = "원 결제의 수신 기록을 확인하지 못했습니다.";
inline constexpr std::string_view kSaleSenderUnknownText = "원 결제의 보낸 주소를 확인하지 못했습니다.";
inline constexpr std::string_view kSaleInputUnreadableText = "원 결제 입력을 확인하지 못했습니다.";
inline constexpr std::string_view kSaleMismatchText = "원 결제와 환불 주소가 맞지 않습니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kSaleOutputsText = "원 결제 출력을 확인하지 못했습니다.";
inline constexpr std::string_view kSaleNotPaidText = "원 결제가 이 주문을 지급하지 않았습니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kSaleNoInputsText = "원 결제 입력이 없습니다.";
inline constexpr std::string_view kSaleSenderText = "원 결제 보낸 주소를 확인하지 못했습니다.";
inline constexpr std::string_view kSaleInputIndexText = "원 결제 입력 번호가 올바르지 않습니다.";
inline constexpr std::string_view kSaleInputMissingText = "원 결제 입력을 찾지 못했습니다.";
inline constexpr std::string_view kSaleNotSingleText = "보낸 주소가 단일 주소가 아닙니다. 사장님께 부탁하세요.";
inline constexpr std::string_view kSaleStaffOnlyText =
    "직원은 확인된 원 결제의 보낸 주소로만 환불할 수 있습니다. 거래소 결제·다른 주소 환불은 사장님께 부탁하세요.";

// A payment spending outputs of at most this many inputs is examined.
inline constexpr std::size_t kSaleMaxInputs = 128;

// `sale` is the ledger's sale entry (txid, address, rvn).
Status check_sale_payment(const Json& sale, std::string_view refund_address);

}  // namespace qs::refunds
