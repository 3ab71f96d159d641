#include "phone_api/phone_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::phone_api {

namespace {
// Marks this file's bodies reached once one opens as a record.
void body_opened() { QS_READS_OUTSIDE_INPUT(); }
}  // namespace

BOOST_DESCRIBE_STRUCT(SendBody, (), (hex))
const RecordForm<SendBody>& record_form(Tag<SendBody>) {
  static const RecordForm<SendBody> form = described_form<SendBody>("SendBody", marks_reach(&body_opened));
  return form;
}

}  // namespace qs::phone_api
