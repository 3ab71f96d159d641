#pragma once
// The address book, kept in the node wallet itself: the labelled, used and
// change addresses with what they received and hold in RVN, and the labels,
// new addresses and watch-only addresses the owner adds.
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"

namespace qs::keystore {

inline constexpr std::string_view kAddrEmptyText = "주소가 비어 있습니다.";
inline constexpr std::string_view kAddrInvalidText = "올바른 레이븐 주소가 아닙니다.";
inline constexpr std::string_view kAddrNotMineText = "이 지갑의 주소가 아닙니다. 받을 주소록에는 내 주소만 넣습니다.";
inline constexpr std::string_view kAddrAlreadyMineText = "이미 이 지갑의 주소입니다. 감시로 넣을 필요가 없습니다.";
inline constexpr std::string_view kAddrNewFailedText = "주소를 만들지 못했습니다.";

// The labels the program's own addresses carry: "shop", "order",
// "qs-receive", and those beginning "sell:", "pass:" or "order-test".
bool is_system_label(std::string_view label);

// The book from a "listreceivedbyaddress" and a "listunspent" answer:
// {"rows", "total", "count"}.
Json address_book_of(const Json& received, const Json& unspent);

// {"rows", "total", "count"} from the node.
Result<Json> addr_book();
// {"address", "label"} once the wallet's own address carries the label.
Result<Json> addr_label(std::string_view address, std::string_view label);
// {"address", "label"} of a new receiving address under the label.
Result<Json> addr_new(std::string_view label);
// {"address", "label", "already": false}, or {"address", "already": true}
// for an address watched already.
Result<Json> watch_add(std::string_view address, std::string_view label);

}  // namespace qs::keystore
