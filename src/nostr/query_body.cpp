#include "nostr/query_body.h"

#include "base/json.h"
#include "base/reader_reach.h"
#include "base/record_describe.h"

namespace qs::nostr {

const RecordForm<QueryFilter>& record_form(Tag<QueryFilter>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<QueryFilter> form{"QueryFilter",
                                            {{"kinds", &QueryFilter::kinds, defaulted},
                                             {"authors", &QueryFilter::authors, defaulted},
                                             {"#p", &QueryFilter::p, defaulted}}};
  return form;
}

BOOST_DESCRIBE_STRUCT(QueryBody, (), (filter))
const RecordForm<QueryBody>& record_form(Tag<QueryBody>) {
  QS_READS_OUTSIDE_INPUT();
  static const RecordForm<QueryBody> form = described_form<QueryBody>("QueryBody");
  return form;
}

}  // namespace qs::nostr
