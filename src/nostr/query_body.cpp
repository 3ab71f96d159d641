#include "nostr/query_body.h"

#include "base/json.h"
#include "base/reader_reach.h"

namespace qs::nostr {

const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<QueryFilter> form{"QueryFilter",
                                            {{"kinds", &QueryFilter::kinds, defaulted},
                                             {"authors", &QueryFilter::authors, defaulted},
                                             {"#p", &QueryFilter::p, defaulted}}};
  return form;
}

const RecordForm<QueryBody>& record_form(Tag<QueryBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<QueryBody> form{"QueryBody", {{"filter", &QueryBody::filter}}};
  return form;
}

}  // namespace qs::nostr
