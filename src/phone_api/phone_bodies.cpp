#include "phone_api/phone_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::phone_api {

BOOST_DESCRIBE_STRUCT(SendBody, (), (hex))
const RecordForm<SendBody>& record_form(Tag<SendBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<SendBody> form = described_form<SendBody>("SendBody");
  return form;
}

}  // namespace qs::phone_api
