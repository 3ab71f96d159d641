#include "phone_api/phone_bodies.h"

#include "base/json.h"
#include "base/reader_reach.h"

namespace qs::phone_api {

const RecordForm<SendBody>& record_form(Tag<SendBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<SendBody> form{"SendBody", {{"hex", &SendBody::hex}}};
  return form;
}

}  // namespace qs::phone_api
