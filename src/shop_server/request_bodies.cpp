#include "shop_server/request_bodies.h"

#include "base/reader_reach.h"
#include "base/text.h"

namespace qs::shop_server {

// Customers' bodies (the order routes' own are in orders/order_bodies.cpp).
// Defaulted keys may be left off the end of the array form.

const RecordForm<AskBody>& record_form(Tag<AskBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<AskBody> form{"AskBody", {{"question", &AskBody::question}}};
  return form;
}

}  // namespace qs::shop_server
