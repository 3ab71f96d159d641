#include "refunds/refund_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::refunds {

// Every array element is required.

BOOST_DESCRIBE_STRUCT(StaffRefundBody, (), (order_address, request_id, to, krw, reason, passphrase))
const RecordForm<StaffRefundBody>& record_form(Tag<StaffRefundBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<StaffRefundBody> form = described_form<StaffRefundBody>("StaffRefundBody");
  return form;
}

}  // namespace qs::refunds
