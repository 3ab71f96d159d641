#pragma once
// The address book, kept in the node wallet itself: the labelled, used and
// change addresses with what they received and hold in RVN, and the labels,
// new addresses and watch-only addresses the owner adds.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amounts.h"
#include "base/json_fwd.h"
#include "base/record.h"
#include "base/result.h"

namespace qs::wallet {

inline constexpr std::string_view kAddrEmptyText = "주소가 비어 있습니다.";
inline constexpr std::string_view kAddrInvalidText = "올바른 레이븐 주소가 아닙니다.";
inline constexpr std::string_view kAddrNotMineText = "이 지갑의 주소가 아닙니다. 받을 주소록에는 내 주소만 넣습니다.";
inline constexpr std::string_view kAddrAlreadyMineText = "이미 이 지갑의 주소입니다. 감시로 넣을 필요가 없습니다.";
inline constexpr std::string_view kAddrNewFailedText = "주소를 만들지 못했습니다.";

// The labels the program's own addresses carry: "shop", "order",
// "qs-receive", and those beginning "sell:", "pass:" or "order-test".
bool is_system_label(std::string_view label);

// One address of the book: what it received (0 for change), the RVN its
// unspent outputs hold, and `change` for an address only outputs name.
struct AddressRow {
  std::string address;
  std::string label;
  Amount received;
  Amount balance;
  bool used = false;
  std::optional<bool> change;
};
const RecordForm<AddressRow>& record_form(Tag<AddressRow>);

struct AddressBook {
  std::vector<AddressRow> rows;  // labelled first, then the larger balance
  Amount total;
  std::uint64_t count = 0;
};
const RecordForm<AddressBook>& record_form(Tag<AddressBook>);

struct AddressLabel {
  std::string address;
  std::string label;
};
const RecordForm<AddressLabel>& record_form(Tag<AddressLabel>);

// An address watched now (with its label), or watched already.
struct WatchAdded {
  std::string address;
  std::optional<std::string> label;
  bool already = false;
};
const RecordForm<WatchAdded>& record_form(Tag<WatchAdded>);

// The book from a "listreceivedbyaddress" and a "listunspent" answer.
AddressBook address_book_of(const Json& received, const Json& unspent);

// The book from the node.
Result<AddressBook> addr_book();
// Once the wallet's own address carries the label.
Result<AddressLabel> addr_label(std::string_view address, std::string_view label);
// A new receiving address under the label.
Result<AddressLabel> addr_new(std::string_view label);
// An address put under watch (not one of the wallet's own).
Result<WatchAdded> watch_add(std::string_view address, std::string_view label);

}  // namespace qs::wallet
