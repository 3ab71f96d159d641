#pragma once
// The body of the staff page's refund request, read with `qs::read_body<T>`
// before the route's handler runs (see shop_server/request_bodies.h): the
// reader checks kinds only, values are the handler's business.
#include <optional>
#include <string>

#include "base/json_fwd.h"
#include "base/record.h"

namespace qs::refunds {

// POST /api/staff/refund.
struct StaffRefundBody {
  std::string order_address;
  std::string request_id;  // the same on every retry of one refund
  std::string to;
  double krw = 0;
  std::string reason;
  std::optional<std::string> passphrase;  // the staff page sends null
};
const RecordForm<StaffRefundBody>& record_form(Tag<StaffRefundBody>);

}  // namespace qs::refunds
