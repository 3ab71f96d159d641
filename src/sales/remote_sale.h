#pragma once
// Remote sales: a paid order to deliver and the record kept per delivery,
// one file per order in the folder "remote-sales".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/amounts.h"
#include "base/files.h"
#include "base/record.h"

namespace qs::sales {

// A paid order. Refuses unknown keys on every path.
struct Order {
  std::string id;
  std::string asset;
  TypedAmount qty;  // as given, and stored so
  std::string to;
  std::string order_addr;
  TypedAmount paid_rvn;
  std::string payment_txid;
  uint32_t payment_vout = 0;
};
const RecordForm<Order>& record_form(Tag<Order>);

// The delivery record; state "prepared", "completion_pending", "completed".
struct Record {
  Order order;
  std::string state;
  std::optional<std::string> txid;
};
const RecordForm<Record>& record_form(Tag<Record>);

inline constexpr std::string_view kRemoteSalesFolder = "remote-sales";

// Same order: texts byte for byte, amounts by numeric value (NaN equals
// nothing), the output by value.
bool remote_order_equal(const Order& a, const Order& b);

// "<sha256 of the id, 64 lower-case hex>.json".
std::string remote_sale_file_name(std::string_view order_id);

}  // namespace qs::sales
