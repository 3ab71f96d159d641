#include "refunds/refund_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::refunds {

namespace {
// Marks this file's bodies reached once one opens as a record.
void body_opened() { QS_READS_OUTSIDE_INPUT(); }
}  // namespace

// Every array element is required.

BOOST_DESCRIBE_STRUCT(StaffRefundBody, (), (order_address, request_id, to, krw, reason, passphrase))
const RecordForm<StaffRefundBody>& record_form(Tag<StaffRefundBody>) {
  static const RecordForm<StaffRefundBody> form =
      described_form<StaffRefundBody>("StaffRefundBody", marks_reach(&body_opened));
  return form;
}

}  // namespace qs::refunds
