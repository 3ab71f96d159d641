#include "shop_server/request_bodies.h"

#include "base/reader_reach.h"
#include "base/record_describe.h"
#include "base/text.h"

namespace qs::shop_server {

namespace {
// Marks this file's bodies reached once one opens as a record.
void body_opened() { QS_READS_OUTSIDE_INPUT(); }
}  // namespace

// Customers' bodies (the order routes' own are in orders/order_bodies.cpp).
// Defaulted keys may be left off the end of the array form.

BOOST_DESCRIBE_STRUCT(AskBody, (), (question))
const RecordForm<AskBody>& record_form(Tag<AskBody>) {
  static const RecordForm<AskBody> form = described_form<AskBody>("AskBody", marks_reach(&body_opened));
  return form;
}

}  // namespace qs::shop_server
