#include "nostr/query_body.h"

#include "base/json.h"

namespace qs::nostr {

const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>) {
  static const RecordForm<QueryFilter> form{"QueryFilter",
                                            {{"kinds", &QueryFilter::kinds, defaulted},
                                             {"authors", &QueryFilter::authors, defaulted},
                                             {"#p", &QueryFilter::p, defaulted}}};
  return form;
}

const RecordForm<QueryBody>& record_form(Tag<QueryBody>) {
  static const RecordForm<QueryBody> form{"QueryBody", {{"filter", &QueryBody::filter}}};
  return form;
}

}  // namespace qs::nostr
