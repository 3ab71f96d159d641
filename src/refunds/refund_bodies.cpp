#include "refunds/refund_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"

namespace qs::refunds {

// Every array element is required.

const RecordForm<StaffRefundBody>& record_form(Tag<StaffRefundBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<StaffRefundBody> form{"StaffRefundBody",
                                                {{"order_address", &StaffRefundBody::order_address},
                                                 {"request_id", &StaffRefundBody::request_id},
                                                 {"to", &StaffRefundBody::to},
                                                 {"krw", &StaffRefundBody::krw},
                                                 {"reason", &StaffRefundBody::reason},
                                                 {"passphrase", &StaffRefundBody::passphrase}}};
  return form;
}

}  // namespace qs::refunds
